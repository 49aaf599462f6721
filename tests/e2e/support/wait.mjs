// Small waits the browser tests share.
import { startHost } from "./host.mjs";

/** Polls fn until it answers something truthy, which it resolves with; fails after timeout. */
export async function until(what, fn, timeout = 5000) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

/** Whether this build registers the goal-tracking commands. */
export async function goalCommandsThere(host) {
  const probe = await host.invoke("main", "goal_list", { status: "active" });
  return probe.ok || !/not found/.test(String(probe.error));
}

/** A host of its own, and whether its build registers the goal-tracking commands. */
export async function startHostWithGoals() {
  const host = await startHost();
  return { host, goalsThere: await goalCommandsThere(host) };
}
