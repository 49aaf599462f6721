// One write per intent. A second press, Return or Ctrl+Return that arrives while the first call
// is still on its way is dropped, not queued: it is the same intent, typed twice by quick hands.

/**
 * Wraps an action so that at most one run is in flight. `controls` (elements, or a function
 * answering them at the time of the run) are disabled during the run and given back their own
 * state afterwards. The wrapper resolves with the action's answer, or undefined when it dropped
 * the trigger.
 */
export function oncePerIntent(action, controls = () => []) {
  let inFlight = false;
  const run = async (...args) => {
    if (inFlight) return undefined;
    inFlight = true;
    const held = (typeof controls === "function" ? controls() : controls).filter(Boolean).map((el) => ({
      el,
      was: el.disabled,
    }));
    // A disabled button gives up the focus; it comes back when the run ends (a failure keeps the
    // sheet open, and the keyboard user's place in it).
    const focused = globalThis.document?.activeElement ?? null;
    for (const h of held) h.el.disabled = true;
    try {
      return await action(...args);
    } finally {
      inFlight = false;
      for (const h of held) h.el.disabled = h.was;
      const doc = globalThis.document;
      const lost = doc && (doc.activeElement === null || doc.activeElement === doc.body);
      // Not into a sheet on its way out: it takes no more input.
      if (lost && focused?.isConnected && !focused.closest?.("[inert]")) {
        focused.focus?.({ preventScroll: true });
      }
    }
  };
  Object.defineProperty(run, "busy", { get: () => inFlight });
  return run;
}
