// Shared chunk of every page: the bridge to the native side (invoke, listen), then the theme
// module and waitForPaint.
//
// The desktop host registers the WebKit message handler "fm", whose promise settles with an
// answer envelope, and delivers events by calling the dispatcher below. The test host serves
// the same pages on loopback and is reached with HTTP and server-sent events; its address
// carries the window label and a token. The pages never see which host they run in.

const desktop = globalThis.webkit?.messageHandlers?.fm;
const query = new URLSearchParams(location.search);
const token = desktop ? null : query.get('token');

/** The label of this page's window ("main", "quick-capture", "tray-menu", "pin"). */
export const windowLabel = desktop ? String(globalThis.__fmLabel ?? '') : (query.get('label') ?? '');

const subscribers = new Map();

function deliver(event, payload) {
  const handlers = subscribers.get(event);
  if (!handlers) return;
  for (const handler of [...handlers]) {
    try {
      handler({ event, payload: payload ?? null });
    } catch (err) {
      console.error(err);
    }
  }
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
} else {
  const source = new EventSource(
    `/__fm/events?label=${encodeURIComponent(windowLabel)}&token=${encodeURIComponent(token ?? '')}`,
  );
  eventsReady = new Promise((resolve) => source.addEventListener('open', () => resolve(), { once: true }));
  source.addEventListener('message', (e) => {
    const { event, payload } = JSON.parse(e.data);
    deliver(event, payload);
  });
}

async function call(cmd, args) {
  const message = JSON.stringify({ cmd, args: args ?? {} });
  if (desktop) return unwrap(await desktop.postMessage(message));
  const res = await fetch('/__fm/invoke', {
    method: 'POST',
    headers: { 'content-type': 'application/json', 'x-fm-token': token ?? '', 'x-fm-label': windowLabel },
    body: message,
  });
  return unwrap(await res.text());
}

/**
 * Invokes a program command by name with camelCase arguments. Resolves with its JSON answer
 * (null for a command without a value); rejects with its error value, one text.
 */
export function invoke(cmd, args = {}) {
  return call(String(cmd), args);
}

/** The shell's own operation on this page's window (see window.js). */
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

// Theme: "light" or "dark" are stored under "fm-theme"; its absence (or anything else) is
// "system", which leaves the style sheet to follow the system preference.
const THEME_KEY = 'fm-theme';

export function getThemeMode() {
  try {
    const stored = localStorage.getItem(THEME_KEY);
    return stored === 'light' || stored === 'dark' ? stored : 'system';
  } catch {
    return 'system';
  }
}

export function applyTheme(mode) {
  const root = document.documentElement;
  if (mode === 'system') root.removeAttribute('data-theme');
  else root.setAttribute('data-theme', String(mode));
}

export function setThemeMode(mode) {
  try {
    if (mode === 'system') localStorage.removeItem(THEME_KEY);
    else localStorage.setItem(THEME_KEY, mode);
  } catch {
    // The other windows still follow the broadcast.
  }
  applyTheme(mode);
  invoke('theme_broadcast', { mode }).catch(() => {});
}

applyTheme(getThemeMode());
listen('theme-changed', (e) => applyTheme(e.payload));
