// Quick hands in the browser tests: a page whose writing commands take a while on their way to
// the program, and the doubled inputs of a hurried user.
//
//   const page = await host.open("main", { init: slowWrites(["goal_create"]) });
//   await twice(page, "click", "#gf-save");
//   await sentCount(page, "goal_create")          // how many of them the page sent

/** An init script: the named commands wait `ms` before they leave the page; those sent and those
 * answered are counted. */
export function slowWrites(commands, ms = 400) {
  return `(() => {
    const slow = new Set(${JSON.stringify(commands)});
    const sent = (window.__fmSent = {});
    const answered = (window.__fmAnswered = {});
    const real = window.fetch.bind(window);
    window.fetch = async (url, init) => {
      if (!String(url).includes("/__fm/invoke") || typeof init?.body !== "string") return real(url, init);
      const { cmd } = JSON.parse(init.body);
      if (!slow.has(cmd)) return real(url, init);
      sent[cmd] = (sent[cmd] ?? 0) + 1;
      await new Promise((r) => setTimeout(r, ${ms}));
      const res = await real(url, init);
      answered[cmd] = (answered[cmd] ?? 0) + 1;
      return res;
    };
  })()`;
}

export const sentCount = (page, cmd) => page.evaluate((c) => window.__fmSent?.[c] ?? 0, cmd);
export const answeredCount = (page, cmd) => page.evaluate((c) => window.__fmAnswered?.[c] ?? 0, cmd);

// The gap between the two inputs of one hurried intent (a double press lands 60 to 150 ms apart).
const GAP_MS = 70;

/**
 * The same intent entered twice in quick succession, as a user does it: "click" two real mouse
 * clicks on the element's centre, "Enter" and "Control+Enter" two presses with the element
 * focused.
 */
export async function twice(page, how, selector) {
  const pause = () => new Promise((r) => setTimeout(r, GAP_MS));
  if (how === "click") {
    // Aimed as a user aims: at the element once it is what the pointer would hit there. While a
    // view transition plays, the pointer hits its picture, and a click then reaches no button.
    await page.waitForFunction((sel) => {
      const el = document.querySelector(sel);
      const r = el?.getBoundingClientRect();
      if (!r?.width || document.documentElement.matches(":active-view-transition")) return false;
      return el.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2));
    }, selector);
    const box = await page.locator(selector).boundingBox();
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    await page.mouse.click(x, y);
    await pause();
    await page.mouse.click(x, y);
    return;
  }
  await page.focus(selector);
  await page.keyboard.press(how);
  await pause();
  await page.keyboard.press(how);
}
