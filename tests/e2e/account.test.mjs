// The account and sync panel in the real main page against the real native side, the fake
// sync server and a keyring of its own: the card's checks, the resend lock, login, the settings
// view's sync section, a manual sync and logout.
import { test } from "node:test";
import assert from "node:assert/strict";
import { startSyncHost } from "./support/sync.mjs";
import { until } from "./support/wait.mjs";

// Every toast the page showed, so that a missing one is reported beside what came instead.
const recordToasts = `new MutationObserver(() => {
  window.__toasts ??= [];
  for (const t of document.querySelectorAll(".toast__text:not([data-seen])")) {
    t.dataset.seen = "";
    window.__toasts.push(t.textContent);
  }
}).observe(document, { childList: true, subtree: true });`;
async function toast(page, text) {
  try {
    await page.locator(".toast__text", { hasText: text }).first().waitFor();
  } catch (err) {
    const seen = await page.evaluate(() => window.__toasts ?? []).catch(() => "unknown");
    throw new Error(`no toast "${text}"; the page showed ${JSON.stringify(seen)}: ${err.message}`);
  }
}
const errorLine = (page) => page.locator("#af-error").innerText();

test("account: checks, resend lock, login, sync section, sync now and logout", async (t) => {
  const { sync, host } = await startSyncHost(t);
  const main = await host.open("main", { init: recordToasts });
  await main.emulateMedia({ reducedMotion: "reduce" });
  await main.locator("#auth-entry-label", { hasText: "登录后可跨端同步" }).waitFor();
  assert.equal(await main.locator("#sync-hint").isHidden(), true);
  // Logged out, the settings view has no sync section; it stays shown while the account changes.
  await main.click('.src-item[data-view="settings"]');
  await main.locator("#btn-add-provider").waitFor();
  assert.equal(await main.locator("#sync-int-picker").count(), 0);

  await main.click("#auth-entry");
  await main.locator(".auth-card__title", { hasText: "登录 Fennimar" }).waitFor();

  // A bad phone stops the code button and the submit before any request.
  for (const phone of ["+8613800138000", "0380013800", "1380013800"]) {
    await main.fill("#af-phone", phone);
    await main.click("#af-send");
    assert.equal(await errorLine(main), "请输入 11 位中国大陆手机号");
  }
  assert.equal(await main.locator("#af-send").innerText(), "获取验证码");
  assert.equal((await sync.requests()).length, 0);

  await main.fill("#af-phone", "13800138000");
  await main.click("#af-send");
  await toast(main, "验证码已发送");
  await until("the lock", async () => /^\d+s 后重发$/.test(await main.locator("#af-send").innerText()));
  assert.equal(await main.locator("#af-send").isDisabled(), true);
  const sent = (await sync.requests()).filter((r) => r.path === "/auth/sms/send");
  assert.deepEqual(JSON.parse(sent[0].body), { phone: "13800138000" });

  // Register: local checks; the lock survives a mode switch and closing the card.
  await main.click("#af-to-register");
  await main.locator(".auth-card__title", { hasText: "注册 Fennimar" }).waitFor();
  assert.equal(await main.inputValue("#af-phone"), "13800138000");
  assert.match(await main.locator("#af-send").innerText(), /s 后重发$/);
  await main.fill("#af-code", "246810");
  await main.fill("#af-pwd", "1234567");
  await main.fill("#af-pwd2", "1234567");
  await main.click("#af-submit");
  await until("length", async () => (await errorLine(main)) === "密码至少 8 位");
  await main.fill("#af-pwd", "12345678");
  await main.click("#af-submit");
  await until("mismatch", async () => (await errorLine(main)) === "两次输入的密码不一致");
  await main.keyboard.press("Escape");
  await main.locator("#af-overlay").waitFor({ state: "detached" });
  await main.click("#auth-entry");
  assert.match(await main.locator("#af-send").innerText(), /s 后重发$/);

  // Login by code; Enter submits.
  await main.fill("#af-phone", "13800138000");
  await main.click("#af-submit");
  await until("code", async () => (await errorLine(main)) === "请输入验证码");
  await main.fill("#af-code", "000000");
  await main.click("#af-submit");
  await until("wrong code", async () => (await errorLine(main)) === "验证码错误或已过期");
  await main.fill("#af-code", "246810");
  await main.press("#af-code", "Enter");
  await toast(main, "登录成功");
  await main.locator("#af-overlay").waitFor({ state: "detached" });
  await main.locator("#auth-entry-label", { hasText: "138****8000" }).waitFor();
  await main.locator("#sync-hint", { hasText: "自动保存成功" }).waitFor();

  // The login brings the settings view's sync section in, with the masked phone and the interval.
  await main.locator(".section-desc", { hasText: "已登录 138****8000,本地数据自动同步到云端,可跨设备使用。" }).waitFor();
  assert.equal(await main.locator("#sync-int-val").innerText(), "1 小时");
  assert.equal(await main.locator('#sync-int-menu [data-sync-int="3600"]').getAttribute("class"), "picker__item picker__item--active");
  await main.click("#sync-int-trigger");
  await main.click('#sync-int-menu [data-sync-int="300"]');
  await toast(main, "自动同步间隔已设为 5 分钟");
  assert.equal(await main.locator("#sync-int-val").innerText(), "5 分钟");
  assert.equal(await main.locator("#sync-int-menu").isHidden(), true);
  assert.equal(await main.locator("#sync-int-menu .picker__item--active").getAttribute("data-sync-int"), "300");
  assert.equal((await host.invoke("main", "sync_status")).value.interval_secs, 300);

  // A goal made now goes out with "立即同步数据".
  const made = await host.invoke("main", "goal_create", { title: "同步的目标", description: null, dueDate: null, parentId: null });
  assert.equal(made.ok, true, String(made.error));
  await main.click("#auth-entry");
  await main.click("[data-user-sync]");
  await toast(main, "同步完成");
  const pushed = (await sync.requests()).filter((r) => r.path === "/sync/push");
  assert.ok(pushed.some((r) => JSON.parse(r.body).records.some((rec) => rec.payload?.title === "同步的目标")));

  // A second press closes the popover; logout needs no confirmation.
  await main.click("#auth-entry");
  await main.locator(".user-pop").waitFor();
  await main.click("#auth-entry");
  await main.locator(".user-pop").waitFor({ state: "detached" });
  await main.click("#auth-entry");
  await main.click("[data-user-logout]");
  await toast(main, "已退出登录");
  await main.locator("#auth-entry-label", { hasText: "登录后可跨端同步" }).waitFor();
  await until("hint hidden", () => main.locator("#sync-hint").isHidden());
  await main.locator("#sync-int-picker").waitFor({ state: "detached" });
  assert.equal((await host.invoke("main", "auth_state")).value, null);
});
