// The page foundation on the headless host: one origin, the bridge, the theme, paint waits
// and the capability.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHost, PAGES } from './support/host.mjs';
import { atRest, until } from './support/wait.mjs';

let host;
before(async () => {
  host = await startHost();
});
after(() => host?.close());

const themeAttr = (page) => page.evaluate(() => document.documentElement.getAttribute('data-theme'));

test('the four pages load from one origin with their titles', async () => {
  const titles = { main: 'Fennimar', 'quick-capture': '快速记录进展', 'tray-menu': 'Fennimar 菜单', pin: 'Fennimar Pin' };
  const origins = new Set();
  for (const label of Object.keys(PAGES)) {
    const page = await host.open(label);
    assert.equal(await page.title(), titles[label]);
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'zh-CN');
    origins.add(await page.evaluate(() => location.origin));
    await page.close();
  }
  assert.equal(origins.size, 1);
});

test('an unknown path is answered with the main page', async () => {
  const res = await fetch(`${host.url}/no/such/page`);
  assert.equal(res.status, 200);
  assert.match(await res.text(), /<title>Fennimar<\/title>/);
});

test('a command refused for a missing argument rejects with a text naming both', async () => {
  const page = await host.open('main');
  const reason = await page.evaluate(() =>
    import('/shared/bridge.js').then((m) => m.invoke('theme_broadcast', {}).then(() => 'resolved', (e) => e)),
  );
  assert.equal(typeof reason, 'string');
  assert.match(reason, /mode/);
  assert.match(reason, /theme_broadcast/);
  await page.close();
});

test('an event sent to one window label reaches only that page', async () => {
  const pages = { main: await host.open('main'), pin: await host.open('pin') };
  for (const page of Object.values(pages)) {
    await page.evaluate(() =>
      import('/shared/bridge.js').then(async (m) => {
        window.got = [];
        await m.listen('probe', (e) => window.got.push(e.payload));
        await m.listen('sentinel', (e) => window.got.push(e.payload));
      }),
    );
  }
  await host.emit('probe', { to: 'pin' }, 'pin');
  await host.emit('sentinel', 'end');
  // One stream per page keeps order: once the broadcast is there, the targeted one would be too.
  for (const page of Object.values(pages)) await page.waitForFunction(() => window.got.includes('end'));
  assert.deepEqual(await pages.pin.evaluate(() => window.got), [{ to: 'pin' }, 'end']);
  assert.deepEqual(await pages.main.evaluate(() => window.got), ['end']);
  for (const page of Object.values(pages)) await page.close();
});

test('an event payload reaches the page with its members in the order they were written', async () => {
  const page = await host.open('main');
  await page.evaluate(() =>
    import('/shared/bridge.js').then((m) => {
      window.keys = [];
      return m.listen('ordered', (e) => window.keys.push(Object.keys(e.payload)));
    }),
  );
  // Sorted, the keys would come out the other way round.
  await host.emit('ordered', { req_id: 3, message: '第一段', error: null });
  await page.waitForFunction(() => window.keys.length === 1);
  assert.deepEqual(await page.evaluate(() => window.keys[0]), ['req_id', 'message', 'error']);
  await page.close();
});

test('a theme set in one page reaches the others; system removes it everywhere', async () => {
  const main = await host.open('main');
  const pin = await host.open('pin');
  await main.evaluate(() => import('/shared/theme.js').then((m) => m.setThemeMode('dark')));
  assert.equal(await themeAttr(main), 'dark');
  await pin.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'dark');
  assert.equal(await pin.evaluate(() => localStorage.getItem('fm-theme')), 'dark');

  // A page opened later reads the stored key before its modules run.
  const tray = await host.open('tray-menu', {
    init: () => document.addEventListener('readystatechange', () => {
      window.firstTheme ??= document.documentElement.getAttribute('data-theme');
    }),
  });
  assert.equal(await tray.evaluate(() => window.firstTheme), 'dark');

  await pin.evaluate(() => import('/shared/theme.js').then((m) => m.setThemeMode('system')));
  for (const page of [main, pin, tray]) {
    await page.waitForFunction(() => !document.documentElement.hasAttribute('data-theme'));
  }
  assert.equal(await main.evaluate(() => localStorage.getItem('fm-theme')), null);
  for (const page of [main, pin, tray]) await page.close();
});

test('a stored "fm-theme" of "blue" reads as the system theme', async () => {
  const main = await host.open('main');
  await main.evaluate(() => localStorage.setItem('fm-theme', 'blue'));
  for (const label of ['quick-capture', 'main']) {
    const page = await host.open(label);
    assert.equal(await themeAttr(page), null);
    assert.equal(await page.evaluate(() => import('/shared/theme.js').then((m) => m.getThemeMode())), 'system');
    await page.close();
  }
  await main.evaluate(() => localStorage.removeItem('fm-theme'));
  await main.close();
});

test('waitForPaint resolves by its 60 ms bound in a page that gets no frames', async () => {
  // A hidden window receives no animation frames.
  const page = await host.open('tray-menu', { init: () => { window.requestAnimationFrame = () => 0; } });
  const waited = await page.evaluate(() =>
    import('/shared/bridge.js').then(async (m) => {
      const start = performance.now();
      await m.waitForPaint();
      return performance.now() - start;
    }),
  );
  assert.ok(waited >= 55, `resolved after ${waited} ms, before the bound`);
  await page.close();

  const visible = await host.open('tray-menu');
  assert.equal(await visible.evaluate(() => import('/shared/bridge.js').then((m) => m.waitForPaint()).then(() => 'painted')), 'painted');
  await visible.close();
});

test('window operations: granted ones act on the own window, others are refused', async () => {
  const qc = await host.open('quick-capture');
  const refused = await qc.evaluate(() =>
    import('/shared/bridge.js').then((m) => m.shellCall('show').then(() => 'resolved', (e) => e)),
  );
  assert.match(refused, /^window\.show not allowed/);
  assert.equal((await host.windows())['quick-capture'].visible, false);

  // The page fits its own height once its goals have loaded; let that settle first.
  await atRest(qc);
  const resized = await qc.evaluate(() =>
    import('/shared/bridge.js').then(async ({ getCurrentWindow, LogicalSize }) => {
      const win = getCurrentWindow();
      const seen = new Promise((resolve) => win.onResized((e) => resolve(e.payload)));
      await win.setSize(new LogicalSize(452, 300));
      return seen;
    }),
  );
  assert.deepEqual(resized, { width: 452, height: 300 });
  const after = await host.windows();
  assert.equal(after['quick-capture'].height, 300);
  assert.equal(after.main.height, 700);
  await qc.close();
});

test('a drag from a drag region moves the window, a double click there toggles maximise, a control inside does neither', async () => {
  const main = await host.open('main');
  await main.evaluate(() => {
    document.body.insertAdjacentHTML(
      'beforeend',
      '<div id="bar" data-drag-region style="position:fixed;top:0;left:0;z-index:3000;height:40px;width:400px"><button id="btn">x</button></div>',
    );
    return import('/shared/bridge.js');
  });
  const state = async () => {
    const w = await host.windows();
    return { drags: w._drags, maximized: w.main.maximized };
  };
  const start = await state();

  await main.click('#btn');
  await main.mouse.click(300, 20);
  await main.mouse.dblclick(300, 20);
  await until('a double click to toggle maximise', async () => (await state()).maximized !== start.maximized);
  await main.mouse.dblclick(300, 20);
  await until('a second double click to toggle back', async () => (await state()).maximized === start.maximized);
  // Calls go out in input order: the clicks and double clicks before it asked for no move.
  assert.equal((await state()).drags, start.drags);

  await main.mouse.move(300, 20);
  await main.mouse.down();
  await main.mouse.move(320, 30, { steps: 4 });
  await main.mouse.up();
  await until('the move to start', async () => (await state()).drags === start.drags + 1);
  assert.equal((await state()).maximized, start.maximized);
  await main.close();
});
