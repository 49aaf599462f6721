// The quick-capture card on the headless host: it saves a note and to-dos for the chosen goal,
// shows a failed command's text, and a save that failed half-way is retried without storing
// anything twice.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startHost } from "./support/host.mjs";
import { atRest, until } from "./support/wait.mjs";

let host;
before(async () => (host = await startHost()));
after(() => host?.close());

const qcWindow = async () => (await host.windows())["quick-capture"];

async function goal(title) {
  const r = await host.invoke("main", "goal_create", { title, description: null, dueDate: null, parentId: null });
  assert.ok(r.ok, JSON.stringify(r));
  return r.value.id;
}
async function listOf(cmd, goalId) {
  const r = await host.invoke("main", cmd, { goalId });
  assert.ok(r.ok, JSON.stringify(r));
  return r.value;
}

// Opens the card for a goal the way the tray menu does; resolves once it is reset and shown.
async function openFor(page, goalId) {
  // The page focuses its text once it has reset itself for the goal: the focus then tells.
  await page.evaluate(() => document.activeElement?.blur());
  await host.invoke("tray-menu", "quick_capture_open", { goalId });
  await until("quick capture to show", async () => (await qcWindow()).visible);
  await page.waitForFunction(() => document.activeElement?.id === "qc-text");
}

async function addTodos(page, texts) {
  for (const t of texts) {
    await page.click("#qc-add-todo");
    await page.keyboard.type(t);
  }
}

let page;
test("saves a note and to-dos for the chosen goal, then hides", async () => {
  const first = await goal("第一个目标");
  const second = await goal("第二个目标");
  page = await host.open("quick-capture");

  await openFor(page, first);
  assert.equal(await page.locator("#qc-goal-name").innerText(), "第一个目标");
  // Switch to the other goal through the drawn picker.
  await page.click("#qc-goal-trigger");
  await page.click(`#qc-goal-menu .picker__item[data-goal-id="${second}"]`);
  assert.equal(await page.locator("#qc-goal-name").innerText(), "第二个目标");
  assert.ok(await page.locator("#qc-goal-menu").isHidden());

  await page.fill("#qc-text", "  读完第三章  ");
  await addTodos(page, ["写笔记", "   ", "整理书签"]);
  await page.click("#qc-save");
  await until("the window to hide", async () => !(await qcWindow()).visible);

  const notes = await listOf("progress_list", second);
  assert.equal(notes.length, 1);
  assert.equal(notes[0].raw_text, "读完第三章");
  assert.equal(notes[0].source, "quick_capture");
  assert.deepEqual((await listOf("todo_list", second)).map((t) => t.text), ["写笔记", "整理书签"]);
  assert.equal((await listOf("progress_list", first)).length, 0);
  // The card was emptied before it hid.
  assert.equal(await page.inputValue("#qc-text"), "");
  assert.equal(await page.locator(".todo-input-row").count(), 0);
});

test("a failed command shows its text in the status line", async () => {
  const id = await goal("解析目标");
  await openFor(page, id);
  await page.fill("#qc-text", "明天写完报告,再约张三");
  await page.click("#qc-parse");
  const status = page.locator("#qc-status");
  await status.filter({ hasText: /\S/ }).waitFor();
  // Whatever the parse answered as its failure is shown as it came, and nothing was touched.
  const shown = await status.innerText();
  const direct = await host.invoke("quick-capture", "progress_parse", { text: "x", existingTodos: [] });
  if (!direct.ok) assert.equal(shown, direct.error);
  assert.equal(await page.inputValue("#qc-text"), "明天写完报告,再约张三");
  assert.ok(await page.locator("#qc-parse").isEnabled());
  assert.equal(await page.locator("#qc-parse").innerText(), "解析");

  // Saving with nothing to save says so, and stores nothing.
  await page.fill("#qc-text", "   ");
  await page.click("#qc-save");
  await status.filter({ hasText: "请输入进展或添加待办" }).waitFor();
});

test("a save that failed half-way is retried without storing anything twice", async () => {
  const id = await goal("重试目标");
  await openFor(page, id);
  assert.equal(await page.inputValue("#qc-text"), "", "the card was reset on opening");
  await page.fill("#qc-text", "完成一半");
  await addTodos(page, ["第一件", "第二件", "第三件"]);

  // The second to-do fails on its way to the native side.
  await page.route("**/__fm/invoke", async (route) => {
    const body = JSON.parse(route.request().postData() ?? "{}");
    if (body.cmd === "todo_create" && body.args?.text === "第二件") {
      return route.fulfill({ contentType: "application/json", body: JSON.stringify({ ok: false, error: "写入失败: 磁盘已满" }) });
    }
    return route.continue();
  });
  await page.click("#qc-save");
  await page.locator("#qc-status", { hasText: "写入失败: 磁盘已满" }).waitFor();
  assert.ok((await qcWindow()).visible, "a failed save keeps the card open");
  // What was stored has left the card; what was not stays for the retry.
  assert.equal(await page.inputValue("#qc-text"), "");
  const left = await page.locator(".todo-input-row input").evaluateAll((els) => els.map((e) => e.value));
  assert.deepEqual(left, ["第二件", "第三件"]);

  await page.unroute("**/__fm/invoke");
  await page.keyboard.press("Control+Enter");
  await until("the window to hide", async () => !(await qcWindow()).visible);
  assert.equal((await listOf("progress_list", id)).length, 1);
  assert.deepEqual((await listOf("todo_list", id)).map((t) => t.text), ["第一件", "第二件", "第三件"]);
});

test("ten to-do rows at most; Escape hides the card", async () => {
  const id = await goal("待办上限");
  await openFor(page, id);
  for (let i = 0; i < 10; i++) await page.click("#qc-add-todo");
  const rows = () => page.locator(".todo-input-row").count();
  await until("ten rows", async () => (await rows()) === 10);
  assert.ok(await page.locator("#qc-add-todo").isDisabled());
  // Adding rows scrolled the card: its overlay scrollbar thumb lies over the rows' remove
  // buttons until it fades, as a user would wait for it.
  const remove = page.locator(".todo-input-row button").first();
  await remove.scrollIntoViewIfNeeded();
  await page.mouse.move(0, 0);
  await page.waitForFunction(() => !document.querySelector(".osb-thumb.osb--on"));
  await remove.click();
  await until("nine rows", async () => (await rows()) === 9);
  assert.ok(await page.locator("#qc-add-todo").isEnabled());
  // The window grew with the rows but stops at its cap.
  assert.ok((await qcWindow()).height <= 516);
  await page.keyboard.press("Escape");
  await until("the window to hide", async () => !(await qcWindow()).visible);
});

test("an id that is not an active goal preselects the first active one", async () => {
  await openFor(page, 999999);
  const first = (await host.invoke("main", "goal_list", { status: "active" })).value[0];
  assert.equal(await page.locator("#qc-goal-name").innerText(), first.title);
});

test("the calendar grows the window downward and gives the height back", async () => {
  const id = await goal("日期目标");
  await openFor(page, id);
  const height = async () => (await qcWindow()).height;
  await until("a fitted height", async () => (await height()) !== 240);
  const fitted = await height();
  await page.click("#qc-date-btn");
  await page.locator(".cal-pop").waitFor();
  await until("the grown window", async () => (await height()) === fitted + 260);
  // While it is open, content changes leave the window alone (a click elsewhere would close
  // the calendar, so the change comes from the page itself).
  await page.evaluate(() => {
    document.getElementById("qc-status").textContent = "一行状态";
  });
  await atRest(page);
  assert.equal(await height(), fitted + 260);
  await page.click("#qc-date-btn");
  await until("the height back", async () => (await height()) === fitted);
  // The status line that came meanwhile is fitted on the next change.
  await page.click("#qc-add-todo");
  await until("a taller card", async () => (await height()) > fitted);
});

test("with twelve active goals each one can be chosen by mouse and by keyboard, and a note lands on the last", async (t) => {
  const own = await startHost();
  t.after(() => own.close());
  for (let i = 1; i <= 12; i++) {
    const r = await own.invoke("main", "goal_create", { title: `目标 ${i}`, description: null, dueDate: null, parentId: null });
    assert.ok(r.ok, JSON.stringify(r));
  }
  const qc = await own.open("quick-capture");
  // The page sees the window the host gave it, as in the real window.
  const followWindow = async () => {
    const { width, height } = (await own.windows())["quick-capture"];
    await qc.setViewportSize({ width, height });
  };
  await own.invoke("tray-menu", "quick_capture_open", { goalId: -1 });
  await qc.waitForFunction(() => document.activeElement?.id === "qc-text");
  await followWindow();
  const titles = await qc.$$eval("#qc-goal-menu .picker__item", (items) => items.map((i) => i.textContent));
  assert.equal(titles.length, 12);
  const shownName = () => qc.locator("#qc-goal-name").innerText();
  const menuOpen = () => qc.locator("#qc-goal-menu").isVisible();
  // Opening ends once the host has grown the window and the menu took its height from it.
  const menuSettled = () =>
    qc.evaluate(() => {
      const menu = document.getElementById("qc-goal-menu");
      return !menu.hidden && menu.style.maxHeight !== "";
    });

  // Where an item can be hit: its centre, when that point is inside the window and shows the item.
  const hitPoint = (title) =>
    qc.evaluate((title) => {
      const item = [...document.querySelectorAll("#qc-goal-menu .picker__item")].find((i) => i.textContent === title);
      const r = item.getBoundingClientRect();
      const x = r.left + r.width / 2;
      const y = r.top + r.height / 2;
      if (y < 0 || y >= innerHeight || x < 0 || x >= innerWidth) return { below: y >= innerHeight, y };
      const shown = document.elementFromPoint(x, y);
      return { x, y, hit: shown === item || item.contains(shown) };
    }, title);

  for (const title of titles) {
    await qc.click("#qc-goal-trigger");
    await until("the menu to open", menuSettled);
    await followWindow();
    let point;
    for (let turn = 0; turn < 40; turn++) {
      point = await hitPoint(title);
      if (point.hit) break;
      // Scroll the menu with the wheel towards the item.
      const menu = await qc.locator("#qc-goal-menu").boundingBox();
      await qc.mouse.move(menu.x + menu.width / 2, menu.y + Math.min(menu.height, 60) / 2);
      // An item cut by the menu's lower edge is down, not up.
      const step = point.below || point.y > menu.y + menu.height / 2 ? 40 : -40;
      const before = await qc.evaluate(() => document.getElementById("qc-goal-menu").scrollTop);
      await qc.mouse.wheel(0, step);
      const scrolled = await qc
        .waitForFunction((b) => document.getElementById("qc-goal-menu").scrollTop !== b, before, { timeout: 500 })
        .then(() => true, () => false);
      // Headless Chromium now and then drops a wheel event; scroll the menu by the same step.
      if (!scrolled) await qc.evaluate((dy) => (document.getElementById("qc-goal-menu").scrollTop += dy), step);
    }
    assert.ok(point.hit, `${title} can be reached with the mouse (${JSON.stringify(point)})`);
    await qc.mouse.click(point.x, point.y);
    await until(`${title} to be chosen`, async () => (await shownName()) === title);
    assert.equal(await menuOpen(), false);
    await followWindow();
  }

  for (const [k, title] of titles.entries()) {
    await qc.focus("#qc-goal-trigger");
    await qc.keyboard.press("ArrowDown");
    await until("the menu to open", menuSettled);
    await followWindow();
    await qc.keyboard.press("Home");
    for (let i = 0; i < k; i++) await qc.keyboard.press("ArrowDown");
    // The highlighted option is in sight inside the menu.
    const seen = await qc.evaluate(() => {
      const menu = document.getElementById("qc-goal-menu");
      const item = document.getElementById(menu.getAttribute("aria-activedescendant"));
      const m = menu.getBoundingClientRect();
      const r = item.getBoundingClientRect();
      return r.top >= m.top - 1 && r.bottom <= m.bottom + 1 && r.bottom <= innerHeight;
    });
    assert.ok(seen, `${title} is in sight while highlighted`);
    await qc.keyboard.press("Enter");
    await until(`${title} to be chosen`, async () => (await shownName()) === title);
    assert.equal(await menuOpen(), false);
    // Picked, the goal hands the typing to the note.
    assert.equal(await qc.evaluate(() => document.activeElement?.id), "qc-text");
  }
  // Escape in the open menu closes the menu, not the card.
  await qc.focus("#qc-goal-trigger");
  await qc.keyboard.press("ArrowDown");
  await until("the menu to open", menuOpen);
  await qc.keyboard.press("Escape");
  await until("the menu to close", async () => !(await menuOpen()));
  assert.equal((await own.windows())["quick-capture"].visible, true);

  // The last goal is chosen now; a note saved lands on it.
  const last = titles.at(-1);
  assert.equal(await shownName(), last);
  await qc.fill("#qc-text", "给最后一个目标的进展");
  await qc.click("#qc-save");
  await until("the window to hide", async () => !(await own.windows())["quick-capture"].visible);
  const goals = (await own.invoke("main", "goal_list", { status: "active" })).value;
  const lastId = goals.find((g) => g.title === last).id;
  const notes = (await own.invoke("main", "progress_list", { goalId: lastId })).value;
  assert.deepEqual(notes.map((n) => n.raw_text), ["给最后一个目标的进展"]);
  for (const g of goals.filter((g) => g.id !== lastId)) {
    assert.equal((await own.invoke("main", "progress_list", { goalId: g.id })).value.length, 0);
  }
});

test("an opening for a goal is not undone by the start-up's goal list answering later", async (t) => {
  const own = await startHost();
  t.after(() => own.close());
  const ids = [];
  for (const title of ["早的目标", "晚的目标"]) {
    const r = await own.invoke("main", "goal_create", { title, description: null, dueDate: null, parentId: null });
    assert.ok(r.ok, JSON.stringify(r));
    ids.push(r.value.id);
  }
  // The start-up's goal list answer is held until the test lets it go.
  const held = `(() => {
    const real = window.fetch.bind(window);
    window.fetch = async (url, init) => {
      const cmd = typeof init?.body === "string" ? JSON.parse(init.body).cmd : null;
      const res = await real(url, init);
      if (cmd === "goal_list" && !window.__release) await new Promise((r) => (window.__release = r));
      return res;
    };
  })()`;
  const page = await own.open("quick-capture", { init: held });
  await until("the start-up list held", () => page.evaluate(() => typeof window.__release === "function"));
  await own.invoke("tray-menu", "quick_capture_open", { goalId: ids[0] });
  await page.locator("#qc-goal-name", { hasText: "早的目标" }).waitFor();
  await page.evaluate(() => window.__release());
  await atRest(page);
  assert.equal(await page.locator("#qc-goal-name").innerText(), "早的目标");
});
