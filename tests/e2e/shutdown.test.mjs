// Shut-down of the test host while a command waits on a model service that never answers (a
// loopback socket that accepts and stays silent): SIGTERM and app_quit both end the process
// promptly, whatever is in flight. A hang check: the bound is generous, the figure is printed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const BOUND_MS = 5000;

function silentServer() {
  const sockets = [];
  let accepted;
  const first = new Promise((r) => (accepted = r));
  const server = net.createServer((s) => {
    sockets.push(s);
    s.on('error', () => {});
    accepted();
  });
  return new Promise((r) =>
    server.listen(0, '127.0.0.1', () =>
      r({
        url: `http://127.0.0.1:${server.address().port}`,
        accepted: first,
        close: () => {
          sockets.forEach((s) => s.destroy());
          server.close();
        },
      }),
    ),
  );
}

async function startBareHost() {
  const binary = process.env.FENNIMAR_HEADLESS ?? join(root, 'build/test/fennimar_headless');
  const dataDir = mkdtempSync(join(tmpdir(), 'fm-stop-'));
  const child = spawn(binary, [], { env: { ...process.env, LOCALAPPDATA: dataDir }, stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise((r) => child.once('exit', (code, signal) => r({ code, signal, at: performance.now() })));
  const hello = await new Promise((r, reject) => {
    child.once('exit', (code) => reject(new Error(`host ended at start: ${code}`)));
    createInterface({ input: child.stdout }).once('line', (line) => r(JSON.parse(line)));
  });
  const invoke = (cmd, args) =>
    fetch(`${hello.url}/__fm/invoke`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', 'x-fm-token': hello.token, 'x-fm-label': 'main' },
      body: JSON.stringify({ cmd, args }),
    }).then((r) => r.json(), (e) => ({ transport: String(e) }));
  return { child, exited, invoke, cleanup: () => rmSync(dataDir, { recursive: true, force: true }) };
}

for (const how of ['SIGTERM', 'app_quit']) {
  test(`${how} ends the host while a model call waits on a silent server`, async (t) => {
    const silent = await silentServer();
    const host = await startBareHost();
    t.after(() => {
      if (host.child.exitCode === null && host.child.signalCode === null) host.child.kill('SIGKILL');
      silent.close();
      host.cleanup();
    });
    const pending = host.invoke('provider_test_config', { baseUrl: `${silent.url}/v1`, model: 'm', apiKey: 'sk-test' });
    await silent.accepted; // the call is in flight
    const asked = performance.now();
    if (how === 'SIGTERM') host.child.kill('SIGTERM');
    else host.invoke('app_quit', {});
    const { code, at } = await Promise.race([
      host.exited,
      new Promise((r) => setTimeout(() => r({ code: 'still running', at: performance.now() }), BOUND_MS * 3)),
    ]);
    const took = Math.round(at - asked);
    t.diagnostic(`${how}: the host ended ${took} ms after the request`);
    assert.equal(code, 0);
    assert.ok(took < BOUND_MS, `took ${took} ms`);
    await pending; // answered or cut off, but settled
  });
}
