// Small waits the browser tests share.

/** Polls fn until it answers something truthy, which it resolves with; fails after timeout (a
 * bound for a hang, wide enough for a busy two-core machine). */
export async function until(what, fn, timeout = 15000) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}
