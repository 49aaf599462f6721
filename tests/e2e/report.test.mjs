// The weekly report in the real main page against the fake chat service: the answer streams in
// as Markdown, can be stopped, and a piece that reaches the page before its request id does is
// still shown.
import { test } from "node:test";
import assert from "node:assert/strict";
import { startHost } from "./support/host.mjs";
import { startModelHost } from "./support/model.mjs";
import { atRest, until } from "./support/wait.mjs";

async function setup(t) {
  const { model, host } = await startModelHost(t);
  const created = await host.invoke("main", "provider_create", {
    name: "假模型", providerType: "openai_compatible", baseUrl: `${model.url}/v1`, model: "fake", apiKey: "sk-report", isDefault: true,
  });
  assert.ok(created.ok, JSON.stringify(created));
  const goal = await host.invoke("main", "goal_create", { title: "写作", description: null, dueDate: null, parentId: null });
  const entry = await host.invoke("main", "progress_create", { goalId: goal.value.id, rawText: "写完第一章", source: "main_window" });
  assert.ok(entry.ok, JSON.stringify(entry));
  // The note starts the goal's background summary, which takes the next scripted reply: the
  // report's replies are scripted only once it has had its answer.
  await until("the goal summary", async () => {
    const g = await host.invoke("main", "goal_get", { id: goal.value.id });
    return g.ok && g.value.ai_summary_status === "done";
  });
  return { model, host };
}

const data = (content) => `data: ${JSON.stringify({ choices: [{ delta: { content } }] })}\n\n`;

async function openReport(page, chip = "写作") {
  await page.click('.sidebar .src-item[data-view="report"]');
  await page.locator("#report-chips .report-chip", { hasText: chip }).waitFor();
}

test("a report streams in as Markdown and can be stopped", async (t) => {
  const { model, host } = await setup(t);
  await model.script([
    {
      held: true,
      headers: { "Content-Type": "text/event-stream" },
      pieces: [
        { delay_ms: 0, data: data("## 本周进展\n\n- **写作**:") },
        { delay_ms: 50, data: data("完成第一章<script>x</script>") },
        // Still streaming when the stop is pressed.
        { delay_ms: 60000, data: data("不会出现") + "data: [DONE]\n\n" },
      ],
    },
  ]);
  const main = await host.open("main");
  await openReport(main);
  await main.click("[data-gen]");
  await main.locator("[data-gen]", { hasText: "生成中…" }).waitFor();
  await main.evaluate(() => {
    // When the first text shows, as wall-clock milliseconds like the fake service's record.
    new MutationObserver((_, obs) => {
      if (document.getElementById("report-md")?.textContent) {
        window.__firstText = performance.timeOrigin + performance.now();
        obs.disconnect();
      }
    }).observe(document.getElementById("main-pane"), { subtree: true, childList: true, characterData: true });
  });
  await model.release();
  await main.locator("#report-md h2", { hasText: "本周进展" }).waitFor();
  const firstText = await main.evaluate(() => window.__firstText);
  const streamed = (await model.requests()).filter((r) => JSON.parse(r.body).stream === true);
  assert.equal(streamed.length, 1);
  console.log(`first byte to first text: ${Math.round(firstText - streamed[0].first_piece_ms)} ms`);

  await main.locator("#report-md li b", { hasText: "写作" }).waitFor();
  await main.locator("#report-md li", { hasText: "完成第一章<script>x</script>" }).waitFor();
  assert.equal(await main.locator("#report-md script").count(), 0);
  const stop = main.locator("[data-gen].report-gen--stop", { hasText: "停止" });
  await stop.click();
  await main.locator("[data-gen]", { hasText: "重新生成" }).waitFor();
  assert.equal(await main.locator("#report-md .report-cursor").count(), 0);
  assert.match(await main.locator("#report-md").innerText(), /完成第一章/);
  assert.doesNotMatch(await main.locator("#report-md").innerText(), /不会出现/);

  assert.match(JSON.parse(streamed[0].body).messages[1].content, /写完第一章/);
});

test("a piece that beats the request id is shown; an error ends with its message", async (t) => {
  const { model, host } = await setup(t);
  await model.script([
    {
      headers: { "Content-Type": "text/event-stream" },
      pieces: [
        { delay_ms: 0, data: data("最早的一段") },
        { delay_ms: 0, data: 'data: {"error":{"message":"余额不足"}}\n\n' },
      ],
    },
  ]);
  const main = await host.open("main");
  await openReport(main);
  // The page's own bridge tells when the stream's last event has reached the page; the view's
  // handlers for an event run in the same dispatch.
  await main.evaluate(() =>
    import("/shared/bridge.js").then((m) => m.listen("report://error", () => (window.__streamEnded = true))),
  );
  // The answer of report_generate is held back until the whole stream has reached the page.
  await main.route("**/__fm/invoke", async (route) => {
    const body = route.request().postData() ?? "";
    if (!body.includes("report_generate")) return route.continue();
    const response = await route.fetch();
    await main.waitForFunction(() => window.__streamEnded === true);
    await route.fulfill({ response });
  });
  await main.click("[data-gen]");
  await main.locator("#report-md", { hasText: "最早的一段" }).waitFor();
  await main.locator("#report-md .report-md__error", { hasText: "生成中断:余额不足" }).waitFor();
  await main.locator("[data-gen]", { hasText: "重新生成" }).waitFor();
});

// A long report that keeps streaming: a hundred and fifty lines, then the stream stays open.
const LONG = `## 本周进展\n\n${Array.from({ length: 150 }, (_, i) => `- 第 ${i + 1} 条:完成了一段练习`).join("\n")}\n`;

test("the compact head keeps its stop button in the first row, and nothing shows above the head", async (t) => {
  const { model, host } = await setup(t);
  const long = "一个名字很长很长的目标,长到一个标签放不下它的全部文字,还要继续写下去";
  await host.invoke("main", "goal_create", { title: long, description: null, dueDate: null, parentId: null });
  await model.script([
    {
      headers: { "Content-Type": "text/event-stream" },
      pieces: [
        { delay_ms: 0, data: data(LONG) },
        { delay_ms: 60000, data: data("不会出现") + "data: [DONE]\n\n" },
      ],
    },
  ]);
  const main = await host.open("main");
  await main.emulateMedia({ reducedMotion: "reduce" });
  await openReport(main);
  // A chip keeps a long title to 160 px with an ellipsis, and the row stays inside the view.
  await main.locator(".report-chip", { hasText: "一个名字很长" }).waitFor();
  const chip = await main.evaluate(() => {
    const name = [...document.querySelectorAll(".report-chip__name")].find((n) => n.textContent.startsWith("一个名字很长"));
    const style = getComputedStyle(name);
    const chipEl = name.closest(".report-chip");
    return {
      width: name.getBoundingClientRect().width,
      cut: name.scrollWidth > name.clientWidth && style.textOverflow === "ellipsis",
      rowRight: document.getElementById("report-chips").getBoundingClientRect().right,
      scopeRight: document.querySelector(".report-scope").getBoundingClientRect().right,
      tip: chipEl.dataset.tip,
      title: chipEl.getAttribute("title"),
    };
  });
  assert.ok(chip.width <= 160 && chip.cut, JSON.stringify(chip));
  assert.ok(chip.rowRight <= chip.scopeRight + 0.5, JSON.stringify(chip));
  assert.deepEqual([chip.tip, chip.title], ["点击移除", null]);

  await main.click("[data-gen]");
  await main.locator("#report-md li", { hasText: "第 150 条" }).waitFor();
  await main.evaluate(() => {
    const pane = document.getElementById("main-pane");
    pane.scrollTop = pane.scrollHeight;
  });
  await main.locator("#report-head.is-compact").waitFor();
  // Each transition or animation the style sheet gives an element of the view names only custom
  // properties that element has: one naming a property it lacks never runs.
  const unresolved = await main.evaluate(() => {
    const rules = [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules]).filter((r) => r.selectorText);
    const out = new Set();
    for (const rule of rules) {
      const values = [...rule.style.cssText.matchAll(/(?:transition|animation)[\w-]*\s*:([^;]*)/g)].map((m) => m[1]);
      const names = values.flatMap((v) => [...v.matchAll(/var\((--[\w-]+)/g)].map((m) => m[1]));
      for (const el of names.length ? document.querySelectorAll("#main-pane *") : []) {
        let hit = false;
        try {
          hit = el.matches(rule.selectorText);
        } catch {}
        for (const n of hit ? names : []) if (!getComputedStyle(el).getPropertyValue(n)) out.add(`${rule.selectorText}: ${n}`);
      }
    }
    return [...out];
  });
  assert.deepEqual(unresolved, []);
  // Measured once the head's transitions (instant under reduced motion) have had their frame.
  const place = () =>
    main.evaluate(async () => {
      await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      const r = (el) => el.getBoundingClientRect();
      const head = r(document.getElementById("report-head"));
      const pane = r(document.getElementById("main-pane"));
      const row = r(document.querySelector(".report-row1"));
      const btn = document.querySelector("[data-gen]");
      const b = r(btn);
      const hit = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
      return {
        headTop: head.top - pane.top,
        top: b.top - head.top,
        right: head.right - b.right,
        inRow: b.top >= row.top - 0.5 && b.bottom <= row.bottom + 0.5,
        hit: btn.contains(hit),
        text: btn.textContent,
      };
    });
  const before = await place();
  assert.deepEqual(before, { headTop: 0, top: 6, right: 32, inRow: true, hit: true, text: "停止" });
  // The view follows the stream; the button stays where it was seen.
  await atRest(main);
  assert.deepEqual(await place(), before);
  await main.click("[data-gen].report-gen--stop");
  await main.locator("[data-gen]", { hasText: "重新生成" }).waitFor();
  assert.deepEqual(await place(), { ...before, text: "重新生成" });
  assert.equal(await main.locator("#report-md .report-cursor").count(), 0);
});

test("the wheel over the chip row turns it, between the chips too, and the row keeps its tips", async (t) => {
  const host = await startHost();
  t.after(() => host.close());
  for (let i = 1; i <= 8; i++) {
    const r = await host.invoke("main", "goal_create", { title: `第 ${i} 个目标,名字长一些`, description: null, dueDate: null, parentId: null });
    assert.ok(r.ok, JSON.stringify(r));
  }
  const main = await host.open("main");
  await main.emulateMedia({ reducedMotion: "reduce" });
  await main.waitForSelector("#splash", { state: "detached" });
  await openReport(main, "第 8 个目标");
  await atRest(main);
  const at = await main.evaluate(() => {
    const [a, b] = [...document.querySelectorAll(".report-chip")].map((c) => c.getBoundingClientRect());
    const input = document.getElementById("report-style").getBoundingClientRect();
    const row = document.getElementById("report-chips");
    const gap = { x: (a.right + b.left) / 2, y: a.top + a.height / 2 };
    return {
      gap,
      chip: { x: a.left + a.width / 2, y: gap.y },
      overflows: row.scrollWidth > row.clientWidth,
      underGap: document.elementFromPoint(gap.x, gap.y)?.className,
      // Just below the chips, inside the row's room for tips: the style field still takes it.
      belowIsInput: document.elementFromPoint(gap.x, input.top + 4)?.id === "report-style",
    };
  });
  assert.deepEqual([at.overflows, at.underGap, at.belowIsInput], [true, "report-goals", true]);
  const scrolled = () => main.evaluate(() => document.getElementById("report-chips").scrollLeft);
  for (const [what, point] of [["a gap", at.gap], ["a chip", at.chip]]) {
    const before = await scrolled();
    await main.mouse.move(point.x, point.y);
    await main.mouse.wheel(0, 60);
    await until(`the row to turn over ${what}`, async () => (await scrolled()) > before);
  }
  // A chip under the pointer shows its tip below the row.
  await main.evaluate(() => (document.getElementById("report-chips").scrollLeft = 0));
  await main.mouse.move(at.chip.x, at.chip.y);
  await main.waitForFunction(() => {
    const chip = document.querySelector(".report-chip:hover");
    return chip && getComputedStyle(chip, "::after").opacity === "1";
  });
});
