// The notification-area icon and the tray menu on the headless host: a right click sends the
// page its data, the page reports its size, and only then is the menu placed beside the click.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startHost } from "./support/host.mjs";
import { atRest, until } from "./support/wait.mjs";

let host;
before(async () => (host = await startHost()));
after(() => host?.close());

// Records every event of the given names that reaches the page.
async function record(page, events) {
  await page.evaluate(async (names) => {
    const { listen } = await import("/shared/bridge.js");
    window.__got = [];
    for (const n of names) await listen(n, (e) => window.__got.push({ event: n, payload: e.payload }));
  }, events);
}
const received = (page) => page.evaluate(() => window.__got);

const windowState = async (label) => (await host.windows())[label];

test("without active goals the menu says so", async () => {
  const menu = await host.open("tray-menu");
  await host.trayEvent("right", 1900, 1040);
  await until("the menu to show", async () => (await windowState("tray-menu")).visible);
  assert.deepEqual(await menu.locator(".tray-menu__label").allInnerTexts(), ["快速记录进展", "(暂无进行中的目标)"]);
  await host.trayEvent("right", 1900, 1040);
  await until("the menu to hide", async () => !(await windowState("tray-menu")).visible);
  await menu.close();
});

test("right click: data first, the window only once the page reported its size", async () => {
  for (let i = 0; i < 9; i++) {
    const r = await host.invoke("main", "goal_create", {
      title: i === 8 ? `<b>最新</b> & "引号"` : `目标 ${i}`,
      description: null,
      dueDate: null,
      parentId: null,
    });
    assert.ok(r.ok, JSON.stringify(r));
  }
  const menu = await host.open("tray-menu");
  await record(menu, ["tray-open"]);
  assert.equal((await host.windows())._tray.tooltip, "Fennimar");

  await host.trayEvent("right", 1900, 1040);
  const shown = await until("the menu to show", async () => {
    const w = await windowState("tray-menu");
    return w.visible && w;
  });
  const got = await received(menu);
  assert.equal(got.length, 1);

  // The reported size is the card's, rounded up, plus the 36 px margins; the card's right edge
  // sits on the click and its bottom 4 px above it.
  const card = await menu.locator("#menu").evaluate((el) => el.getBoundingClientRect().toJSON());
  assert.equal(shown.width, Math.ceil(card.width) + 36);
  assert.equal(shown.height, Math.ceil(card.height) + 36);
  assert.equal(shown.x, 1900 - shown.width + 18);
  assert.equal(shown.y, 1040 - 4 - shown.height + 24);
  assert.ok(shown.focused);

  assert.equal(got[0].payload.goals.length, 7);
  const titles = await menu.locator(".tm-title").allInnerTexts();
  assert.equal(titles.length, 7);
  assert.equal(titles[0], `<b>最新</b> & "引号"`);
  assert.equal(await menu.locator(".tm-title b").count(), 0);

  // A second right click hides the menu and sends nothing.
  await host.trayEvent("right", 1900, 1040);
  await until("the menu to hide", async () => !(await windowState("tray-menu")).visible);
  assert.equal((await received(menu)).length, 1);
  await menu.close();
});

test("focus loss, Escape and every action hide the menu", async () => {
  const menu = await host.open("tray-menu");
  const main = await host.open("main");
  await record(main, ["main-shown", "nav-settings"]);
  const open = async () => {
    await host.trayEvent("right", 800, 600);
    await until("the menu to show", async () => (await windowState("tray-menu")).visible);
  };
  const hidden = () => until("the menu to hide", async () => !(await windowState("tray-menu")).visible);

  await open();
  await host.windowEvent("tray-menu", "focus-lost");
  await hidden();

  await open();
  await menu.keyboard.press("Escape");
  await hidden();

  await open();
  await menu.locator('[data-act="open"]').click();
  await hidden();
  await open();
  await menu.locator('[data-act="settings"]').click();
  await hidden();
  await until("main to hear both", async () => (await received(main)).length === 2);
  assert.deepEqual((await received(main)).map((e) => e.event), ["main-shown", "nav-settings"]);

  // The highlight follows the script, and is gone after an action.
  await open();
  const row = menu.locator('[data-act="open"]');
  await row.hover();
  assert.ok(await row.evaluate((el) => el.classList.contains("is-hover")));
  await row.click();
  await hidden();
  assert.equal(await menu.locator(".is-hover").count(), 0);
  await menu.close();
  await main.close();
});

test("left click asks the main page to come forward, and no other page", async () => {
  const main = await host.open("main");
  const menu = await host.open("tray-menu");
  await record(main, ["main-shown"]);
  await record(menu, ["main-shown"]);
  await host.trayEvent("left", 5, 5);
  await host.trayEvent("middle", 5, 5);
  await host.trayEvent("left", 5, 5, { state: "down" });
  await until("main-shown", async () => (await received(main)).length === 1);
  await atRest(main, host);
  await atRest(menu, host);
  assert.equal((await received(main)).length, 1);
  assert.equal((await received(menu)).length, 0);
  await main.close();
  await menu.close();
});

test("a goal row opens quick capture for that goal", async () => {
  const menu = await host.open("tray-menu");
  const qc = await host.open("quick-capture");
  await record(qc, ["qc-open"]);
  await host.trayEvent("right", 1900, 1040);
  await until("the menu to show", async () => (await windowState("tray-menu")).visible);
  const row = menu.locator(".tray-menu__item[data-goal]").nth(1);
  const id = Number(await row.getAttribute("data-goal"));
  await row.click();
  await until("quick capture to show", async () => (await windowState("quick-capture")).visible);
  assert.equal((await windowState("tray-menu")).visible, false);
  assert.deepEqual(await received(qc), [{ event: "qc-open", payload: id }]);
  await menu.close();
  await qc.close();
});

test("a start-up goal list that answers after a right click does not replace the menu drawn for it", async (t) => {
  const own = await startHost();
  t.after(() => own.close());
  // The page's first goal list is asked before any goal exists and held until after the click.
  const menu = await own.open("tray-menu", {
    init: () => {
      const real = window.fetch.bind(window);
      window.__held = 0;
      window.__release = null;
      window.fetch = async (url, init) => {
        const res = await real(url, init);
        if (typeof init?.body === "string" && JSON.parse(init.body).cmd === "goal_list" && !window.__held) {
          window.__held = 1;
          await new Promise((r) => (window.__release = r));
          window.__held = 2;
        }
        return res;
      };
    },
  });
  await until("the start-up list held", async () => (await menu.evaluate(() => window.__held)) === 1);
  const created = await own.invoke("main", "goal_create", { title: "晨跑", description: null, dueDate: null, parentId: null });
  assert.ok(created.ok, JSON.stringify(created));
  await own.trayEvent("right", 1900, 1040);
  await until("the menu to show", async () => (await own.windows())["tray-menu"].visible);
  assert.deepEqual(await menu.locator(".tm-title").allInnerTexts(), ["晨跑"]);

  await menu.evaluate(() => window.__release());
  await until("the held answer delivered", async () => (await menu.evaluate(() => window.__held)) === 2);
  await atRest(menu);
  assert.deepEqual(await menu.locator(".tm-title").allInnerTexts(), ["晨跑"]);
});
