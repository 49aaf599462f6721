// The account's page-side rules without the DOM: phone masking and checks, the resend lock,
// the sync hint's content and the auth card's local checks.

export const PHONE_MESSAGE = "请输入 11 位中国大陆手机号";
export const RESEND_MS = 60000;

// An 11-character phone as "138****8000"; any other length unchanged.
export function maskPhone(phone) {
  const text = String(phone ?? "");
  if (Array.from(text).length !== 11) return text;
  const chars = Array.from(text);
  return `${chars.slice(0, 3).join("")}****${chars.slice(7).join("")}`;
}

// "1" followed by exactly ten ASCII digits (after trimming).
export function phoneValid(phone) {
  return /^1[0-9]{10}$/.test(String(phone).trim());
}

// Seconds until the code button unlocks; 0 when it is free.
export function resendSeconds(resendAt, now) {
  const n = Math.ceil((resendAt - now) / 1000);
  return n > 0 ? n : 0;
}

// What the sync hint shows: null when hidden, else { cls, icon, text, tip }.
export function syncHintModel(authState, lastSyncOkAt, state, timeText) {
  if (!authState) return null;
  if (state?.state === "syncing") return { cls: "sync-hint sync-hint--syncing", icon: "i-refresh", text: " 正在同步…", tip: null };
  if (state?.state === "error") {
    const tip = typeof state.message === "string" && state.message !== "" ? state.message : null;
    return { cls: "sync-hint sync-hint--error", icon: "i-warning", text: " 同步失败", tip };
  }
  if (lastSyncOkAt) return { cls: "sync-hint", icon: "i-check-circle", text: ` ${timeText(lastSyncOkAt)}自动保存成功`, tip: null };
  return { cls: "sync-hint", icon: "i-cloud", text: " 等待首次同步", tip: null };
}

// The card's checks before a command, in order; the first failing text, or null.
export function authCardCheck(mode, { phone, code = "", password = "", confirm = "" }) {
  if (!phoneValid(phone)) return PHONE_MESSAGE;
  const chars = Array.from(password).length;
  if (mode === "register" || mode === "reset") {
    if (code.trim() === "") return "请输入验证码";
    if (chars < 8) return mode === "register" ? "密码至少 8 位" : "新密码至少 8 位";
    if (password !== confirm) return "两次输入的密码不一致";
    return null;
  }
  if (mode === "sms") return code.trim() === "" ? "请输入验证码" : null;
  if (mode === "pwd") return password === "" ? "请输入密码" : null;
  return null;
}
