// A page's events wait for the page: what the program sends before a page is ready (here,
// before its event stream opens) still reaches it, in order, whether it listens in a module's
// top-level code or only after an awaited call.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHost } from './support/host.mjs';

let host;
before(async () => {
  host = await startHost();
});
after(() => host?.close());

test('an event sent before the page opens reaches its top-level listener', async () => {
  // The theme module listens at its top level; nothing is stored, so only the event sets dark.
  await host.emit('theme-changed', 'light', 'pin');
  await host.emit('theme-changed', 'dark', 'pin');
  const pin = await host.open('pin');
  await pin.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'dark');
  assert.equal(await pin.evaluate(() => localStorage.getItem('fm-theme')), null);
  await pin.close();
});

test('every listener added after an awaited call gets what came first, in order', async () => {
  for (const n of [1, 2, 3]) await host.emit('early', n, 'tray-menu');
  await host.emit('early', 'not mine', 'quick-capture');
  // Runs beside the page's own scripts: two start-ups that each await a call made once events
  // can come (the held ones are on their way by then), and listen only after its answer; the
  // second listens after the first already has what came.
  const page = await host.open('tray-menu', {
    init: () => {
      window.seen = { first: [], second: [] };
      import('/shared/bridge.js').then(async (m) => {
        await m.listen('unheard', () => {});
        await m.invoke('launched_via_autostart').catch(() => {});
        m.listen('early', (e) => window.seen.first.push(e.payload));
        await m.invoke('launched_via_autostart').catch(() => {});
        m.listen('early', (e) => window.seen.second.push(e.payload));
      });
    },
  });
  await page.waitForFunction(() => window.seen.first.length >= 3 && window.seen.second.length >= 3);
  await host.emit('early', 'later', 'tray-menu');
  await page.waitForFunction(() => window.seen.first.includes('later') && window.seen.second.includes('later'));
  assert.deepEqual(await page.evaluate(() => window.seen), {
    first: [1, 2, 3, 'later'],
    second: [1, 2, 3, 'later'],
  });
  await page.close();
});
