// The main window on the headless host: goals, sub-goals, statuses, progress and to-dos through
// the real page against the real native side.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startHost } from "./support/host.mjs";
import { atRest } from "./support/wait.mjs";

let host;
before(async () => (host = await startHost()));
after(() => host?.close());

// The main page without its splash (reduced motion skips it), with every dialog recorded.
async function openMain() {
  const page = await host.context.newPage();
  page.dialogs = [];
  page.on("dialog", (d) => {
    page.dialogs.push(d.message());
    d.dismiss().catch(() => {});
  });
  page.on("pageerror", (err) => console.error(`[main] ${err}`));
  await page.emulateMedia({ reducedMotion: "reduce" });
  await page.goto(host.pageUrl("main"));
  await page.waitForSelector("#main-pane .page-head");
  return page;
}

const pad2 = (n) => String(n).padStart(2, "0");
const dateText = (d) => `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
const text = (page, sel) => page.locator(sel).first().innerText();
const count = (page, filter) => text(page, `[data-count="${filter}"]`);

async function toastSays(page, words) {
  await page.locator(".toast__text", { hasText: words }).first().waitFor();
}

async function createGoalInSheet(page, title, description = "") {
  await page.fill("#gf-title", title);
  if (description) await page.fill("#gf-desc", description);
  await page.click("#gf-save");
  await page.waitForSelector("#goal-overlay", { state: "detached" });
  await page.locator(".dv-title", { hasText: title }).waitFor();
}

// The status menu of the goal on screen.
async function pickStatus(page, status) {
  await page.click("#status-trigger");
  await page.click(`.status-menu__item[data-status="${status}"]`);
}

async function saveNote(page, note, date = null) {
  await page.fill("#entry-text", note);
  if (date) {
    await page.click("#entry-date-btn");
    const wanted = dateText(date);
    // Step back month by month until the day is in the grid.
    while (!(await page.locator(`.cal-pop__day[data-date="${wanted}"]`).count())) await page.click("[data-cal-prev]");
    await page.click(`.cal-pop__day[data-date="${wanted}"]`);
  }
  await page.click("#btn-save-entry");
  await page.locator(".dv-entry .raw", { hasText: note }).waitFor();
}

test("goals, sub-goals, status changes, notes and to-dos, with the list's statistics", async () => {
  const page = await openMain();
  assert.equal(await text(page, "#main-pane h1"), "全部");

  await page.click("#btn-new-goal");
  assert.equal(await text(page, ".sheet__title"), "新建目标");
  await createGoalInSheet(page, "学习日语", "每天背 30 个单词");
  await toastSays(page, "目标已创建");
  assert.equal(await count(page, "all"), "1");
  assert.equal(await count(page, "active"), "1");
  const goalId = Number(await page.getAttribute(".dv", "data-goal-id"));

  await page.click("#btn-add-subgoal");
  assert.equal(await text(page, ".sheet__title"), "新建子目标");
  await createGoalInSheet(page, "N3 语法");
  await toastSays(page, "子目标已创建");
  assert.equal(await text(page, ".dv-subpill--active"), "N3 语法");
  assert.equal(await count(page, "all"), "1", "sub-goals are not counted");
  await page.click("#back-to-list");
  await page.locator(".dv-title", { hasText: "学习日语" }).waitFor();

  // Allowed moves, each followed by the redraw of the detail and the sidebar.
  await pickStatus(page, "paused");
  await toastSays(page, "状态已更新");
  await page.locator("#status-trigger", { hasText: "挂起" }).waitFor();
  assert.equal(await count(page, "paused"), "1");
  assert.equal(await count(page, "active"), "0");
  const menu = await page.$$eval(".status-menu__item", (els) => els.map((e) => e.dataset.status));
  assert.deepEqual(menu, ["active", "completed", "archived"]);
  await pickStatus(page, "active");
  await page.locator("#status-trigger", { hasText: "进行中" }).waitFor();

  // Another window archives the goal while this view still offers the active goal's moves:
  // the refused move shows the native side's own message.
  await page.evaluate(() => import("/main/page.js").then((m) => (m.state.pendingOwnEdits += 1)));
  assert.equal((await host.invoke("pin", "goal_set_status", { id: goalId, status: "archived" })).ok, true);
  await page.waitForFunction(() => document.querySelector('[data-count="archived"]').textContent === "1");
  await pickStatus(page, "paused");
  await toastSays(page, "不允许从「已归档」迁移到「挂起」");
  assert.equal(await page.locator(".toast", { hasText: "不允许" }).locator(".toast__icon--brand").count(), 0);
  await host.emit("data-changed");
  await page.locator("#status-trigger", { hasText: "已归档" }).waitFor();
  assert.deepEqual(await page.$$eval(".status-menu__item", (els) => els.map((e) => e.dataset.status)), ["active"]);
  await pickStatus(page, "active");
  await page.locator("#status-trigger", { hasText: "进行中" }).waitFor();

  // A note for today and one back-dated by ten days. Days off screen skip their rendering
  // (content-visibility), where innerText reads empty: their text is read instead.
  await saveNote(page, "今天背完了第一课");
  await toastSays(page, "进展已保存");
  const today = new Date();
  const todayEntry = page.locator(".dv-day", { hasText: "今天背完了第一课" });
  assert.equal(await todayEntry.locator(".dv-day__date").textContent(), `${pad2(today.getMonth() + 1)}-${pad2(today.getDate())}`);
  assert.match(await page.locator(".dv-week__label").first().innerText(), /^本周 · \d{4} 第 \d+ 周$/);
  const past = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 10);
  await saveNote(page, "十天前的复习", past);
  assert.equal(await page.locator("#entry-date-btn").innerText(), "今天", "the dock's date returns to today");
  const pastDay = page.locator(".dv-day", { hasText: "十天前的复习" });
  assert.equal(await pastDay.locator(".dv-day__date").textContent(), `${pad2(past.getMonth() + 1)}-${pad2(past.getDate())}`);
  assert.equal(await pastDay.locator(".dv-entry__time").textContent(), "12:00");
  const notes = await page.$$eval(".dv-entry .raw", (els) => els.map((e) => e.textContent));
  assert.deepEqual(notes, ["今天背完了第一课", "十天前的复习"]);

  // To-dos: added from the dock, ticked and deleted in the card.
  await page.click("#btn-add-todo");
  await page.locator(".todo-input-row input").last().fill("买一本语法书");
  await page.click("#btn-add-todo");
  await page.locator(".todo-input-row input").last().fill("约老师");
  await page.click("#btn-add-todo");
  await page.locator(".todo-input-row input").last().fill("复习五十音");
  await page.click("#btn-save-entry");
  await toastSays(page, "待办已保存");
  await page.locator(".todo-item", { hasText: "复习五十音" }).waitFor();
  assert.equal(await page.locator(".todo-input-row").count(), 0, "saved rows leave the dock");
  assert.equal(await text(page, ".dv-todos__count"), "3 未完成");
  await page.locator(".todo-item", { hasText: "约老师" }).locator("[data-todo-check]").click();
  assert.equal(await text(page, ".dv-todos__count"), "2 未完成");
  await page.locator(".todo-item", { hasText: "买一本语法书" }).locator("[data-todo-del]").click();
  await page.click("[data-pop-ok]");
  await toastSays(page, "待办已删除");
  assert.equal(await page.locator(".todo-item").count(), 2);

  // Stored as shown: a fresh render from the native side agrees.
  await page.click('[data-filter="all"]');
  await page.click(`[data-goal="${goalId}"] .goal-card__title`);
  await page.locator(".todo-item").first().waitFor();
  const todos = await page.$$eval(".todo-item", (els) =>
    els.map((e) => [e.querySelector(".todo-item__text").textContent, e.classList.contains("todo-item--done")]),
  );
  assert.deepEqual(todos, [["复习五十音", false], ["约老师", true]]);

  // The list's statistics follow.
  await page.click('[data-filter="all"]');
  const card = page.locator(`[data-goal="${goalId}"]`);
  await card.waitFor();
  assert.match(await card.locator(".goal-card__meta").innerText(), /2 条进展/);
  assert.equal(await card.locator(".goal-card__excerpt").innerText(), "今天背完了第一课");
  assert.match(await card.locator(".subgoal-row").innerText(), /N3 语法\s*0 条进展/);
  assert.match(await text(page, ".list-week"), / · 1 个目标$/);
  await page.click('[data-filter="paused"]');
  await page.locator(".empty", { hasText: "没有「挂起」的目标" }).waitFor();
  await page.close();
});

test("markup in titles, notes and to-dos is shown literally and never runs", async () => {
  const evil = `<img src=x onerror=alert(1)> "q" & 'a'`;
  const page = await openMain();
  await page.click("#btn-new-goal");
  await page.fill("#gf-desc", evil);
  await createGoalInSheet(page, evil);
  await page.click("#btn-add-subgoal");
  await createGoalInSheet(page, evil + " 子");
  await page.click("#back-to-list");
  await page.waitForFunction(() => document.querySelector(".dv-subrow") && !document.querySelector(".dv-subpill--active"));
  await page.fill("#entry-text", evil);
  await page.click("#btn-add-todo");
  await page.locator(".todo-input-row input").fill(evil);
  await page.click("#btn-save-entry");
  await page.locator(".todo-item").waitFor();
  await page.locator(".dv-entry").waitFor();

  assert.equal(await text(page, ".dv-title"), evil);
  assert.equal(await page.locator(".dv-desc").textContent(), evil);
  assert.equal(await page.locator(".dv-entry .raw").textContent(), evil);
  assert.equal(await page.locator(".todo-item__text").textContent(), evil);
  assert.equal(await page.locator(".dv-subpill:not(.dv-subpill--add)").innerText(), evil + " 子");

  await page.click("#btn-edit-goal");
  assert.equal(await page.inputValue("#gf-title"), evil);
  assert.equal(await page.inputValue("#gf-desc"), evil);
  await page.click("#gf-cancel");

  await page.click('[data-filter="all"]');
  const card = page.locator(".goal-card").first();
  await card.waitFor();
  assert.equal(await card.locator(".goal-card__title").textContent(), evil);
  assert.equal(await card.locator(".goal-card__desc").textContent(), evil);
  assert.equal(await card.locator(".goal-card__excerpt").textContent(), evil);
  assert.equal(await card.locator(".subgoal-row__title").textContent(), evil + " 子");

  assert.equal(await page.locator("#main-pane img, #toast-stack img, #modal-root img").count(), 0);
  await atRest(page);
  assert.deepEqual(page.dialogs, []);
  await page.close();
});

test("what is typed survives a redraw of the same goal", async () => {
  const created = await host.invoke("main", "goal_create", { title: "写小说", description: null, dueDate: null, parentId: null });
  const goalId = created.value.id;
  const entry = await host.invoke("main", "progress_create", { goalId, rawText: "第一章初稿", source: "main_window", entryDate: null });
  const page = await openMain();
  await page.click(`[data-goal="${goalId}"] .goal-card__title`);
  await page.locator(".dv-entry").waitFor();

  await page.fill("#entry-text", "还没写完的一段话");
  await page.click("#btn-add-todo");
  await page.locator(".todo-input-row input").fill("列提纲");
  await page.hover(".dv-entry");
  await page.click(`[data-edit-entry="${entry.value.id}"]`);
  await page.fill(`#edit-text-${entry.value.id}`, "第一章初稿,改到一半");
  await page.focus("#entry-text");

  // A change from elsewhere (as a summary or a sync would bring) redraws the view.
  await host.invoke("pin", "goal_update_meta", { id: goalId, title: "写一部小说", description: null, dueDate: null });
  await page.locator(".dv-title", { hasText: "写一部小说" }).waitFor();
  // Each redraw asks for the sidebar first.
  const redrawn = page.waitForRequest((r) => r.url().includes("/__fm/invoke") && r.postDataJSON().cmd === "sidebar_state");
  await host.emit("data-changed");
  await redrawn;
  await atRest(page);

  assert.equal(await page.inputValue("#entry-text"), "还没写完的一段话");
  assert.equal(await page.inputValue(".todo-input-row input"), "列提纲");
  assert.equal(await page.inputValue(`#edit-text-${entry.value.id}`), "第一章初稿,改到一半");
  assert.equal(await page.evaluate(() => document.activeElement?.id), "entry-text");

  // A batch that fails keeps its rows through the redraw of the note saved before it; saving
  // again stores the to-do once and the note not a second time.
  await page.route("**/__fm/invoke", async (route) => {
    const body = route.request().postDataJSON();
    if (body.cmd !== "todo_create_batch") return route.continue();
    return route.fulfill({ contentType: "application/json", body: JSON.stringify({ ok: false, error: "数据库错误: disk I/O error" }) });
  });
  await page.click("#btn-save-entry");
  await toastSays(page, "数据库错误: disk I/O error");
  await page.locator(".dv-entry .raw", { hasText: "还没写完的一段话" }).waitFor();
  await atRest(page);
  assert.equal(await page.inputValue("#entry-text"), "");
  assert.equal(await page.inputValue(".todo-input-row input"), "列提纲");
  await page.unroute("**/__fm/invoke");
  await page.click("#btn-save-entry");
  await toastSays(page, "待办已保存");
  await page.locator(".todo-item", { hasText: "列提纲" }).waitFor();
  const stored = await host.invoke("main", "progress_list", { goalId });
  assert.equal(stored.value.filter((e) => e.raw_text === "还没写完的一段话").length, 1);
  assert.equal((await host.invoke("main", "todo_list", { goalId })).value.length, 1);
  await page.close();
});

test("a slower older render never paints over a newer one", async () => {
  const slow = (await host.invoke("main", "goal_create", { title: "慢慢加载的目标", description: null, dueDate: null, parentId: null })).value;
  const fast = (await host.invoke("main", "goal_create", { title: "后来打开的目标", description: null, dueDate: null, parentId: null })).value;
  const page = await openMain();
  let release;
  const held = new Promise((r) => (release = r));
  await page.route("**/__fm/invoke", async (route) => {
    const body = route.request().postDataJSON();
    if (body.cmd === "goal_get" && body.args.id === slow.id) await held;
    return route.continue();
  });
  await page.click(`[data-goal="${slow.id}"] .goal-card__title`);
  await page.click(`[data-goal="${fast.id}"] .goal-card__title`);
  await page.locator(".dv-title", { hasText: "后来打开的目标" }).waitFor();
  release();
  await page.waitForResponse((r) => r.url().includes("/__fm/invoke") && r.request().postDataJSON().cmd === "goal_subgoals");
  await atRest(page);
  assert.equal(await text(page, ".dv-title"), "后来打开的目标");
  await page.close();
});

test("list and detail of a goal with 500 notes: time from the answer to the painted frame", async () => {
  const created = await host.invoke("main", "goal_create", { title: "五百条进展", description: null, dueDate: null, parentId: null });
  const goalId = created.value.id;
  const today = new Date();
  for (let i = 0; i < 500; i++) {
    const d = new Date(today.getFullYear(), today.getMonth(), today.getDate() - Math.floor(i / 2));
    const r = await host.invoke("main", "progress_create", {
      goalId,
      rawText: `第 ${i} 条:今天读了二十页,记下三个生词。`,
      source: "main_window",
      entryDate: dateText(d),
    });
    assert.equal(r.ok, true);
  }
  const page = await openMain();
  // From the last command answer of the render to the frame after it was put into the pane.
  const measure = (view) =>
    page.evaluate(async (v) => {
      const m = await import("/main/page.js");
      performance.clearResourceTimings();
      m.state.currentView = v;
      await m.renderView();
      const inPane = performance.now();
      await new Promise((r) => requestAnimationFrame(() => r()));
      const frame = performance.now();
      const answered = Math.max(
        ...performance.getEntriesByType("resource").filter((e) => e.name.includes("/__fm/invoke")).map((e) => e.responseEnd),
      );
      return { toPane: inPane - answered, toFrame: frame - answered };
    }, view);
  const results = {};
  for (const [name, view] of [["list", { kind: "list" }], ["detail", { kind: "detail", goalId }]]) {
    await measure(view); // warm-up
    results[name] = await measure(view);
  }
  assert.equal(await page.locator(".dv-entry").count() > 0, true);
  for (const [name, r] of Object.entries(results)) {
    console.log(`500 notes, ${name}: answer -> pane ${r.toPane.toFixed(1)} ms, answer -> next frame ${r.toFrame.toFixed(1)} ms`);
  }
  await page.close();
});

test("a narrow window (800 px): the head keeps its texts whole, a redraw keeps the place, weeks load as the reader scrolls", async () => {
  const created = await host.invoke("main", "goal_create", { title: "每周跑步", description: null, dueDate: "2027-01-06", parentId: null });
  const goalId = created.value.id;
  const today = new Date();
  for (let week = 0; week < 12; week++) {
    // Two notes a day, one day a week: twelve week groups.
    for (const km of [5, 10]) {
      const d = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 7 * week);
      const r = await host.invoke("main", "progress_create", { goalId, rawText: `第 ${week} 周,跑了 ${km} 公里`, source: "main_window", entryDate: dateText(d) });
      assert.equal(r.ok, true);
    }
  }
  await host.invoke("main", "todo_create_batch", { goalId, texts: ["买跑鞋", "报名半马"] });
  const page = await openMain();
  await page.setViewportSize({ width: 800, height: 700 });
  await page.click(`[data-goal="${goalId}"] .goal-card__title`);
  await page.locator(".dv-week").first().waitFor();
  const weeks = () => page.locator(".dv-week").count();
  const box = () => page.evaluate(() => {
    const body = document.querySelector(".dv-body");
    return { top: body.scrollTop, height: body.scrollHeight, client: body.clientHeight };
  });

  // Every text of the head row shows in full: none is wider than the room it got.
  const cut = await page.evaluate(() =>
    [...document.querySelectorAll(".dv-head__row > *")].filter((el) => el.scrollWidth > el.clientWidth + 1).map((el) => el.textContent),
  );
  assert.deepEqual(cut, []);
  assert.match(await text(page, ".dv-head .meta"), /2027-01-06/);

  assert.equal(await weeks(), 8, "eight weeks until the reader scrolls");
  await atRest(page);
  assert.equal(await weeks(), 8);

  // Days out of sight are laid out when they come near, so the browser may settle the offset
  // a little off the one asked for; the redraw must come back to where the reader was.
  await page.evaluate(() => (document.querySelector(".dv-body").scrollTop = 600));
  await atRest(page);
  const before = (await box()).top;
  assert.ok(before >= 500, `scrolled to ${before}`);
  await page.evaluate(() => (document.querySelector("#main-pane > .dv").dataset.old = "1"));
  await host.emit("data-changed");
  await page.waitForFunction(() => !document.querySelector("#main-pane > .dv").dataset.old);
  await atRest(page);
  const after = (await box()).top;
  assert.ok(Math.abs(after - before) <= 2, `the redraw keeps the place: ${before} -> ${after}`);

  // Scrolling to the end loads the rest; the sentinel goes.
  await page.evaluate(() => {
    const body = document.querySelector(".dv-body");
    body.scrollTop = body.scrollHeight;
  });
  await page.waitForFunction(() => document.querySelectorAll(".dv-week").length === 12);
  assert.equal(await page.locator(".dv-more").count(), 0);
  await page.close();
});

test("in a 960 px window only the goal's title gives way: the head's dates and labels stay whole", async () => {
  const page = await openMain();
  await page.setViewportSize({ width: 960, height: 700 });
  const titles = ["十三个字的目标标题写在这里", "一个很长很长的目标标题,".repeat(6)];
  for (const title of titles) {
    const created = await host.invoke("main", "goal_create", { title, description: null, dueDate: "2027-03-01", parentId: null });
    await page.evaluate((id) => {
      document.querySelector(".sidebar .src-item[data-filter='all']").click();
      return new Promise((done) => {
        const open = () => {
          const card = document.querySelector(`[data-goal="${id}"]`);
          if (card) card.click();
          else setTimeout(open, 50);
          if (card) done();
        };
        open();
      });
    }, created.value.id);
    await page.locator(".dv-title", { hasText: title.slice(0, 8) }).waitFor();
    const head = await page.evaluate(() => {
      const row = document.querySelector(".dv-head__row");
      const cut = [...row.children].filter((el) => el.scrollWidth > el.clientWidth + 1).map((el) => el.className);
      return { cut, created: document.querySelector(".dv-created").textContent, overflow: row.scrollWidth > row.clientWidth + 1 };
    });
    assert.match(head.created, /^创建于 \d{4}-\d{2}-\d{2}$/);
    assert.ok(head.cut.every((c) => c === "dv-title"), JSON.stringify(head));
    assert.equal(head.overflow, false);
    if (title.length > 20) assert.deepEqual(head.cut, ["dv-title"]);
  }
  // The "+ 子目标" pill: its text sits on the plus sign's centre line. The ink of CJK text is
  // lower than the middle of its line box, so the plus sits half a pixel to a pixel below that.
  const pill = await page.evaluate(() => {
    const btn = document.getElementById("btn-add-subgoal");
    const icon = btn.querySelector(".icon").getBoundingClientRect();
    const range = document.createRange();
    range.selectNodeContents([...btn.childNodes].find((n) => n.nodeType === Node.TEXT_NODE));
    const text = range.getBoundingClientRect();
    return { icon: icon.top + icon.height / 2, text: text.top + text.height / 2 };
  });
  assert.ok(pill.icon - pill.text >= 0.25 && pill.icon - pill.text <= 1, JSON.stringify(pill));
  await page.close();
});

// Answers one command with a failure; every other call goes through.
async function failCommand(page, cmd, error) {
  await page.route("**/__fm/invoke", async (route) => {
    const body = JSON.parse(route.request().postData() ?? "{}");
    if (body.cmd !== cmd) return route.continue();
    return route.fulfill({ contentType: "application/json", body: JSON.stringify({ ok: false, error }) });
  });
}

test("settings that cannot be read fail the render; a failed count after a scan empties the badge", async () => {
  const page = await openMain();
  const listed = await page.locator("#main-pane").innerHTML();
  await failCommand(page, "reminder_settings_get", "读取提醒设置失败");
  await page.click('.sidebar .src-item[data-view="settings"]');
  await toastSays(page, "读取提醒设置失败");
  await atRest(page);
  assert.equal(await page.locator("#main-pane").innerHTML(), listed, "the previous pane stays");
  await page.unroute("**/__fm/invoke");

  await page.click('.sidebar .src-item[data-view="settings"]');
  await page.locator("#btn-run-scan").waitFor();
  await page.evaluate(() => (document.querySelector("[data-reminder-badge]").textContent = "3"));
  await failCommand(page, "reminder_unread_count", "数据库忙");
  await page.click("#btn-run-scan");
  await page.waitForFunction(() => document.querySelector("[data-reminder-badge]").textContent === "");
  await page.unroute("**/__fm/invoke");
  await page.close();
});

test("a view transition cut short by the next one leaves no unhandled rejection", async () => {
  const page = await host.context.newPage();
  const errors = [];
  page.on("pageerror", (err) => errors.push(String(err)));
  await page.goto(host.pageUrl("main"));
  await page.waitForSelector("#main-pane .page-head");
  await page.waitForSelector("#splash", { state: "detached", timeout: 10000 });
  // Each click starts a transition before the one before it is ready.
  await page.evaluate(async () => {
    for (const view of ["report", "settings", "inbox", "report"]) {
      document.querySelector(`.sidebar .src-item[data-view="${view}"]`).click();
      await new Promise((r) => setTimeout(r, 5)); // the next click within the transition, on purpose
    }
  });
  await page.locator("#report-head").waitFor();
  await atRest(page);
  assert.deepEqual(errors, []);
  await page.close();
});
