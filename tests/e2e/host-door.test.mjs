// The test host's door, over raw HTTP on loopback: a request is judged by its headers before
// any of its body is read, and no body beyond the bound is read at all. The requests below
// declare bodies they never send, so an answer can only come from the headers. Heads that never
// end hold no thread and are closed at their deadline; a batch of to-dos has a bound.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { readFileSync, writeFileSync } from 'node:fs';
import { startHost } from './support/host.mjs';

const MAX_BODY = 4 * 1024 * 1024; // the host's bound
const GIB = 1024 * 1024 * 1024;

let host;
before(async () => {
  host = await startHost();
});
after(() => host?.close());

// Sends the head (and what body there is) and resolves with the status of the answer.
function rawStatus(head, body) {
  const { hostname, port } = new URL(host.url);
  return new Promise((resolve, reject) => {
    const socket = net.connect(Number(port), hostname);
    let got = '';
    socket.on('data', (chunk) => {
      got += chunk.toString('latin1');
      const m = /^HTTP\/1\.1 (\d{3})/.exec(got);
      if (m && got.includes('\r\n\r\n')) {
        socket.destroy();
        resolve(Number(m[1]));
      }
    });
    socket.on('error', () => {}); // a write after the answer may fail; the answer counts
    socket.on('close', () => reject(new Error(`closed without an answer: ${JSON.stringify(got)}`)));
    socket.write(head.join('\r\n') + '\r\n\r\n');
    if (body) body(socket);
  });
}

// Sends the head alone and resolves with the answer's status and body (by its Content-Length).
function rawAnswer(head) {
  const { hostname, port } = new URL(host.url);
  return new Promise((resolve, reject) => {
    const socket = net.connect(Number(port), hostname);
    let got = Buffer.alloc(0);
    socket.on('data', (chunk) => {
      got = Buffer.concat([got, chunk]);
      const end = got.indexOf('\r\n\r\n');
      if (end < 0) return;
      const text = got.subarray(0, end).toString('latin1');
      const length = Number(/\r\ncontent-length: *(\d+)/i.exec(text)?.[1] ?? NaN);
      if (got.length - end - 4 < length) return;
      socket.destroy();
      resolve({ status: Number(/^HTTP\/1\.1 (\d{3})/.exec(text)?.[1]), body: got.subarray(end + 4, end + 4 + length).toString('utf8') });
    });
    socket.on('error', () => {});
    socket.on('close', () => reject(new Error(`closed without a whole answer: ${JSON.stringify(got.toString('latin1'))}`)));
    socket.write(head.join('\r\n') + '\r\n\r\n');
  });
}

const headers = (path, extra) => [`POST ${path} HTTP/1.1`, `Host: ${new URL(host.url).host}`, 'Content-Type: application/json', ...extra];

test('a body is never read before its token is checked, nor beyond the bound', async () => {
  const token = `X-Fm-Token: ${host.token}`;
  const cases = [
    { name: 'no token, 1 GiB declared', path: '/__fm/invoke', extra: ['X-Fm-Label: main', `Content-Length: ${GIB}`], status: 403 },
    { name: 'wrong token', path: '/__fm/invoke', extra: ['X-Fm-Token: 0', 'X-Fm-Label: main', `Content-Length: ${GIB}`], status: 403 },
    { name: 'token, unknown label', path: '/__fm/invoke', extra: [token, 'X-Fm-Label: nope', `Content-Length: ${GIB}`], status: 403 },
    { name: 'foreign origin', path: '/__fm/invoke', extra: [token, 'X-Fm-Label: main', 'Origin: http://example.com', `Content-Length: ${GIB}`], status: 403 },
    { name: 'token, 1 GiB declared', path: '/__fm/invoke', extra: [token, 'X-Fm-Label: main', `Content-Length: ${GIB}`], status: 413 },
    { name: 'token, one byte over', path: '/__fm/invoke', extra: [token, 'X-Fm-Label: main', `Content-Length: ${MAX_BODY + 1}`], status: 413 },
    { name: 'length beyond any number', path: '/__fm/invoke', extra: [token, 'X-Fm-Label: main', 'Content-Length: 99999999999999999999999'], status: 413 },
    { name: 'test control, no token', path: '/__fm/test/emit', extra: [`Content-Length: ${GIB}`], status: 403 },
    { name: 'test control, token', path: '/__fm/test/tray', extra: [token, `Content-Length: ${GIB}`], status: 413 },
    { name: 'a path that takes no body', path: '/__fm/nothing', extra: [token, `Content-Length: ${GIB}`], status: 404 },
    { name: 'a page path', path: '/index.html', extra: [`Content-Length: ${GIB}`], status: 404 },
  ];
  for (const c of cases) {
    assert.equal(await rawStatus(headers(c.path, c.extra)), c.status, c.name);
  }
});

test('a chunked body is counted as it comes', async () => {
  const chunk = Buffer.alloc(64 * 1024, 0x20);
  const status = await rawStatus(
    headers('/__fm/invoke', [`X-Fm-Token: ${host.token}`, 'X-Fm-Label: main', 'Transfer-Encoding: chunked']),
    (socket) => {
      for (let sent = 0; sent <= MAX_BODY; sent += chunk.length) {
        socket.write(`${chunk.length.toString(16)}\r\n`);
        socket.write(chunk);
        socket.write('\r\n');
      }
      socket.write('0\r\n\r\n');
    },
  );
  assert.equal(status, 413);
});

test('a call just within the bound is served, and the host serves on', async () => {
  const message = JSON.stringify({ cmd: 'no_such_command', args: { text: '' } });
  const filler = 'a'.repeat(MAX_BODY - message.length);
  const body = message.replace('"text":""', `"text":"${filler}"`);
  assert.equal(Buffer.byteLength(body), MAX_BODY);
  const answer = await host.invoke('main', 'no_such_command', { text: filler });
  assert.equal(answer.ok, false);
  assert.match(answer.error, /no_such_command/);
  assert.equal((await host.invoke('main', 'launched_via_autostart')).value, false);

  // One byte more is refused unread, in the answer a page reads: the desktop host's text. Only
  // declared: the host answers from the head and closes, so a body on its way would meet a
  // closed connection.
  const refused = await rawAnswer(
    headers('/__fm/invoke', [`X-Fm-Token: ${host.token}`, 'X-Fm-Label: main', `Content-Length: ${Buffer.byteLength(body) + 1}`]),
  );
  assert.equal(refused.status, 413);
  assert.deepEqual(JSON.parse(refused.body), { ok: false, error: 'call larger than 4 MiB' });
});

// Opens a connection that sends the start of a head and never the rest; resolves once connected.
function stalledHead() {
  const { hostname, port } = new URL(host.url);
  return new Promise((resolve) => {
    const socket = net.connect(Number(port), hostname, () => {
      socket.write('GET / HTTP/1.1\r\nHost: ');
      resolve(socket);
    });
    socket.on('error', () => {});
  });
}

test('connections that never finish their head hold no thread a command needs', async () => {
  const stalled = await Promise.all(Array.from({ length: 100 }, stalledHead));
  try {
    const asked = Date.now();
    const answer = await host.invoke('main', 'launched_via_autostart');
    const took = Date.now() - asked;
    assert.equal(answer.value, false);
    // Held threads would keep it waiting for the 10 s head deadline; a busy machine may add a
    // second to an answer that takes milliseconds when quiet.
    console.log(`# a command beside 100 stalled heads: ${took} ms`);
    assert.ok(took < 5000, `the command took ${took} ms`);
  } finally {
    for (const s of stalled) s.destroy();
  }
});

test('a head not finished within the deadline is closed by the host', async () => {
  const socket = await stalledHead();
  const opened = Date.now();
  // Drip a byte of the head every second: no single wait is long, the whole head is.
  const drip = setInterval(() => socket.write('x'), 1000);
  try {
    await new Promise((resolve, reject) => {
      socket.on('close', resolve);
      setTimeout(() => reject(new Error('still open after 25 s')), 25000);
    });
    const held = Date.now() - opened;
    assert.ok(held >= 9000, `closed after ${held} ms, before the deadline`);
  } finally {
    clearInterval(drip);
    socket.destroy();
  }
});

// Peak resident bytes of the host since the reset below, and its resident bytes now.
function hostMemory() {
  const status = readFileSync(`/proc/${host.pid}/status`, 'utf8');
  const kib = (key) => Number(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm').exec(status)[1]) * 1024;
  return { peak: kib('VmHWM'), now: kib('VmRSS') };
}

test('a to-do batch over its bound stores nothing; one at its bound costs little memory', async () => {
  const goal = (await host.invoke('main', 'goal_create', { title: '批量' })).value;
  const text = '字'.repeat(500);
  const over = await host.invoke('main', 'todo_create_batch', { goalId: goal.id, texts: Array(201).fill('a') });
  assert.deepEqual(over, { ok: false, error: '一次最多添加 200 条待办' });
  const tooLong = await host.invoke('main', 'todo_create_batch', { goalId: goal.id, texts: ['a', text + '字'] });
  assert.deepEqual(tooLong, { ok: false, error: '待办内容不能超过 500 字' });
  assert.deepEqual((await host.invoke('main', 'todo_list', { goalId: goal.id })).value, []);

  writeFileSync(`/proc/${host.pid}/clear_refs`, '5'); // the peak starts again from now
  const start = hostMemory().now;
  const made = await host.invoke('main', 'todo_create_batch', { goalId: goal.id, texts: Array(200).fill(text) });
  const growth = hostMemory().peak - start;
  assert.equal(made.value.length, 200);
  console.log(`# batch of 200 to-dos of 500 characters: peak growth ${(growth / 2 ** 20).toFixed(1)} MiB`);
  assert.ok(growth < 100 * 2 ** 20, `peak growth ${growth} bytes`);
  assert.equal((await host.invoke('main', 'todo_list', { goalId: goal.id })).value.length, 200);
});
