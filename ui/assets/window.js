// Shared chunk: the handle on the page's own window, and drag regions.
//
// A press on an element that itself carries the attribute data-drag-region moves the window;
// a double click there toggles maximise. Controls inside such a strip stay clickable because
// they do not carry the attribute.

import { listen, shellCall, windowLabel } from './theme.js';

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

document.addEventListener('mousedown', (e) => {
  if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute('data-drag-region')) return;
  const op = e.detail === 2 ? current.toggleMaximize() : current.startDragging();
  op.catch(() => {});
});
