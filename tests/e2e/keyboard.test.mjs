// The pages under the keyboard: quick capture's goal menu and calendar, its state at each opening,
// the main page's goal cards, sub-goal chips and sidebar entries reached with Tab, and the list's
// scroll when the user comes back from a goal.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startHost } from "./support/host.mjs";
import { eventsArrived, until } from "./support/wait.mjs";

let host;
let qc;
const goals = [];
before(async () => {
  host = await startHost();
  for (const title of ["第一个目标", "第二个目标", "第三个目标"]) {
    const r = await host.invoke("main", "goal_create", { title, description: null, dueDate: null, parentId: null });
    assert.ok(r.ok, JSON.stringify(r));
    goals.push(r.value);
  }
  qc = await host.open("quick-capture");
});
after(() => host?.close());

const qcWindow = async () => (await host.windows())["quick-capture"];
const active = (page) => page.evaluate(() => document.activeElement?.id || document.activeElement?.className || "");

// Opens the card as the tray menu does and resolves as soon as the window shows: no waiting for
// the page to settle, so that what is typed next is what a quick user types.
async function openFor(goalId) {
  await host.invoke("tray-menu", "quick_capture_open", { goalId });
  await until("quick capture to show", async () => (await qcWindow()).visible);
  // The desktop host hands the page its opening before any key, in one stream; this host sends
  // events and keys on separate channels, so the test waits for the opening to be delivered.
  await eventsArrived(qc, host);
}
async function hidden() {
  await until("quick capture to hide", async () => !(await qcWindow()).visible);
}

test("quick capture: a goal picked with the keys or the mouse hands the typing to the note", async () => {
  // Three goals: with one the menu would not open.
  const [first, , third] = goals;
  await openFor(first.id);
  await qc.locator("#qc-goal-name", { hasText: first.title }).waitFor();
  // Keys: down opens the menu (most recent first), down moves, Return picks.
  await qc.focus("#qc-goal-trigger");
  await qc.keyboard.press("ArrowDown");
  await qc.locator("#qc-goal-menu").waitFor();
  const order = await qc.locator("#qc-goal-menu .picker__item").allInnerTexts();
  const next = order[(order.indexOf(first.title) + 1) % order.length];
  await qc.keyboard.press(order.indexOf(first.title) + 1 < order.length ? "ArrowDown" : "Home");
  await qc.keyboard.press("Enter");
  assert.equal(await qc.locator("#qc-goal-name").innerText(), next);
  assert.ok(await qc.locator("#qc-goal-menu").isHidden());
  await qc.keyboard.type("读完 第三章");
  assert.equal(await qc.inputValue("#qc-text"), "读完 第三章");
  assert.equal(await active(qc), "qc-text");

  // Mouse: the pick also leaves the caret in the note, after what was typed.
  await qc.click("#qc-goal-trigger");
  await qc.click(`#qc-goal-menu .picker__item[data-goal-id="${third.id}"]`);
  await qc.keyboard.type(",很顺利");
  assert.equal(await qc.inputValue("#qc-text"), "读完 第三章,很顺利");

  await qc.keyboard.press("Control+Enter");
  await hidden();
  const saved = await host.invoke("main", "progress_list", { goalId: third.id });
  assert.deepEqual(saved.value.map((e) => e.raw_text), ["读完 第三章,很顺利"]);
});

// Each popover: how it opens, and what shows it is open.
const popovers = [
  { name: "the calendar", open: () => qc.click("#qc-date-btn"), shown: ".cal-pop" },
  { name: "the goal menu", open: () => qc.click("#qc-goal-trigger"), shown: "#qc-goal-menu:not([hidden])" },
];

for (const p of popovers) {
  test(`quick capture: Escape with ${p.name} open closes only that; the next Escape hides`, async () => {
    await openFor(goals[0].id);
    await qc.locator("#qc-goal-name", { hasText: goals[0].title }).waitFor();
    await qc.keyboard.type("草稿");
    const cardHeight = (await qcWindow()).height;
    await p.open();
    await qc.locator(p.shown).waitFor();
    await qc.keyboard.press("Escape");
    await qc.locator(p.shown).waitFor({ state: "detached" }).catch(() => qc.locator(p.shown).waitFor({ state: "hidden" }));
    assert.equal((await qcWindow()).visible, true, "the window stays");
    assert.equal(await qc.inputValue("#qc-text"), "草稿", "the draft stays");
    await until("the card's own height again", async () => (await qcWindow()).height === cardHeight);
    await qc.keyboard.press("Escape");
    await hidden();
  });
}

test("quick capture: hidden with a popover open, it reopens clean, and its first key and Escape count", async () => {
  for (const p of popovers) {
    await openFor(goals[1].id);
    await qc.locator("#qc-goal-name", { hasText: goals[1].title }).waitFor();
    const cardHeight = (await qcWindow()).height;
    await qc.keyboard.type("没写完的话");
    await p.open();
    await qc.locator(p.shown).waitFor();
    await qc.click("#qc-close");
    await hidden();
    // Hidden at the card's own height: the host places it by that size when it shows it again.
    assert.equal((await qcWindow()).height, cardHeight, p.name);

    await openFor(goals[2].id);
    await qc.keyboard.type("abc def");
    assert.equal(await qc.inputValue("#qc-text"), "abc def", p.name);
    assert.equal(await qc.locator(".cal-pop").count(), 0, p.name);
    assert.ok(await qc.locator("#qc-goal-menu").isHidden(), p.name);
    assert.equal((await qcWindow()).height, cardHeight, p.name);
    await qc.locator("#qc-goal-name", { hasText: goals[2].title }).waitFor();
    await qc.keyboard.press("Escape");
    await hidden();
  }
});

test("main page: sidebar entries, goal cards and sub-goal chips take Tab in reading order and open with Return or Space", async () => {
  const parent = goals[0];
  const sub = await host.invoke("main", "goal_create", { title: "子目标甲", description: null, dueDate: null, parentId: parent.id });
  assert.ok(sub.ok, JSON.stringify(sub));
  const main = await host.open("main");
  await main.emulateMedia({ reducedMotion: "reduce" });
  await main.locator(".goal-card .subgoal-row").waitFor();

  // Tab from the top of the page until a goal card has the focus, noting what took it on the way.
  const path = [];
  const focused = () => main.evaluate(() => {
    const el = document.activeElement;
    return {
      kind: el?.classList.contains("goal-card") ? "card" : el?.classList.contains("subgoal-row") ? "chip"
        : el?.classList.contains("src-item") ? "sidebar" : el?.tagName ?? "",
      ring: el ? getComputedStyle(el).boxShadow : "none",
      goal: el?.dataset.goal ?? el?.dataset.subgoalGoal ?? el?.dataset.filter ?? el?.dataset.view ?? "",
    };
  });
  for (let i = 0; i < 40 && path.at(-1)?.kind !== "card"; i++) {
    await main.keyboard.press("Tab");
    path.push(await focused());
  }
  const kinds = path.map((f) => f.kind).filter((k) => k === "sidebar" || k === "card");
  assert.deepEqual(kinds.slice(0, 8), Array(8).fill("sidebar"), JSON.stringify(path));
  assert.equal(path.at(-1).kind, "card");
  assert.notEqual(path.at(-1).ring, "none", "the focus ring shows");
  assert.notEqual(path.find((f) => f.kind === "sidebar").ring, "none");

  // The first card is the most recently active goal; Tab walks into its sub-goal chip when it has one.
  let card = path.at(-1);
  while (card.goal !== String(parent.id)) {
    await main.keyboard.press("Tab");
    card = await focused();
    assert.ok(card.kind === "card" || card.kind === "chip", JSON.stringify(card));
  }
  await main.keyboard.press("Enter");
  await main.locator(`.dv[data-goal-id="${parent.id}"]`).waitFor();

  await main.click("#back-to-list");
  await main.locator(`.goal-card[data-goal="${parent.id}"]`).focus();
  await main.keyboard.press("Tab");
  const chip = await focused();
  assert.deepEqual([chip.kind, chip.goal], ["chip", String(sub.value.id)]);
  assert.notEqual(chip.ring, "none");
  await main.keyboard.press(" ");
  await main.locator(`.dv[data-goal-id="${sub.value.id}"]`).waitFor();

  await main.locator('.sidebar .src-item[data-view="settings"]').focus();
  await main.keyboard.press(" ");
  await main.locator("#btn-add-provider").waitFor();
  await main.locator('.sidebar .src-item[data-filter="all"]').focus();
  await main.keyboard.press("Enter");
  await main.locator(".goal-list").waitFor();
});

test("main page: coming back from a goal, the list is where the user left it", async () => {
  for (let i = 0; i < 14; i++) {
    const r = await host.invoke("main", "goal_create", { title: `长列表 ${i}`, description: "为了能滚动", dueDate: null, parentId: null });
    assert.ok(r.ok, JSON.stringify(r));
  }
  const main = await host.open("main");
  await main.emulateMedia({ reducedMotion: "reduce" });
  await until("a list taller than the pane", async () =>
    (await main.locator(".goal-card").count()) >= 17 &&
    main.evaluate(() => document.getElementById("main-pane").scrollHeight > document.getElementById("main-pane").clientHeight + 600));
  await main.evaluate(() => (document.getElementById("main-pane").scrollTop = 600));
  const left = await main.evaluate(() => document.getElementById("main-pane").scrollTop);
  assert.ok(left > 0);
  // Open a card in view at that scroll, then come back with the back button.
  const target = await main.evaluate(() => {
    const pane = document.getElementById("main-pane").getBoundingClientRect();
    const card = [...document.querySelectorAll(".goal-card")].find((c) => {
      const r = c.getBoundingClientRect();
      return r.top >= pane.top && r.bottom <= pane.bottom;
    });
    return card.dataset.goal;
  });
  // A click where the card is: no scrolling into view first, the list is left as it is.
  await main.locator(`.goal-card[data-goal="${target}"] .goal-card__title`).dispatchEvent("click");
  await main.locator(`.dv[data-goal-id="${target}"]`).waitFor();
  await main.click("#back-to-list");
  await main.locator(`.goal-card[data-goal="${target}"]`).waitFor();
  assert.equal(await main.evaluate(() => document.getElementById("main-pane").scrollTop), left);

  // A view chosen in the sidebar starts at the top.
  await main.click(`.goal-card[data-goal="${target}"] .goal-card__title`);
  await main.locator(`.dv[data-goal-id="${target}"]`).waitFor();
  await main.click('.sidebar .src-item[data-filter="all"]');
  await main.locator(`.goal-card[data-goal="${target}"]`).waitFor();
  assert.equal(await main.evaluate(() => document.getElementById("main-pane").scrollTop), 0);
});
