// The theme of every page: the stored mode, applying it, and following a change made in another
// window. The boot script (theme-boot.js) applied the stored mode before the first paint.
import { invoke, listen } from './bridge.js';

// "light" or "dark" are stored under "fm-theme"; its absence (or anything else) is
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
