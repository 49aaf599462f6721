// The AI assistance in the real pages: model providers kept in the settings view (their keys in
// a real keyring), connection tests against the fake chat service, and the parse path of the
// quick-capture card and the goal detail.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { startModelHost } from "./support/model.mjs";
import { until } from "./support/wait.mjs";

// Runs the action and waits for its toast; an earlier toast of the same text has gone first.
async function toastAfter(page, text, action) {
  const shown = page.locator(".toast__text", { hasText: text });
  await shown.first().waitFor({ state: "detached" });
  await action();
  await shown.first().waitFor();
}

async function openSettings(page) {
  await page.click('.sidebar .src-item[data-view="settings"]');
  await page.locator("#btn-add-provider").waitFor();
}

test("providers: add (the first becomes default), test, key hint, edit and delete", async (t) => {
  const { model, host } = await startModelHost(t);
  const main = await host.open("main");
  await openSettings(main);
  await main.locator(".empty", { hasText: "还没有配置任何模型" }).waitFor();

  await main.click("#btn-add-provider");
  await main.locator("#pf-overlay .sheet__title", { hasText: "添加模型" }).waitFor();
  assert.equal(await main.inputValue("#pf-model"), "deepseek-chat");
  // Testing without a key asks for one and calls nothing.
  await main.click("#pf-test");
  await main.locator("#pf-error", { hasText: "请先填写 API Key" }).waitFor();
  assert.equal((await model.requests()).length, 0);

  await main.selectOption("#pf-type", "openai_compatible");
  assert.equal(await main.inputValue("#pf-name"), "");
  await main.fill("#pf-name", "本地模型");
  await main.fill("#pf-key", "sk-e2e-secret-9876");
  await main.fill("#pf-url", `${model.url}/v1/`);
  await main.fill("#pf-model", "fake-model");
  await toastAfter(main, "连接成功", () => main.click("#pf-test"));
  let reqs = await model.requests();
  assert.equal(reqs.length, 1);
  assert.equal(reqs[0].path, "/v1/chat/completions");
  assert.deepEqual(
    reqs[0].headers.find(([k]) => k.toLowerCase() === "authorization"),
    ["Authorization", "Bearer sk-e2e-secret-9876"],
  );
  assert.equal(
    reqs[0].body,
    '{"max_tokens":1,"messages":[{"content":"ping","role":"user"}],"model":"fake-model","stream":false,"temperature":0.0}',
  );

  await toastAfter(main, "模型已添加", () => main.click("#pf-save"));
  const row = main.locator(".provider-row");
  await row.locator(".pill--default").waitFor();
  assert.equal(await row.locator(".key-mask").innerText(), "••••••••9876");
  assert.equal(await row.locator(".provider-row__sub").innerText(), `fake-model · ${model.url.replace("http://", "")}/v1/`);
  assert.equal(await main.locator(".notice--warn").count(), 0);

  // The key is in the keyring only: not in the database file nor its journal.
  const folder = join(host.dataDir, "Fennimar");
  for (const f of readdirSync(folder)) {
    assert.ok(!readFileSync(join(folder, f)).includes("sk-e2e-secret-9876"), `${f} holds the key`);
  }

  // The row's own test uses the stored key.
  await toastAfter(main, "连接成功", () => row.locator("[data-prov-test]").click());
  reqs = await model.requests();
  assert.equal(reqs.length, 2);

  // A failing service shows its text.
  await model.script([{ status: 401, body: '{"error":{"message":"bad key"}}' }]);
  await toastAfter(main, "API key 无效或无权限,请检查 key 是否正确", () => row.locator("[data-prov-test]").click());

  // Edit: the key field starts empty and keeps the stored key.
  await row.locator("[data-prov-edit]").click();
  await main.locator("#pf-overlay .sheet__title", { hasText: "编辑模型" }).waitFor();
  assert.ok(await main.locator("#pf-type").isDisabled());
  assert.equal(await main.inputValue("#pf-key"), "");
  await main.fill("#pf-model", "fake-2");
  await toastAfter(main, "模型已更新", () => main.click("#pf-save"));
  await main.locator(".provider-row__sub", { hasText: "fake-2 · " }).waitFor();
  assert.equal(await main.locator(".provider-row .key-mask").innerText(), "••••••••9876");

  // Switching it off takes its default away and warns.
  await toastAfter(main, "已停用,并取消了它的默认", () => main.locator(".provider-row .switch").click());
  await main.locator(".notice--warn").waitFor();
  await toastAfter(main, "已设为默认并启用", () => main.click(".provider-row [data-prov-default]"));
  await main.locator(".provider-row .pill--default").waitFor();

  // Delete after the confirmation.
  await main.locator(".provider-row [data-prov-edit]").click();
  await main.click("#pf-delete");
  await toastAfter(main, "模型已删除", () => main.click(".confirm-pop [data-pop-ok]"));
  await main.locator(".empty", { hasText: "还没有配置任何模型" }).waitFor();
  const list = await host.invoke("main", "provider_list");
  assert.deepEqual(list, { ok: true, value: [] });
});

test("quick capture's parse fills the note and the to-dos; the goal detail makes an AI summary", async (t) => {
  const { model, host } = await startModelHost(t);
  const goal = await host.invoke("main", "goal_create", { title: "读书", description: null, dueDate: null, parentId: null });
  assert.ok(goal.ok, JSON.stringify(goal));
  const created = await host.invoke("main", "provider_create", {
    name: "假模型",
    providerType: "openai_compatible",
    baseUrl: model.url,
    model: "fake-model",
    apiKey: "sk-e2e-parse",
    isDefault: true,
  });
  assert.ok(created.ok, JSON.stringify(created));

  const page = await host.open("quick-capture");
  // Focus on the text tells that the card has reset itself for this opening.
  await page.evaluate(() => document.activeElement?.blur());
  await host.invoke("tray-menu", "quick_capture_open", { goalId: goal.value.id });
  await page.waitForFunction(() => document.activeElement?.id === "qc-text");
  await page.click("#qc-add-todo");
  await page.keyboard.type("写读书笔记");

  await model.script([
    { chat: '```json\n{"progress":"读完第三章","todos":["写读书笔记","复习第二章"," ","约张三讨论"]}\n```' },
  ]);
  await page.fill("#qc-text", "读完第三章,接下来复习第二章并约张三讨论");
  await page.click("#qc-parse");
  await until("the note to be replaced", async () => (await page.inputValue("#qc-text")) === "读完第三章");
  const rows = await page.locator(".todo-input-row input").evaluateAll((els) => els.map((e) => e.value));
  assert.deepEqual(rows, ["写读书笔记", "复习第二章", "约张三讨论"]);
  const sent = JSON.parse((await model.requests())[0].body);
  assert.equal(
    sent.messages[1].content,
    "待拆分文本:\n读完第三章,接下来复习第二章并约张三讨论\n\n已有待办(用户已手动输入,不要重复输出):\n1. 写读书笔记",
  );

  // Saving starts the background summary; the goal detail shows it once it is done.
  await model.script([{ chat: "  读完了第三章,正准备复习。 " }]);
  await page.click("#qc-save");
  await until("the summary job", async () => {
    const g = await host.invoke("main", "goal_get", { id: goal.value.id });
    return g.ok && g.value.ai_summary_status === "done";
  });
  const main = await host.open("main");
  await host.emit("nav-goal", goal.value.id, "main");
  await main.locator(".dv-ai__body", { hasText: "读完了第三章,正准备复习。" }).waitFor();

  // Re-summarize asks the model for a candidate and adopts it.
  await model.script([{ chat: "新的候选总结" }]);
  await main.click("#btn-resummarize");
  await main.locator("#rs-body", { hasText: "新的候选总结" }).waitFor();
});

// The first provider is made default by a second command; when that one fails the provider
// exists already: the add sheet stays open with the error. A retry is checked as a create is and
// takes the preset chosen since, and one provider is left.
test("a retry after a failed default creates as the sheet now says, and leaves one provider", async (t) => {
  const { model, host } = await startModelHost(t);
  const main = await host.open("main");
  await openSettings(main);
  await main.route("**/__fm/invoke", async (route) => {
    const body = JSON.parse(route.request().postData() ?? "{}");
    if (body.cmd === "provider_set_default") {
      return route.fulfill({ contentType: "application/json", body: JSON.stringify({ ok: false, error: "数据库错误: disk I/O error" }) });
    }
    return route.continue();
  });
  await main.click("#btn-add-provider");
  await main.fill("#pf-key", "sk-retry-0001");
  await main.fill("#pf-url", model.url);
  await main.click("#pf-save");
  await main.locator("#pf-error", { hasText: "数据库错误: disk I/O error" }).waitFor();
  assert.equal(await main.locator("#pf-overlay .sheet__title").innerText(), "添加模型");
  assert.equal(await main.locator("#pf-key").inputValue(), "sk-retry-0001");

  // Another preset and a cleared key: refused as a create without a key is.
  await main.selectOption("#pf-type", "openai_compatible");
  await main.fill("#pf-name", "本地兼容");
  await main.fill("#pf-url", model.url);
  await main.fill("#pf-model", "fake-2");
  await main.fill("#pf-key", "");
  await main.click("#pf-save");
  await main.locator("#pf-error", { hasText: "API key 不能为空" }).waitFor();

  await main.unroute("**/__fm/invoke");
  await main.fill("#pf-key", "sk-retry-0002");
  await toastAfter(main, "模型已添加", () => main.click("#pf-save"));
  await main.waitForSelector("#pf-overlay", { state: "detached" });
  const list = await host.invoke("main", "provider_list");
  assert.deepEqual(
    list.value.map((p) => [p.name, p.provider_type, p.model, p.is_default, p.key_hint]),
    [["本地兼容", "openai_compatible", "fake-2", true, "••••••••0002"]],
  );
});
