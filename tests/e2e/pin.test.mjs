// The pin page on the headless host, driven by the native side's events as a script sends them.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startHost } from "./support/host.mjs";
import { atRest, until } from "./support/wait.mjs";

let host, pin;
const goalIds = [];
before(async () => {
  host = await startHost();
  for (const title of ["跑步", "读书", "<写作> & \"笔记\"", "   "]) {
    const r = await host.invoke("main", "goal_create", { title: title.trim() || "空", description: null, dueDate: null, parentId: null });
    assert.ok(r.ok, JSON.stringify(r));
    goalIds.push(r.value.id);
  }
  pin = await host.open("pin");
});
after(() => host?.close());

const rootBox = () => pin.locator("#pin-root").evaluate((el) => ({
  cls: el.className, height: el.offsetHeight, width: el.offsetWidth,
  dock: el.style.getPropertyValue("--pin-dock-height"), side: el.dataset.previewSide,
}));
const state = (mode, id) => host.emit("pin-window-state-changed",
  { mode, peeking: false, dock_monitor: null, dock_y_ratio: 0.5, drag_session_id: id }, "pin");

test("the docked strip is as tall as its pinned goals", async () => {
  const heights = [40, 86, 138, 190];
  for (let n = 0; n <= 3; n++) {
    const r = await host.invoke("pin", "pin_set_selection", { ids: goalIds.slice(0, n) });
    assert.ok(r.ok, JSON.stringify(r));
    await state("expanded", 0);
    await state("docked_left", 0);
    const box = await until(`the strip for ${n} goals`, async () => {
      const b = await rootBox();
      return b.cls.includes("pin-window--docked") && b.height === heights[n] && b;
    });
    assert.equal(box.width, 52);
    assert.equal(box.dock, `${heights[n]}px`);
    assert.equal(await pin.locator(".pin-dock-goal").count(), n);
  }
  const firsts = await pin.locator(".pin-dock-goal b").allInnerTexts();
  assert.deepEqual(firsts, ["跑", "读", "<"]);
  await state("expanded", 0);
  await until("the card again", async () => !(await rootBox()).cls.includes("pin-window--docked"));
});

test("previews of a drag that ended, or older than the newest, are ignored", async () => {
  await state("expanded", 5);
  await until("the card", async () => (await pin.locator(".pin-header").count()) > 0);
  const preview = (id, active, side) =>
    host.emit("pin-dock-preview-changed", { session_id: id, active, side, progress: active ? 1 : 0 }, "pin");

  await preview(5, true, "left");  // its drag has ended with state 5
  await preview(6, true, "right");
  const shown = await until("the live preview", async () => {
    const b = await rootBox();
    return b.cls.includes("pin-window--dock-preview") && b;
  });
  assert.equal(shown.side, "right");
  await preview(4, true, "left");  // older than the newest seen
  await preview(6, false, null);
  await until("the preview to end", async () => !(await rootBox()).cls.includes("pin-window--dock-preview"));
  await preview(6, true, "left");
  await until("the same session again", async () => (await rootBox()).side === "left");
  await state("expanded", 6);
  await until("the card after the drag", async () => !(await rootBox()).cls.includes("pin-window--dock-preview"));
  await preview(6, true, "right");
  await atRest(pin, host);
  assert.ok(!(await rootBox()).cls.includes("pin-window--dock-preview"), "a late preview of the ended drag");
});

test("at most three goals can be selected", async () => {
  await host.invoke("pin", "pin_set_selection", { ids: [] });
  await state("expanded", 6);
  await pin.locator('.pin-empty [data-act="select"]').click();
  await until("the selection screen", async () => (await pin.locator(".pin-pick").count()) === 4);
  for (const id of goalIds) await pin.locator(`[data-pick="${id}"]`).click();
  await until("three ticks", async () => (await pin.locator(".pin-pick--on").count()) === 3);
  assert.equal(await pin.locator(".pin-pick--disabled").count(), 1);
  assert.equal(await pin.locator(".pin-foot .hint").innerText(), "已选 3 / 3 · 已达上限");
  assert.ok((await pin.locator(".pin-foot .hint").getAttribute("class")).includes("c-orange"));
  await pin.locator("[data-done]").click();
  await until("the card with three goals", async () => (await pin.locator(".pin-goal").count()) === 3);
  const r = await host.invoke("pin", "pin_selected_ids", {});
  assert.deepEqual(r.value, goalIds.slice(0, 3));
  const titles = await pin.locator(".pin-goal__title").allInnerTexts();
  assert.equal(titles[2], "<写作> & \"笔记\"");
  assert.equal(await pin.locator(".pin-header__title").innerText(), "3个目标");
});

test("a state event that comes while the start-up state is on its way is kept", async (t) => {
  const own = await startHost();
  t.after(() => own.close());
  // The start-up state's answer is held until the test lets it go; the calls sent are counted.
  const held = `(() => {
    const real = window.fetch.bind(window);
    window.__sent = [];
    window.fetch = async (url, init) => {
      const cmd = typeof init?.body === "string" ? JSON.parse(init.body).cmd : null;
      if (cmd) window.__sent.push(cmd);
      const res = await real(url, init);
      if (cmd === "pin_state_get") await new Promise((r) => (window.__release = r));
      return res;
    };
  })()`;
  const page = await own.open("pin", { init: held });
  await until("the start-up state held", () => page.evaluate(() => typeof window.__release === "function"));
  await own.emit("pin-window-state-changed",
    { mode: "docked_left", peeking: false, dock_monitor: null, dock_y_ratio: 0.5, drag_session_id: 0 }, "pin");
  const docked = async () => (await page.locator("#pin-root").getAttribute("class")).includes("pin-window--docked");
  await until("the strip", docked);
  await page.evaluate(() => window.__release());
  await until("the start-up done", () => page.evaluate(() => window.__sent.includes("pin_frontend_ready")));
  await atRest(page);
  assert.ok(await docked(), "the older answer undid the strip");
});
