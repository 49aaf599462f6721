// The settings view's tables and texts, without the DOM: provider presets, interval and theme
// choices, and the one-line summaries the rows show.
import { weekdayNames } from "./dates.js";

// In menu order; the last row is also the fallback for a type without a row of its own.
export const providerPresets = [
  { type: "openai", label: "OpenAI", baseUrl: "https://api.openai.com/v1", model: "gpt-4o", icon: "brand-openai", color: "#000000" },
  { type: "deepseek", label: "DeepSeek", baseUrl: "https://api.deepseek.com/v1", model: "deepseek-chat", icon: "brand-deepseek", color: "#4D6BFE" },
  {
    type: "qwen",
    label: "通义千问 Qwen",
    baseUrl: "https://dashscope.aliyuncs.com/compatible-mode/v1",
    model: "qwen-plus",
    icon: "brand-qwen",
    color: "#615CED",
  },
  { type: "glm", label: "智谱 GLM", baseUrl: "https://open.bigmodel.cn/api/paas/v4", model: "glm-4", icon: "brand-glm", color: "#3859FF" },
  { type: "kimi", label: "Kimi", baseUrl: "https://api.moonshot.cn/v1", model: "moonshot-v1-8k", icon: "brand-kimi", color: "#111827" },
  { type: "openai_compatible", label: "自定义 OpenAI 兼容", baseUrl: "", model: "", icon: "brand-custom", color: "#6B7280" },
];

export function providerPreset(type) {
  return providerPresets.find((p) => p.type === type) ?? providerPresets[providerPresets.length - 1];
}

export const syncIntervalOptions = [
  { secs: 300, label: "5 分钟" },
  { secs: 600, label: "10 分钟" },
  { secs: 900, label: "15 分钟" },
  { secs: 1800, label: "30 分钟" },
  { secs: 3600, label: "1 小时" },
  { secs: 7200, label: "2 小时" },
  { secs: 14400, label: "4 小时" },
];

export function syncIntervalLabel(secs) {
  return syncIntervalOptions.find((o) => o.secs === secs)?.label ?? `${secs} 秒`;
}

export const themeModeOptions = [
  { mode: "system", label: "跟随系统" },
  { mode: "light", label: "浅色" },
  { mode: "dark", label: "暗色" },
];
export const themeModeLabels = Object.fromEntries(themeModeOptions.map((o) => [o.mode, o.label]));

// Monday first, Sunday last.
export const weekdayChipOrder = [1, 2, 3, 4, 5, 6, 0];

export const hourText = (h) => `${String(h).padStart(2, "0")}:00`;

export function reminderSummaryText(s) {
  return (
    `每${weekdayNames[s.weekday] ?? ""} ${hourText(s.hour)} · ` +
    `阈值:久无进展 ${s.idle_days} 天 / 临近截止 ${s.due_soon_days} 天 / 挂起 ${s.paused_days} 天`
  );
}

export function stripUrlScheme(url) {
  return String(url ?? "").replace(/^https?:\/\//, "");
}

// True when no provider is both default and enabled although some exist.
export function noUsableDefault(providers) {
  return providers.length > 0 && !providers.some((p) => p.is_default && p.enabled);
}

// The key state a provider row shows: its hint, or the missing-key warning.
export function keyState(hint) {
  return typeof hint === "string" && hint !== "" ? { text: hint, missing: false } : { text: "key 缺失", missing: true };
}

// The toast after the enable switch of a row changed.
export function enableToast(provider, enabled) {
  if (!enabled && provider.is_default) return "已停用,并取消了它的默认";
  return enabled ? "已启用" : "已停用";
}

// The sheet's fields as a dirty test compares them.
export function providerFormDirty(initial, now) {
  if (now.key !== "") return true;
  return ["type", "name", "url", "model", "isDefault"].some((k) => initial[k] !== now[k]);
}
