// Every action that writes runs once per intent: a second click, Return or Ctrl+Return while the
// first call is still on its way writes nothing more. The pages' writing commands are slowed on
// their way out (support/quick-hands.mjs), so the second input always lands during the first call.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startHost } from "./support/host.mjs";
import { startModelHost } from "./support/model.mjs";
import { sentCount, slowWrites, twice } from "./support/quick-hands.mjs";
import { startSyncHost } from "./support/sync.mjs";
import { until } from "./support/wait.mjs";

const WRITES = [
  "goal_create", "goal_update_meta", "progress_create", "progress_update_text", "todo_create",
  "todo_create_batch", "reminder_settings_set", "provider_create", "provider_update",
  "auth_login_sms", "auth_register",
];

let host;
let main;
let qc;
before(async () => {
  host = await startHost();
  main = await host.open("main", { init: slowWrites(WRITES) });
  await main.emulateMedia({ reducedMotion: "reduce" });
  await main.locator("#splash").waitFor({ state: "detached" });
  qc = await host.open("quick-capture", { init: slowWrites(WRITES) });
});
after(() => host?.close());

const call = async (cmd, args) => {
  const r = await host.invoke("main", cmd, args);
  assert.ok(r.ok, `${cmd}: ${JSON.stringify(r)}`);
  return r.value;
};
const makeGoal = (title, parentId = null) => call("goal_create", { title, description: null, dueDate: null, parentId });
const goalsTitled = async (title) => (await call("goal_list", { status: null })).filter((g) => g.title === title);
let serial = 0;
const unique = (what) => `${what} ${++serial}`;

async function openGoal(page, id) {
  await page.evaluate((goalId) => import("/main/page.js").then((m) => m.navigate({ kind: "detail", goalId })), id);
  await page.locator(`.dv[data-goal-id="${id}"] #entry-text`).waitFor();
}
async function sheetGone(page) {
  await page.locator("#modal-root .overlay").waitFor({ state: "detached" });
}

// Each row: how the action is prepared, which input sends it, and what it wrote. `prepare`
// answers a context for `wrote`; `done` waits until the first call has finished.
const mainActions = [
  {
    name: "goal create",
    target: "#gf-save",
    async prepare() {
      const title = unique("新目标");
      await main.evaluate(() => import("/main/page.js").then((m) => m.navigate({ kind: "list" })));
      await main.click("#btn-new-goal");
      await main.fill("#gf-title", title);
      return { title };
    },
    done: () => sheetGone(main),
    wrote: async ({ title }) => (await goalsTitled(title)).length,
    cmd: "goal_create",
  },
  {
    name: "goal edit",
    target: "#gf-save",
    async prepare() {
      const goal = await makeGoal(unique("旧标题"));
      await openGoal(main, goal.id);
      await main.click("#btn-edit-goal");
      const title = unique("改过的标题");
      await main.fill("#gf-title", title);
      return { title };
    },
    done: () => sheetGone(main),
    wrote: async ({ title }) => (await goalsTitled(title)).length,
    cmd: "goal_update_meta",
  },
  {
    name: "sub-goal create",
    target: "#gf-save",
    async prepare() {
      const parent = await makeGoal(unique("父目标"));
      await openGoal(main, parent.id);
      await main.click("#btn-add-subgoal");
      const title = unique("子目标");
      await main.fill("#gf-title", title);
      return { title, parent: parent.id };
    },
    done: () => sheetGone(main),
    wrote: async ({ title, parent }) => (await call("goal_subgoals", { parentId: parent })).filter((g) => g.title === title).length,
    cmd: "goal_create",
  },
  {
    name: "progress save",
    target: "#btn-save-entry",
    keys: "#entry-text",
    async prepare() {
      const goal = await makeGoal(unique("写进展"));
      await openGoal(main, goal.id);
      await main.fill("#entry-text", "今天读了二十页");
      return { goalId: goal.id };
    },
    done: () => main.waitForFunction(() => document.querySelector("#entry-text")?.value === ""),
    wrote: async ({ goalId }) => (await call("progress_list", { goalId })).length,
    cmd: "progress_create",
  },
  {
    name: "to-do add",
    target: "#btn-save-entry",
    keys: "#entry-text",
    async prepare() {
      const goal = await makeGoal(unique("加待办"));
      await openGoal(main, goal.id);
      await main.click("#btn-add-todo");
      await main.keyboard.type("买一本字典");
      return { goalId: goal.id };
    },
    done: () => main.locator("#todo-inputs .todo-input-row").waitFor({ state: "detached" }),
    wrote: async ({ goalId }) => (await call("todo_list", { goalId })).length,
    cmd: "todo_create_batch",
  },
  {
    name: "progress edit",
    target: ".dv-iconbtn--save",
    keys: ".dv-edit__ta",
    async prepare() {
      const goal = await makeGoal(unique("改进展"));
      const entry = await call("progress_create", { goalId: goal.id, rawText: "原来的话", source: "main_window", entryDate: null });
      await openGoal(main, goal.id);
      await main.click(`[data-edit-entry="${entry.id}"]`);
      await main.fill(".dv-edit__ta", "改过的话");
      return { goalId: goal.id };
    },
    done: () => main.locator(".dv-entry--editing").waitFor({ state: "detached" }),
    wrote: async ({ goalId }) => (await call("progress_list", { goalId })).filter((e) => e.raw_text === "改过的话").length,
    cmd: "progress_update_text",
  },
  {
    name: "reminder settings",
    target: "#rm-save",
    async prepare() {
      await main.click('.sidebar .src-item[data-view="settings"]');
      await main.click("#btn-reminder-detail");
      await main.locator("#rm-save").waitFor();
      return {};
    },
    done: () => sheetGone(main),
    cmd: "reminder_settings_set", // one row whatever is sent: the count of calls tells
  },
];

// The inputs of one hurried intent: two clicks, two Returns on the focused button, two
// Ctrl+Returns in the text where the action has that key.
const inputsOf = (a) => [["click", a.target], ["Enter", a.target], ...(a.keys ? [["Control+Enter", a.keys]] : [])];

for (const action of mainActions) {
  for (const [how, selector] of inputsOf(action)) {
    test(`${action.name}: ${how} twice writes once`, async () => {
      const ctx = await action.prepare();
      const before = await sentCount(main, action.cmd);
      await twice(main, how, selector);
      await action.done();
      assert.equal((await sentCount(main, action.cmd)) - before, 1, "one call sent");
      if (action.wrote) assert.equal(await action.wrote(ctx), 1, "one row written");
    });
  }
}

test("quick-capture save: a double click or Ctrl+Return stores the note once", async () => {
  const goal = await makeGoal(unique("快速记录"));
  for (const [how, selector] of [["click", "#qc-save"], ["Control+Enter", "#qc-text"]]) {
    await host.invoke("tray-menu", "quick_capture_open", { goalId: goal.id });
    await until("quick capture shown", async () => (await host.windows())["quick-capture"].visible);
    await qc.locator("#qc-goal-name", { hasText: goal.title }).waitFor();
    const before = (await call("progress_list", { goalId: goal.id })).length;
    const sent = await sentCount(qc, "progress_create");
    await qc.fill("#qc-text", `${how} 记一笔`);
    await twice(qc, how, selector);
    await until("the card to hide", async () => !(await host.windows())["quick-capture"].visible);
    assert.equal((await sentCount(qc, "progress_create")) - sent, 1, how);
    assert.equal((await call("progress_list", { goalId: goal.id })).length - before, 1, how);
  }
});

test("a sheet on its way out takes no input: Return on its save button then does nothing", async () => {
  await main.evaluate(() => import("/main/page.js").then((m) => m.navigate({ kind: "list" })));
  await main.emulateMedia({ reducedMotion: "no-preference" }); // the sheet animates out
  try {
    const title = unique("关闭中");
    await main.click("#btn-new-goal");
    await main.fill("#gf-title", title);
    await main.focus("#gf-save");
    await main.evaluate(() => {
      window.__closing = new Promise((resolve) => {
        const seen = new MutationObserver(() => {
          if (!document.querySelector("#goal-overlay[data-closing]")) return;
          seen.disconnect();
          resolve();
        });
        seen.observe(document.getElementById("modal-root"), { subtree: true, attributes: true });
      });
    });
    await main.keyboard.press("Enter");
    await main.evaluate(() => window.__closing);
    await main.evaluate(() => document.addEventListener("keydown", () => {
      window.__closingAtKey = !!document.querySelector("#goal-overlay");
    }, { once: true, capture: true }));
    await main.keyboard.press("Enter");
    assert.equal(await main.evaluate(() => window.__closingAtKey), true, "the second Return came while the sheet was closing");
    await sheetGone(main);
    assert.equal((await goalsTitled(title)).length, 1);
  } finally {
    await main.emulateMedia({ reducedMotion: "reduce" });
  }
});

test("provider create and update: a double click or Return sends one call", async (t) => {
  const { model, host: h } = await startModelHost(t);
  const page = await h.open("main", { init: slowWrites(WRITES) });
  await page.emulateMedia({ reducedMotion: "reduce" });
  await page.click('.sidebar .src-item[data-view="settings"]');
  await page.locator("#btn-add-provider").waitFor();
  const providers = async () => (await h.invoke("main", "provider_list")).value;
  for (const how of ["click", "Enter"]) {
    await page.click("#btn-add-provider");
    await page.fill("#pf-name", `模型 ${how}`);
    await page.fill("#pf-key", "sk-e2e-0000");
    await page.fill("#pf-url", `${model.url}/v1/`);
    await twice(page, how, "#pf-save");
    await sheetGone(page);
    assert.equal((await providers()).filter((p) => p.name === `模型 ${how}`).length, 1, how);
  }
  assert.equal(await sentCount(page, "provider_create"), 2);
  for (const how of ["click", "Enter"]) {
    await page.locator("[data-prov-edit]").first().click();
    await page.fill("#pf-name", `改名 ${how}`);
    const before = await sentCount(page, "provider_update");
    await twice(page, how, "#pf-save");
    await sheetGone(page);
    assert.equal((await sentCount(page, "provider_update")) - before, 1, how);
  }
  assert.equal((await providers()).length, 2);
});

test("login and register: a double click or Return sends one request", async (t) => {
  const { sync, host: h } = await startSyncHost(t);
  const page = await h.open("main", { init: slowWrites(WRITES) });
  await page.emulateMedia({ reducedMotion: "reduce" });
  const requests = async (re) => (await sync.requests()).filter((r) => re.test(r.path)).length;

  for (const [how, selector] of [["click", "#af-submit"], ["Enter", "#af-code"]]) {
    await page.locator("#auth-entry-label", { hasText: "登录后可跨端同步" }).waitFor();
    await page.click("#auth-entry");
    await page.fill("#af-phone", "13800138000");
    await page.fill("#af-code", "246810");
    const before = await requests(/^\/auth\/login$/);
    await twice(page, how, selector);
    await page.locator("#auth-entry-label", { hasText: "138****8000" }).waitFor();
    await sheetGone(page);
    assert.equal((await requests(/^\/auth\/login$/)) - before, 1, how);
    assert.deepEqual(await h.invoke("main", "auth_logout"), { ok: true, value: null });
  }

  for (const [how, selector] of [["click", "#af-submit"], ["Enter", "#af-pwd2"]]) {
    await page.locator("#auth-entry-label", { hasText: "登录后可跨端同步" }).waitFor();
    await page.click("#auth-entry");
    await page.click("#af-to-register");
    await page.fill("#af-phone", how === "click" ? "13900139000" : "13700137000");
    await page.fill("#af-code", "246810");
    await page.fill("#af-pwd", "12345678");
    await page.fill("#af-pwd2", "12345678");
    const sent = await sentCount(page, "auth_register");
    const [logins, passwords] = [await requests(/^\/auth\/login$/), await requests(/^\/auth\/password\/set$/)];
    await twice(page, how, selector);
    // Whatever the server answers, the submit comes back once the one call has ended.
    await until("the call to end", async () => (await sentCount(page, "auth_register")) > sent &&
      (await page.evaluate(() => !document.querySelector("#af-submit")?.disabled)));
    assert.equal((await sentCount(page, "auth_register")) - sent, 1, how);
    // A registration is a login by code, then the password set.
    assert.equal((await requests(/^\/auth\/login$/)) - logins, 1, how);
    assert.equal((await requests(/^\/auth\/password\/set$/)) - passwords, 1, how);
    await page.keyboard.press("Escape");
    await sheetGone(page);
    if ((await h.invoke("main", "auth_state")).value) await h.invoke("main", "auth_logout");
  }
});
