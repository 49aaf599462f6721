// The reminder inbox of the main page on the headless host: digests made by real scans, listed
// newest first with their items, marked read one by one and all at once, with the sidebar
// badge, the tray tooltip and "reminders-updated" following.
import { test } from "node:test";
import assert from "node:assert/strict";
import { startHost } from "./support/host.mjs";
import { atRest, until } from "./support/wait.mjs";

const pad2 = (n) => String(n).padStart(2, "0");
const inDays = (n) => {
  const d = new Date();
  d.setDate(d.getDate() + n);
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
};

async function openMain(host) {
  const page = await host.context.newPage();
  page.on("pageerror", (err) => console.error(`[main] ${err}`));
  await page.emulateMedia({ reducedMotion: "reduce" });
  await page.goto(host.pageUrl("main"));
  await page.waitForSelector("#main-pane .page-head");
  // Every "reminders-updated" payload the page receives, in order.
  await page.evaluate(() =>
    import("/shared/bridge.js").then((m) => {
      window.__updates = [];
      return m.listen("reminders-updated", (e) => window.__updates.push(e.payload));
    }),
  );
  return page;
}

const badge = (page) => page.locator("[data-reminder-badge]").innerText();
const tooltip = async (host) => (await host.windows())._tray.tooltip;
const updates = (page) => page.evaluate(() => window.__updates);

async function goal(host, title, dueInDays) {
  const r = await host.invoke("main", "goal_create", { title, description: null, dueDate: inDays(dueInDays), parentId: null });
  assert.ok(r.ok, String(r.error));
  return r.value.id;
}

test("inbox: digests newest first, dismiss one, dismiss all", async (t) => {
  const host = await startHost();
  t.after(() => host.close());
  const page = await openMain(host);

  await page.click('.src-item[data-view="inbox"]');
  await page.locator(".empty.card", { hasText: "暂无提醒" }).waitFor();
  assert.equal(await page.locator("#btn-read-all").count(), 0);
  assert.equal(await tooltip(host), "Fennimar");

  // Goals due within the week are what a scan reports today.
  const book = await goal(host, "读<书>", 3);
  assert.deepEqual(await host.invoke("main", "reminder_run_now"), { ok: true, value: true });
  await until("the first digest", async () => (await page.locator(".card.mt-3").count()) === 1);
  const run = await goal(host, "跑步", 1);
  assert.deepEqual(await host.invoke("main", "reminder_run_now"), { ok: true, value: true });

  // The event re-renders the open inbox and the badge.
  await until("two digests", async () => (await page.locator(".card.mt-3").count()) === 2);
  await until("badge 2", async () => (await badge(page)) === "2");
  assert.equal(await tooltip(host), "Fennimar · 2 条提醒待关注");
  assert.deepEqual(await updates(page), [1, 2]);

  const cards = page.locator(".card.mt-3");
  const newest = cards.nth(0);
  assert.equal(await newest.locator(".inbox-item__title").first().innerText(), "2 个目标需要你关注");
  const rows = await newest.locator(".inbox-item__main .inbox-item__title").allInnerTexts();
  assert.deepEqual(rows.slice(1), ["跑步 · 1 天后截止", "读<书> · 3 天后截止"]);
  assert.match(await newest.locator(".inbox-item__detail").innerText(), /^\d{4}-\d\d-\d\d 周[日一二三四五六] \d\d:\d\d 整理$/);
  assert.equal(await newest.locator(".pill.pill--paused").first().innerText(), "临近截止");
  assert.equal(await cards.nth(1).locator(".inbox-item__title").first().innerText(), "1 个目标需要你关注");
  assert.equal(
    await newest.locator(`[data-inbox-goal="${run}"]`).count() + (await newest.locator(`[data-inbox-goal="${book}"]`).count()),
    2,
  );

  // Marking the older one read dims only that card.
  await cards.nth(1).locator("[data-digest-read]").click();
  await cards.nth(1).locator(".muted.small", { hasText: "已读" }).waitFor();
  await until("badge 1", async () => (await badge(page)) === "1");
  assert.match(await cards.nth(1).getAttribute("class"), /goal-card--dim/);
  assert.doesNotMatch(await cards.nth(0).getAttribute("class"), /goal-card--dim/);
  assert.equal(await tooltip(host), "Fennimar · 1 条提醒待关注");
  await until("event 1", async () => (await updates(page)).at(-1) === 1);

  await page.click("#btn-read-all");
  await page.locator(".toast__text", { hasText: "已全部标记为已读" }).first().waitFor();
  await until("every card read", async () => (await page.locator(".card.mt-3.goal-card--dim").count()) === 2);
  await until("badge empty", async () => (await badge(page)) === "");
  assert.equal(await page.locator("#btn-read-all").count(), 0);
  assert.equal(await tooltip(host), "Fennimar");
  assert.equal((await updates(page)).at(-1), 0);
  assert.equal((await host.invoke("main", "reminder_unread_count")).value, 0);

  // "查看" opens the goal.
  await page.locator(`[data-inbox-goal="${run}"]`).first().click();
  await page.locator(".dv-title", { hasText: "跑步" }).waitFor();
});

test("inbox: a count asked before a digest and answered after it does not undo the badge", async (t) => {
  const host = await startHost();
  t.after(() => host.close());
  const page = await openMain(host);
  await goal(host, "写作", 2);
  await until("the list after the new goal", async () => (await page.locator(".goal-card").count()) === 1);
  // The next sidebar answer is held in the page until the digest's own count has been painted.
  await page.evaluate(() => {
    const real = window.fetch.bind(window);
    window.__held = 0;
    window.fetch = async (url, init) => {
      const res = await real(url, init);
      if (typeof init?.body === "string" && JSON.parse(init.body).cmd === "sidebar_state" && !window.__held) {
        window.__held = 1;
        await new Promise((r) => (window.__release = r));
        window.__held = 2;
      }
      return res;
    };
    import("/main/page.js").then((m) => m.refreshSidebar());
  });
  await until("the sidebar answer held", async () => (await page.evaluate(() => window.__held)) === 1);
  assert.deepEqual(await host.invoke("main", "reminder_run_now"), { ok: true, value: true });
  await until("badge 1", async () => (await badge(page)) === "1");
  await page.evaluate(() => window.__release());
  await until("the held answer delivered", async () => (await page.evaluate(() => window.__held)) === 2);
  await atRest(page);
  assert.equal(await badge(page), "1");
});

test("inbox: the badge follows digests made while another view is open", async (t) => {
  const host = await startHost();
  t.after(() => host.close());
  const page = await openMain(host);
  assert.equal(await badge(page), "");
  await goal(host, "写作", 2);
  assert.deepEqual(await host.invoke("main", "reminder_run_now"), { ok: true, value: true });
  await until("badge 1", async () => (await badge(page)) === "1");
  // Still on the goal list: the event does not switch views.
  assert.equal(await page.locator(".empty.card", { hasText: "暂无提醒" }).count(), 0);
  assert.equal(await page.locator(".card.mt-3 .inbox-item").count(), 0);
  assert.deepEqual(await host.invoke("main", "reminder_run_now"), { ok: true, value: true });
  await until("badge 2", async () => (await badge(page)) === "2");
  assert.deepEqual(await updates(page), [1, 2]);
});
