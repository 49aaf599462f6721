// The quick-capture card on the headless host: it saves a note and to-dos for the chosen goal,
// shows a failed command's text, and a save that failed half-way is retried without storing
// anything twice.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startHost } from "./support/host.mjs";
import { until } from "./support/wait.mjs";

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
  await new Promise((r) => setTimeout(r, 150));
  assert.equal(await height(), fitted + 260);
  await page.click("#qc-date-btn");
  await until("the height back", async () => (await height()) === fitted);
  // The status line that came meanwhile is fitted on the next change.
  await page.click("#qc-add-todo");
  await until("a taller card", async () => (await height()) > fitted);
});
