import { test } from "node:test";
import assert from "node:assert/strict";
import { authCardCheck, maskPhone, phoneValid, resendSeconds, syncHintModel } from "./account.js";

test("phones are masked only at eleven characters", () => {
  assert.equal(maskPhone("13800138000"), "138****8000");
  assert.equal(maskPhone("1380013800"), "1380013800");
  assert.equal(maskPhone(""), "");
});

test("phone checks trim and refuse prefixes and other lengths", () => {
  for (const ok of ["13800138000", "  13800138000 "]) assert.equal(phoneValid(ok), true, ok);
  for (const bad of ["+8613800138000", "03800138000", "1380013800", "138001380001", "138 0013 8000"])
    assert.equal(phoneValid(bad), false, bad);
});

test("the resend lock counts whole seconds up", () => {
  assert.equal(resendSeconds(60000, 0), 60);
  assert.equal(resendSeconds(60000, 59001), 1);
  assert.equal(resendSeconds(60000, 60000), 0);
  assert.equal(resendSeconds(0, 5), 0);
});

test("the sync hint follows the account and the last state", () => {
  const at = () => "09:30";
  assert.equal(syncHintModel(null, "x", { state: "syncing" }, at), null);
  const acct = { user_id: "u", phone: "13800138000" };
  assert.equal(syncHintModel(acct, null, { state: "syncing" }, at).text, " 正在同步…");
  assert.deepEqual(syncHintModel(acct, null, { state: "error", message: "" }, at).tip, null);
  assert.equal(syncHintModel(acct, null, { state: "error", message: "尚未登录" }, at).tip, "尚未登录");
  assert.equal(syncHintModel(acct, "2024-01-01T01:30:00Z", null, at).text, " 09:30自动保存成功");
  assert.equal(syncHintModel(acct, null, { state: "ok" }, at).text, " 等待首次同步");
});

test("the auth card checks in order", () => {
  const cases = [
    ["register", { phone: "bad", code: "" }, "请输入 11 位中国大陆手机号"],
    ["register", { phone: "13800138000", code: " " }, "请输入验证码"],
    ["register", { phone: "13800138000", code: "1", password: "1234567" }, "密码至少 8 位"],
    ["reset", { phone: "13800138000", code: "1", password: "1234567" }, "新密码至少 8 位"],
    ["register", { phone: "13800138000", code: "1", password: "        ", confirm: "       " }, "两次输入的密码不一致"],
    ["register", { phone: "13800138000", code: "1", password: "一二三四五六七八", confirm: "一二三四五六七八" }, null],
    ["sms", { phone: "13800138000", code: "" }, "请输入验证码"],
    ["pwd", { phone: "13800138000", password: "" }, "请输入密码"],
    ["pwd", { phone: "13800138000", password: " " }, null],
  ];
  for (const [mode, fields, expected] of cases) assert.equal(authCardCheck(mode, fields), expected, `${mode} ${JSON.stringify(fields)}`);
});
