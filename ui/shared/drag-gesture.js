// Presses on a drag region, free of the DOM. A press only arms a move: the window manager takes
// the pointer as soon as a move starts and would swallow the second click of a double click, so
// the move starts once the pointer has travelled a few pixels with the button held. A second
// press of a double click toggles maximise instead.

/** Pixels the pointer travels, button held, before a press becomes a window move. */
export const MOVE_THRESHOLD = 4;

/**
 * actions: { startDragging(), toggleMaximize() }.
 * Feed it presses {button, detail, x, y, onRegion}, moves {x, y, buttons} and releases.
 */
export function createDragGesture(actions) {
  let armed = null;
  return {
    press({ button, detail, x, y, onRegion }) {
      armed = null;
      if (button !== 0 || !onRegion) return;
      if (detail === 2) actions.toggleMaximize();
      else armed = { x, y };
    },
    move({ x, y, buttons }) {
      if (!armed) return;
      if ((buttons & 1) === 0) {
        armed = null;
        return;
      }
      if (Math.abs(x - armed.x) >= MOVE_THRESHOLD || Math.abs(y - armed.y) >= MOVE_THRESHOLD) {
        armed = null;
        actions.startDragging();
      }
    },
    release() {
      armed = null;
    },
  };
}
