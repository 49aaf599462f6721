// The bridge to the native side, shared by every page: invoke, listen, the handle on the page's
// own window with its drag regions, and waitForPaint.
//
// The desktop host registers the WebKit message handler "fm", whose promise settles with an
// answer envelope, and delivers events by calling the dispatcher below. The test host serves
// the same pages on loopback and is reached with HTTP and server-sent events; its address
// carries the window label and a token. The pages never see which host they run in.

import { createDragGesture } from './drag-gesture.js';

const desktop = globalThis.webkit?.messageHandlers?.fm;
const query = new URLSearchParams(location.search);
const token = desktop ? null : query.get('token');

/** The label of this page's window ("main", "quick-capture", "tray-menu", "pin"). */
export const windowLabel = desktop ? String(globalThis.__fmLabel ?? '') : (query.get('label') ?? '');

const subscribers = new Map();

// The host holds this page's events until the page is ready: in the desktop host until the
// signal below, sent on DOMContentLoaded, once every module's top-level code has run; in the
// test host until the event stream opens, which cannot happen inside that code either. A module
// that listens only after an await (its own top-level await, or an async start-up awaiting a
// call) can come later than the first events: until the page settles, every event is kept
// here, in order, and each listener added meanwhile gets those of its name that came before it.
// Two modules may listen to one name, each after its own await.
// The page settles at the first turn after it is ready with no call of it unanswered: a
// listener that follows an awaited call is then in place. One that only waits on a timer is
// not covered. After that nothing is kept: a page listening later wants no stale news.
const EARLY_MAX = 256; // per name
let early = new Map(); // event name -> [payload]; null once settled
let pageReady = false;
let pendingCalls = 0;

function settleWhenIdle() {
  setTimeout(() => {
    if (pageReady && pendingCalls === 0) early = null;
  }, 0);
}

function markReady() {
  pageReady = true;
  settleWhenIdle();
}

function handOver(handler, event, payload) {
  try {
    handler({ event, payload: payload ?? null });
  } catch (err) {
    console.error(err);
  }
}

function deliver(event, payload) {
  if (early) {
    const kept = early.get(event) ?? [];
    if (kept.length >= EARLY_MAX) kept.shift();
    kept.push(payload);
    early.set(event, kept);
  }
  const handlers = subscribers.get(event);
  if (handlers) for (const handler of [...handlers]) handOver(handler, event, payload);
}

function unwrap(text) {
  const envelope = JSON.parse(text);
  if (envelope.ok) return envelope.value ?? null;
  throw envelope.error;
}

let eventsReady;
if (desktop) {
  Object.defineProperty(globalThis, '__fmDispatch', { value: deliver });
  eventsReady = Promise.resolve();
  const ready = () => {
    globalThis.webkit.messageHandlers.fmready?.postMessage('');
    markReady();
  };
  if (document.readyState === 'complete') ready();
  else document.addEventListener('DOMContentLoaded', ready, { once: true });
} else {
  const source = new EventSource(
    `/__fm/events?label=${encodeURIComponent(windowLabel)}&token=${encodeURIComponent(token ?? '')}`,
  );
  eventsReady = new Promise((resolve) => source.addEventListener('open', () => resolve(), { once: true }));
  eventsReady.then(markReady);
  source.addEventListener('message', (e) => {
    const { event, payload } = JSON.parse(e.data);
    deliver(event, payload);
  });
}

async function send(message) {
  if (desktop) return unwrap(await desktop.postMessage(message));
  const res = await fetch('/__fm/invoke', {
    method: 'POST',
    headers: { 'content-type': 'application/json', 'x-fm-token': token ?? '', 'x-fm-label': windowLabel },
    body: message,
  });
  return unwrap(await res.text());
}

async function call(cmd, args) {
  const message = JSON.stringify({ cmd, args: args ?? {} });
  pendingCalls += 1;
  try {
    return await send(message);
  } finally {
    pendingCalls -= 1;
    if (early && pendingCalls === 0) settleWhenIdle();
  }
}

/**
 * Invokes a program command by name with camelCase arguments. Resolves with its JSON answer
 * (null for a command without a value); rejects with its error value, one text.
 */
export function invoke(cmd, args = {}) {
  return call(String(cmd), args);
}

/** The shell's own operation on this page's window (see PageWindow below). */
export function shellCall(op, args = {}) {
  return call(`window.${op}`, args);
}

/**
 * Subscribes to an event sent to every window or to this one; the handler gets {event, payload}.
 * Resolves, once events can arrive, with a function that ends the subscription.
 */
export function listen(event, handler) {
  let handlers = subscribers.get(event);
  if (!handlers) subscribers.set(event, (handlers = new Set()));
  const entry = (e) => handler(e);
  handlers.add(entry);
  const kept = early?.get(event);
  if (kept) {
    const before = [...kept];
    // After the caller's own code, as an event would come, and before any later event; not
    // to a listener that has ended meanwhile.
    queueMicrotask(() => before.forEach((payload) => handlers.has(entry) && handOver(entry, event, payload)));
  }
  return eventsReady.then(() => () => handlers.delete(entry));
}

/** Resolves once the markup just inserted has painted: two animation frames, at most 60 ms. */
export function waitForPaint() {
  return new Promise((resolve) => {
    let timer = 0;
    const finish = () => {
      clearTimeout(timer);
      resolve();
    };
    timer = setTimeout(finish, 60);
    requestAnimationFrame(() => requestAnimationFrame(finish));
  });
}

// The handle on the page's own window. A press on an element that itself carries the attribute
// data-drag-region and a drag from there move the window; a double click there toggles maximise
// (drag-gesture.js). Controls inside such a strip stay clickable: they do not carry the attribute.

/** A size in logical pixels. */
export class LogicalSize {
  constructor(width, height) {
    this.type = 'Logical';
    this.width = width;
    this.height = height;
  }
}

class PageWindow {
  constructor(label) {
    this.label = label;
  }
  isMaximized() { return shellCall('is_maximized'); }
  isVisible() { return shellCall('is_visible'); }
  scaleFactor() { return shellCall('scale_factor'); }
  innerSize() { return shellCall('inner_size'); }
  minimize() { return shellCall('minimize'); }
  maximize() { return shellCall('maximize'); }
  unmaximize() { return shellCall('unmaximize'); }
  toggleMaximize() { return shellCall('toggle_maximize'); }
  /** Asks to close; the native window policy decides what closing does. */
  close() { return shellCall('close'); }
  startDragging() { return shellCall('start_dragging'); }
  /** size: a LogicalSize (or any {width, height} in logical pixels). */
  setSize(size) { return shellCall('set_size', { width: size.width, height: size.height }); }
  /** handler gets {payload: {width, height}} (physical pixels) after every size change. */
  onResized(handler) { return listen('window://resized', handler); }
}

const current = new PageWindow(windowLabel);

export function getCurrentWindow() {
  return current;
}

const dragGesture = createDragGesture({
  startDragging: () => current.startDragging().catch(() => {}),
  toggleMaximize: () => current.toggleMaximize().catch(() => {}),
});
document.addEventListener('mousedown', (e) => {
  const onRegion = e.target instanceof Element && e.target.hasAttribute('data-drag-region');
  dragGesture.press({ button: e.button, detail: e.detail, x: e.screenX, y: e.screenY, onRegion });
});
document.addEventListener('mousemove', (e) => dragGesture.move({ x: e.screenX, y: e.screenY, buttons: e.buttons }));
document.addEventListener('mouseup', () => dragGesture.release());
