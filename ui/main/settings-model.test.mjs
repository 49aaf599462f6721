import { test } from "node:test";
import assert from "node:assert/strict";
import {
  enableToast,
  keyState,
  noUsableDefault,
  providerFormDirty,
  providerPreset,
  providerPresets,
  reminderSummaryText,
  stripUrlScheme,
  syncIntervalLabel,
} from "./settings-model.js";

test("presets: every type has its row, anything else falls back to the custom one", () => {
  assert.deepEqual(
    providerPresets.map((p) => p.type),
    ["openai", "deepseek", "qwen", "glm", "kimi", "openai_compatible"],
  );
  for (const p of providerPresets.slice(0, 5)) assert.match(p.baseUrl, /^https:\/\/[^/]+\/.+/);
  assert.equal(providerPreset("qwen").baseUrl.endsWith("/compatible-mode/v1"), true);
  assert.equal(providerPreset("glm").baseUrl.endsWith("/api/paas/v4"), true);
  for (const t of ["anthropic", "", undefined]) {
    assert.equal(providerPreset(t).type, "openai_compatible");
    assert.equal(providerPreset(t).color, "#6B7280");
  }
});

test("summaries and labels", () => {
  assert.equal(
    reminderSummaryText({ weekday: 1, hour: 9, idle_days: 14, due_soon_days: 7, paused_days: 30 }),
    "每周一 09:00 · 阈值:久无进展 14 天 / 临近截止 7 天 / 挂起 30 天",
  );
  assert.equal(reminderSummaryText({ weekday: 0, hour: 23, idle_days: 1, due_soon_days: 2, paused_days: 3 }).slice(0, 9), "每周日 23:00");
  assert.equal(syncIntervalLabel(3600), "1 小时");
  assert.equal(syncIntervalLabel(1000), "1000 秒");
  assert.equal(stripUrlScheme("https://api.example.com/v1"), "api.example.com/v1");
  assert.equal(stripUrlScheme("http://127.0.0.1:8080"), "127.0.0.1:8080");
  assert.equal(stripUrlScheme("ftp://x/https://y"), "ftp://x/https://y");
});

test("provider rows: key state, warning and toasts", () => {
  assert.deepEqual(keyState("••••••••1234"), { text: "••••••••1234", missing: false });
  for (const hint of [null, "", undefined]) assert.deepEqual(keyState(hint), { text: "key 缺失", missing: true });
  assert.equal(noUsableDefault([]), false);
  assert.equal(noUsableDefault([{ is_default: true, enabled: true }]), false);
  assert.equal(noUsableDefault([{ is_default: true, enabled: false }, { is_default: false, enabled: true }]), true);
  assert.equal(enableToast({ is_default: true }, false), "已停用,并取消了它的默认");
  assert.equal(enableToast({ is_default: false }, false), "已停用");
  assert.equal(enableToast({ is_default: true }, true), "已启用");
});

test("the sheet is dirty with a typed key or any changed field", () => {
  const initial = { type: "deepseek", name: "DeepSeek", url: "u", model: "m", isDefault: false, key: "" };
  assert.equal(providerFormDirty(initial, { ...initial }), false);
  assert.equal(providerFormDirty(initial, { ...initial, key: " " }), true);
  assert.equal(providerFormDirty(initial, { ...initial, isDefault: true }), true);
  assert.equal(providerFormDirty(initial, { ...initial, model: "m2" }), true);
});
