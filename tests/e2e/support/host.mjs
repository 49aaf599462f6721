// Browser tests: the real pages in headless Chromium against the real native side.
//
// A test file is tests/e2e/<name>.test.mjs, run by Node's test runner:
//
//   import { test } from 'node:test';
//   import assert from 'node:assert/strict';
//   import { startHost } from './support/host.mjs';
//
//   test('a new goal shows in the list', async (t) => {
//     const host = await startHost();        // own data folder, port, token and browser
//     t.after(() => host.close());
//     const main = await host.open('main');  // index.html as the window "main" (a Playwright Page)
//     await main.click('#btn-new-goal');
//     ...
//   });
//
// Every window label opens its page ("main", "quick-capture", "tray-menu", "pin"); all pages
// of one host share one browser context, so they share local storage like the real windows.
// Beside the pages a test can:
//   host.invoke(label, cmd, args)  call a command as that window's page would ({ok, value|error})
//   host.emit(event, payload, label?)  send an event to every window or to one label
//   host.windows()                 the host's record of every window (visible, size, flags, ...)
//   host.windowEvent(label, kind, extra)  "close-requested", "focus-lost", "focus-gained", "moved"
//   host.trayEvent(button, x, y)   a click on the notification-area icon ("left", "right", ...)
//   host.dataDir                   the LOCALAPPDATA of this host (the database is under it)
// A test that shows that nothing happened waits for atRest(page, host) (wait.mjs), not a time.
// Run them all with scripts/test, or alone after a test build:
//   FENNIMAR_HEADLESS=build/test/fennimar_headless node --test tests/e2e/

import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { countCalls } from './wait.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');

export const PAGES = {
  main: 'index.html',
  'quick-capture': 'quick-capture.html',
  'tray-menu': 'tray-menu.html',
  pin: 'pin.html',
};

const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--no-first-run',
  '--disable-sync',
];

function readHello(child) {
  return new Promise((resolvePromise, reject) => {
    const lines = createInterface({ input: child.stdout });
    const fail = (why) => reject(new Error(`headless host did not start: ${why}`));
    child.once('exit', (code) => fail(`exit status ${code}`));
    child.once('error', (err) => fail(err.message));
    lines.once('line', (line) => {
      try {
        resolvePromise(JSON.parse(line));
      } catch (err) {
        fail(`unexpected first line ${line}`);
      }
    });
  });
}

export async function startHost({ env = {} } = {}) {
  const binary = process.env.FENNIMAR_HEADLESS ?? join(root, 'build/test/fennimar_headless');
  const dataDir = mkdtempSync(join(tmpdir(), 'fm-e2e-'));
  const child = spawn(binary, [], {
    env: { ...process.env, LOCALAPPDATA: dataDir, ...env },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const { url, token } = await readHello(child);
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
  const context = await browser.newContext();
  countCalls(context);

  const post = async (path, body, label) => {
    const res = await fetch(url + path, {
      method: 'POST',
      headers: { 'content-type': 'application/json', 'x-fm-token': token, ...(label ? { 'x-fm-label': label } : {}) },
      body: JSON.stringify(body),
    });
    if (!res.ok) throw new Error(`${path}: HTTP ${res.status}`);
    return res.json();
  };

  return {
    url,
    token,
    pid: child.pid,
    dataDir,
    browser,
    context,
    pageUrl(label) {
      return `${url}/${PAGES[label]}?label=${encodeURIComponent(label)}&token=${token}`;
    },
    /** Opens the page of a window label; resolves once its scripts can receive events. */
    async open(label, { init } = {}) {
      const page = await context.newPage();
      page.on('pageerror', (err) => console.error(`[${label}] ${err}`));
      if (init) await page.addInitScript(init);
      await page.goto(this.pageUrl(label));
      await page.evaluate(() => import('/shared/bridge.js').then((m) => m.listen('__ready', () => {})));
      return page;
    },
    invoke(label, cmd, args = {}) {
      return post('/__fm/invoke', { cmd, args }, label);
    },
    emit(event, payload = null, label) {
      return post('/__fm/test/emit', label ? { event, payload, label } : { event, payload });
    },
    windowEvent(label, kind, extra = {}) {
      return post('/__fm/test/window-event', { label, kind, ...extra });
    },
    /** A click on the notification-area icon: button "left", "right" or "middle". */
    trayEvent(button, x = 0, y = 0, extra = {}) {
      return post('/__fm/test/tray', { kind: 'click', state: 'up', button, x, y, ...extra });
    },
    async windows() {
      const res = await fetch(`${url}/__fm/test/windows?token=${token}`);
      return res.json();
    },
    async close() {
      await browser.close().catch(() => {});
      if (child.exitCode === null) {
        const exited = new Promise((r) => child.once('exit', r));
        child.kill('SIGTERM');
        await exited;
      }
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}
