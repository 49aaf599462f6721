// The weekly report in the real main page against the fake chat service: the answer streams in
// as Markdown, can be stopped, and a piece that reaches the page before its request id does is
// still shown.
import { test } from "node:test";
import assert from "node:assert/strict";
import { startHost } from "./support/host.mjs";
import { startFakeModel, startKeyring } from "./support/model.mjs";

async function setup(t) {
  const keyring = await startKeyring();
  const model = await startFakeModel();
  const host = await startHost({ env: keyring.env });
  t.after(async () => {
    await host.close();
    model.close();
    keyring.close();
  });
  const created = await host.invoke("main", "provider_create", {
    name: "假模型", providerType: "openai_compatible", baseUrl: `${model.url}/v1`, model: "fake", apiKey: "sk-report", isDefault: true,
  });
  assert.ok(created.ok, JSON.stringify(created));
  const goal = await host.invoke("main", "goal_create", { title: "写作", description: null, dueDate: null, parentId: null });
  const entry = await host.invoke("main", "progress_create", { goalId: goal.value.id, rawText: "写完第一章", source: "main_window" });
  assert.ok(entry.ok, JSON.stringify(entry));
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
    // When the first text shows, on the same wall clock the test reads.
    new MutationObserver((_, obs) => {
      if (document.getElementById("report-md")?.textContent) {
        window.__firstText = performance.timeOrigin + performance.now();
        obs.disconnect();
      }
    }).observe(document.getElementById("main-pane"), { subtree: true, childList: true, characterData: true });
  });
  const released = Date.now();
  await model.release();
  await main.locator("#report-md h2", { hasText: "本周进展" }).waitFor();
  const firstText = await main.evaluate(() => window.__firstText);
  console.log(`first byte to first text: ${Math.round(firstText - released)} ms`);

  await main.locator("#report-md li b", { hasText: "写作" }).waitFor();
  await main.locator("#report-md li", { hasText: "完成第一章<script>x</script>" }).waitFor();
  assert.equal(await main.locator("#report-md script").count(), 0);
  const stop = main.locator("[data-gen].report-gen--stop", { hasText: "停止" });
  await stop.click();
  await main.locator("[data-gen]", { hasText: "重新生成" }).waitFor();
  assert.equal(await main.locator("#report-md .report-cursor").count(), 0);
  assert.match(await main.locator("#report-md").innerText(), /完成第一章/);
  assert.doesNotMatch(await main.locator("#report-md").innerText(), /不会出现/);

  const body = JSON.parse((await model.requests())[0].body);
  assert.equal(body.stream, true);
  assert.match(body.messages[1].content, /写完第一章/);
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
  // The answer of report_generate is held back until the stream has reached the page.
  await main.route("**/__fm/invoke", async (route) => {
    const body = route.request().postData() ?? "";
    if (!body.includes("report_generate")) return route.continue();
    const response = await route.fetch();
    await new Promise((r) => setTimeout(r, 1500));
    await route.fulfill({ response });
  });
  await openReport(main);
  await main.click("[data-gen]");
  await main.locator("#report-md", { hasText: "最早的一段" }).waitFor();
  await main.locator("#report-md .report-md__error", { hasText: "生成中断:余额不足" }).waitFor();
  await main.locator("[data-gen]", { hasText: "重新生成" }).waitFor();
});
