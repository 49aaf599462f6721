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

// Each page's calls to the native side, counted from the start of its browser context.
const calls = new WeakMap(); // page -> {started, open}
function callsOf(page) {
  if (!calls.has(page)) calls.set(page, { started: 0, open: 0 });
  return calls.get(page);
}

/** Counts the calls of every page of this context; startHost does it for its context. */
export function countCalls(context) {
  const isCall = (r) => r.url().includes("/__fm/invoke");
  const of = (r) => {
    try {
      return callsOf(r.frame().page());
    } catch {
      return null; // a worker's request
    }
  };
  context.on("request", (r) => {
    const c = isCall(r) && of(r);
    if (c) c.started++, c.open++;
  });
  for (const end of ["requestfinished", "requestfailed"]) {
    context.on(end, (r) => {
      const c = isCall(r) && of(r);
      if (c) c.open--;
    });
  }
}

let restMarks = 0;

/** The events sent to the page's window before now have reached it: a mark sent after them has. */
export async function eventsArrived(page, host) {
  const label = new URL(page.url()).searchParams.get("label");
  const mark = ++restMarks;
  await page.evaluate(async () => {
    if (window.__fmRestMark !== undefined) return;
    window.__fmRestMark = 0;
    const bridge = await import("/shared/bridge.js");
    await bridge.listen("test-rest-mark", (e) => (window.__fmRestMark = e.payload));
  });
  await host.emit("test-rest-mark", mark, label);
  await until("the events sent before", () => page.evaluate((m) => window.__fmRestMark >= m, mark));
}

/**
 * The page at rest, for a test that shows that nothing happened: with `host`, every event sent
 * to its window so far has arrived; its calls have all answered, its animations that end have
 * ended, and two frames have painted since, with no call started meanwhile. What has not
 * happened by then would not come from the page's own work (its timers are not waited for).
 */
export async function atRest(page, host = null) {
  if (host) await eventsArrived(page, host);
  const c = callsOf(page);
  for (;;) {
    const started = c.started;
    await until("the page's calls to answer", () => c.open === 0);
    await page.evaluate(
      (timeout) =>
        new Promise((resolve, reject) => {
          const timer = setTimeout(() => reject(new Error("the page's animations did not end")), timeout);
          const ending = document
            .getAnimations()
            .filter((a) => a.playState === "running" && Number.isFinite(a.effect?.getComputedTiming().endTime));
          Promise.all(ending.map((a) => a.finished.catch(() => {})))
            .then(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))))
            .then(() => {
              clearTimeout(timer);
              resolve();
            });
        }),
      15000,
    );
    if (c.open === 0 && c.started === started) return;
  }
}
