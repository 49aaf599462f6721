// One user's journey through the real desktop program under Xvfb with openbox: a goal, a quick
// capture split by the model, a pinned and docked goal, a reminder that reaches the desktop
// notification service and the inbox, a weekly report and a stopped one, login and sync into a
// second data folder, a quit from the tray menu and a restart that finds everything again.
// Stand-ins at the machine's edge only: the chat service, the sync server, the notification
// service and the panel's tray watcher. The pages are driven through the test build's page
// driver (FENNIMAR_PAGE_DRIVER); the pin drag and the tray clicks are real pointer input.
// Run inside xvfb-run and dbus-run-session (scripts/test.d/48-journey.sh does).
//   node journey_desktop.mjs <build folder>

import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, readFileSync, readdirSync } from "node:fs";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import {
  J, check, children, clickElement, closers, dockPinLeft, helper, run, runScript, setEnv, shown, sleep, sql,
  startProgram, startSession, until, unmapped, windowOf, windowsOf,
} from "./support/desktop-program.mjs";
import { startKeyring } from "./support/keyring.mjs";
import { startFakeModel } from "./support/model.mjs";
import { startFakeSync } from "./support/sync.mjs";

const build = resolve(process.argv[2] ?? "build/test");
const scratch = startSession(build, "fm-journey-");
let env;

const GOAL = "学会游泳";
const FREE_TEXT = "今天在泳池练了换气,接下来要练蹬腿,还得买一副新泳镜";
const NOTE = "今天在泳池练了换气";
const TODOS = ["练蹬腿", "买一副新泳镜"];
const KEY = "sk-journey-4321";
const PHONE = "13800138000";

// The main page is up once its head is drawn; the sync server is set in its settings (there is
// no page for that) as soon as the database exists.
async function ready(app, syncUrl) {
  await until(`${app.name}: the main page`, () => app.page("main", `await find("#main-pane .page-head"); await quiet(); return true;`), 90000);
  sql(app.db, `INSERT INTO app_config (key, value) VALUES ('sync_base_url', '${syncUrl}')
               ON CONFLICT(key) DO UPDATE SET value = excluded.value`);
  return true;
}

const sanitizerReport = (app) =>
  readFileSync(app.log, "utf8").split("\n").filter((l) => /Sanitizer|runtime error:/.test(l)).slice(0, 5);

// --- the stand-ins ---
async function startWatcher() {
  const child = helper(join(build, "tests/tray/sni_test_watcher"), [], env, "pipe");
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const next = async () => (await lines.next()).value;
  if ((await next()) !== "ready") throw new Error("the tray watcher did not start");
  let queue = Promise.resolve();
  const ask = (line) =>
    (queue = queue.then(() => {
      child.stdin.write(line + "\n");
      return next();
    }));
  return { ask };
}

async function startNotifications() {
  const child = helper(join(build, "tests/fakes/fake_notification_service"), [], env);
  const notes = [];
  const lines = createInterface({ input: child.stdout });
  const first = new Promise((r) => lines.once("line", r));
  if ((await first) !== "ready") throw new Error("the notification stand-in did not start");
  lines.on("line", (l) => notes.push(JSON.parse(l)));
  return { notes };
}


// --- the journey ---
async function journey() {
  children.push(spawn("openbox", [], { stdio: "ignore" }));
  await until("the window manager", () => /window id/.test(run("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"])));

  const keyring = await startKeyring();
  closers.push(() => keyring.close());
  env = { ...process.env, ...keyring.env, NO_AT_BRIDGE: "1" };
  setEnv(env);
  const watcher = await startWatcher();
  const notifications = await startNotifications();
  const model = await startFakeModel();
  closers.push(() => model.close());
  const syncServer = await startFakeSync();
  closers.push(() => syncServer.close());
  const modelUrl = model.url;
  const syncUrl = syncServer.url;

  const first = join(scratch, "first");
  const second = join(scratch, "second");
  mkdirSync(first);
  mkdirSync(second);
  let a = startProgram(first, "first");
  await check("the program starts on the first data folder and its tray icon registers", async () => {
    await ready(a, syncUrl);
    return (await watcher.ask("item 1")) !== "none";
  });

  // 1. A goal due in three days, through the main page's sheet and date picker.
  const due = new Date(Date.now() + 3 * 86400000);
  const dueText = `${due.getFullYear()}-${String(due.getMonth() + 1).padStart(2, "0")}-${String(due.getDate()).padStart(2, "0")}`;
  let goalId;
  await check("a goal is created through the main page", async () => {
    goalId = await a.page("main", `
      await click("#btn-new-goal");
      await fill("#gf-title", ${J(GOAL)});
      await fill("#gf-desc", "每周去三次泳池");
      await click("#gf-due-btn");
      const day = '.cal-pop__day[data-date="${dueText}"]';
      for (let i = 0; i < 2 && !$(day); i++) await click("[data-cal-next]");
      await click(day);
      await toastAfter("目标已创建", () => click("#gf-save"));
      await find(".dv-title", ${J(GOAL)});
      return Number($(".dv").dataset.goalId);`);
    return sql(a.db, `SELECT title || '|' || due_date FROM goal WHERE id = ${goalId}`).startsWith(`${GOAL}|${dueText}`);
  });

  // 2. A provider through the settings page, then quick capture from the tray menu.
  await check("a model provider is added in the settings page; its key is in the keyring, not in the data folder", async () => {
    await a.page("main", `
      await view("settings");
      await click("#btn-add-provider");
      await find("#pf-overlay .sheet__title", "添加模型");
      await fill("#pf-type", "openai_compatible");
      await fill("#pf-name", "本地模型");
      await fill("#pf-key", ${J(KEY)});
      await fill("#pf-url", ${J(`${modelUrl}/v1`)});
      await fill("#pf-model", "fake-model");
      await toastAfter("模型已添加", () => click("#pf-save"));
      await find(".provider-row .pill--default");`);
    const entry = sql(a.db, "SELECT api_key_ref FROM provider_config");
    const kept = execFileSync("secret-tool", ["lookup", "service", "Fennimar", "account", entry], { env, encoding: "utf8" });
    const folder = join(first, "Fennimar");
    return kept === KEY && readdirSync(folder).every((f) => !readFileSync(join(folder, f)).includes(KEY));
  });

  await check("the tray menu's goal row opens quick capture for the goal", async () => {
    await watcher.ask("click ContextMenu 1200 780");
    await clickElement(a, "tray-menu", "Fennimar 菜单", `[data-goal="${goalId}"]`);
    await until("quick capture", () => shown(a, "快速记录进展"));
    return a.page("quick-capture", `
      await until("the text field's focus", () => document.activeElement?.id === "qc-text");
      return $("#qc-goal-name").textContent === ${J(GOAL)};`);
  });

  await check("the model splits the free text into a note and to-dos, asked with the stored key", async () => {
    await model.script([{ chat: "```json\n" + J({ progress: NOTE, todos: TODOS }) + "\n```" }]);
    const rows = await a.page("quick-capture", `
      await fill("#qc-text", ${J(FREE_TEXT)});
      await click("#qc-parse");
      await until("the split", () => $("#qc-text").value === ${J(NOTE)});
      return [...document.querySelectorAll(".todo-input-row input")].map((e) => e.value);`);
    const asked = (await model.requests()).at(-1);
    const auth = asked.headers.find(([k]) => k.toLowerCase() === "authorization")?.[1];
    return J(rows) === J(TODOS) && auth === `Bearer ${KEY}` && JSON.parse(asked.body).messages[1].content.includes(FREE_TEXT);
  });

  await check("saving stores the note and the to-dos and hides the card", async () => {
    await a.page("quick-capture", `await click("#qc-save");`);
    await until("quick capture to hide", () => unmapped(a, "快速记录进展"));
    const notes = sql(a.db, `SELECT raw_text || '|' || source FROM progress_entry WHERE goal_id = ${goalId}`);
    const todos = sql(a.db, `SELECT text FROM todo WHERE goal_id = ${goalId} ORDER BY id`);
    return notes === `${NOTE}|quick_capture` && todos === TODOS.join("\n");
  });

  // 3. The pin card from the tray menu, the goal picked in it, docked with a real drag.
  await check("the pin card shows from the tray menu and pins the goal", async () => {
    await watcher.ask("click ContextMenu 1200 780");
    await clickElement(a, "tray-menu", "Fennimar 菜单", '[data-act="pin"]');
    await until("the pin card", () => shown(a, "Fennimar Pin"));
    await a.page("pin", `
      await click('[data-act="select"]');
      await click('[data-pick="${goalId}"]');
      await click("[data-done]");
      await find('.pin-goal[data-goal="${goalId}"] .pin-goal__title', ${J(GOAL)});`);
    return a.setting("pin_goals") === String(goalId);
  });

  await check("a pointer drag by the header to the left edge docks the card as a strip", async () => {
    await dockPinLeft(a);
    return a.page("pin", `return !!(await find(".pin-dock-goal"));`);
  });

  // 4. The reminder scan the settings page starts by hand.
  await check("a reminder scan from the settings page reaches the desktop notification service", async () => {
    await a.page("main", `
      await view("settings");
      await toastAfter("扫描完成,已生成提醒(见收件箱)", () => click("#btn-run-scan"));`);
    const note = await until("the notification", () => notifications.notes.find((n) => n.body.includes(GOAL)));
    return note.app === "Fennimar";
  });

  await check("the reminder is in the main page's inbox with its badge", () =>
    a.page("main", `
      await view("inbox");
      await find(".card.mt-3 .inbox-item__title", ${J(GOAL)});
      return $("[data-reminder-badge]").textContent === "1";`));

  // 5. Reports. The note's background summary takes its reply first.
  const sse = (content) => `data: ${J({ choices: [{ delta: { content } }] })}\n\n`;
  await check("a weekly report streams into the report page", async () => {
    await until("the goal's summary", () => sql(a.db, `SELECT ai_summary_status FROM goal WHERE id = ${goalId}`) === "done");
    await model.script([{
      headers: { "Content-Type": "text/event-stream" },
      pieces: [
        { delay_ms: 0, data: sse(`## 本周进展\n\n- **${GOAL}**:`) },
        { delay_ms: 50, data: sse("练了换气") + "data: [DONE]\n\n" },
      ],
    }]);
    const text = await a.page("main", `
      await view("report");
      await find("#report-chips .report-chip", ${J(GOAL)});
      await click("[data-gen]");
      await find("#report-md h2", "本周进展");
      await find("[data-gen]", "重新生成");
      return $("#report-md").textContent;`);
    return text.includes(`${GOAL}:练了换气`);
  });

  await check("a second, long report is scrolled while it streams and stopped with a real click in the compact head", async () => {
    const lines = Array.from({ length: 150 }, (_, i) => `- 第 ${i + 1} 条:练了换气`).join("\n");
    await model.script([{
      headers: { "Content-Type": "text/event-stream" },
      pieces: [
        { delay_ms: 0, data: sse(`第二份报告的开头\n\n${lines}\n`) },
        { delay_ms: 60000, data: sse("不会出现") + "data: [DONE]\n\n" },
      ],
    }]);
    const [x, y] = await a.page("main", `
      await click("[data-gen]");
      await find("#report-md li", "第 150 条");
      $("#main-pane").scrollTop = $("#main-pane").scrollHeight;
      await find("#report-head.is-compact");
      await pause(700);
      const head = $("#report-head").getBoundingClientRect();
      const pane = $("#main-pane").getBoundingClientRect();
      const b = (await find("[data-gen].report-gen--stop", "停止")).getBoundingClientRect();
      if (head.top !== pane.top || Math.round(b.top - head.top) !== 6) throw new Error("head at " + (head.top - pane.top) + ", button at " + (b.top - head.top));
      return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)];`);
    const win = await until("the main window", () => windowsOf(a.pid).find((w) => w.state === "IsViewable" && w.w > 600));
    run("xdotool", ["mousemove", String(win.x + x), String(win.y + y), "click", "1"]);
    const after = await a.page("main", `
      await find("[data-gen]", "重新生成");
      return { text: $("#report-md").textContent, cursor: !!$("#report-md .report-cursor"), compact: !!$("#report-head.is-compact") };`);
    return after.text.includes("第二份报告的开头") && !after.text.includes("不会出现") && !after.cursor && after.compact;
  });

  // 6. Login and sync here, then the same account in a second data folder.
  const loginAndSync = (app) =>
    app.page("main", `
      await click("#auth-entry");
      await find(".auth-card__title", "登录 Fennimar");
      await fill("#af-phone", "${PHONE}");
      await toastAfter("验证码已发送", () => click("#af-send"));
      await fill("#af-code", "246810");
      await toastAfter("登录成功", () => click("#af-submit"));
      await find("#auth-entry-label", "138****8000");
      await click("#auth-entry");
      await toastAfter("同步完成", () => click("[data-user-sync]"));
      return true;`);
  await check("login on the account page and a sync push the goal, its note and its to-dos", async () => {
    await loginAndSync(a);
    const records = (await syncServer.requests())
      .filter((r) => r.path === "/sync/push")
      .flatMap((r) => JSON.parse(r.body).records.map((rec) => J(rec.payload ?? {})));
    return [GOAL, NOTE, ...TODOS].every((t) => records.some((p) => p.includes(J(t))));
  });

  // 7. Quit from the tray menu; the second data folder runs on its own meanwhile.
  const quitFromTray = async (app) => {
    await watcher.ask("click ContextMenu 1200 780");
    await clickElement(app, "tray-menu", "Fennimar 菜单", '[data-act="quit"]');
    const end = await Promise.race([app.exited, sleep(30000).then(() => ({ code: "still running" }))]);
    const report = sanitizerReport(app);
    if (end.code !== 0 || report.length) throw new Error(`ended with ${J(end)} ${report.join(" / ")}`);
    return true;
  };
  await check("the tray menu's quit item ends the program with status 0 and no sanitizer report", () => quitFromTray(a));

  const b = startProgram(second, "second");
  await check("a second data folder logs in to the same account and syncs", async () => {
    await ready(b, syncUrl);
    if ((await watcher.ask("item 2")) === "none") throw new Error("its tray icon did not register");
    return loginAndSync(b);
  });
  await check("the goal, its note and its to-dos are in the second folder's database", () => {
    const id = sql(b.db, `SELECT id FROM goal WHERE title = '${GOAL}' AND deleted_at IS NULL`);
    return (
      id !== "" &&
      sql(b.db, `SELECT raw_text FROM progress_entry WHERE goal_id = ${id}`) === NOTE &&
      sql(b.db, `SELECT text FROM todo WHERE goal_id = ${id} ORDER BY text`) === [...TODOS].sort().join("\n")
    );
  });
  await check("the second one quits from its tray menu too", () => quitFromTray(b));

  a = startProgram(first, "first-again");
  await check("started again on the first folder, it shows the goal with its note and to-dos", async () => {
    await ready(a, syncUrl);
    if ((await watcher.ask("item 3")) === "none") throw new Error("its tray icon did not register");
    return a.page("main", `
      await click(".goal-card", ${J(GOAL)});
      await find(".dv-entry .raw", ${J(NOTE)});
      for (const t of ${J(TODOS)}) await find(".dv", t);
      return true;`);
  });
  await check("the pin card is back, docked, with the goal", async () => {
    await until("the pin card", () => shown(a, "Fennimar Pin"));
    await until("the strip at the left edge", () => windowOf(a, "Fennimar Pin")?.x === -18);
    return a.setting("pin_mode") === "docked_left" && a.page("pin", `return !!(await find(".pin-dock-goal"));`);
  });
  await check("the inbox still holds the reminder and the account is still logged in", () =>
    a.page("main", `
      await find("#auth-entry-label", "138****8000");
      await view("inbox");
      await find(".card.mt-3 .inbox-item__title", ${J(GOAL)});
      return true;`));
}


await runScript("the journey's set-up", journey);
