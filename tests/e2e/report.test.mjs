// The weekly report in the real main page against the fake chat service: the answer streams in
// as Markdown, can be stopped, and a piece that reaches the page before its request id does is
// still shown.
import { test } from "node:test";
import assert from "node:assert/strict";
import { startModelHost } from "./support/model.mjs";
import { until } from "./support/wait.mjs";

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

async function openReport(page) {
  await page.click('.sidebar .src-item[data-view="report"]');
  await page.locator("#report-chips .report-chip", { hasText: "写作" }).waitFor();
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
