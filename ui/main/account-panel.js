// The account entry in the sidebar, the sync hint in the title bar, the account popover and the
// auth card. Draws the native account and sync state and sends the user's requests.
import { invoke, listen } from "../shared/bridge.js";
import { escapeHtml, iconSvg } from "../shared/format.js";
import { oncePerIntent } from "../shared/once.js";
import { localTimeText } from "./dates.js";
import { authCardCheck, maskPhone, PHONE_MESSAGE, phoneValid, RESEND_MS, resendSeconds, syncHintModel } from "./account.js";
import { closeSheet, toast, toastError } from "./widgets.js";

export { maskPhone };

let authState = null;
let lastSyncOkAt = null;
let codeResendAt = 0;
let popover = null; // { el, onDoc }

export function currentAccount() {
  return authState;
}

export function renderAuthEntry() {
  const entry = document.getElementById("auth-entry");
  const label = document.getElementById("auth-entry-label");
  if (!entry || !label) return;
  entry.classList.toggle("auth-entry--in", !!authState);
  label.textContent = authState ? maskPhone(authState.phone) : "登录后可跨端同步";
}

export function renderSyncHint(state) {
  const hint = document.getElementById("sync-hint");
  if (!hint) return;
  const model = syncHintModel(authState, lastSyncOkAt, state, (t) => localTimeText(new Date(t)));
  if (!model) {
    hint.hidden = true;
    return;
  }
  hint.hidden = false;
  hint.removeAttribute("data-tip");
  hint.className = model.cls;
  hint.innerHTML = `${iconSvg(model.icon)}${escapeHtml(model.text)}`;
  if (model.tip) hint.dataset.tip = model.tip;
}

export function closeUserPopover() {
  if (!popover) return;
  popover.el.remove();
  document.removeEventListener("click", popover.onDoc, true);
  clearTimeout(popover.timer);
  popover = null;
}

export function toggleUserPopover(anchor) {
  if (popover) {
    closeUserPopover();
    return;
  }
  if (!authState) return;
  const el = document.createElement("div");
  el.className = "user-pop";
  el.innerHTML =
    `<button type="button" class="user-pop__item" data-user-sync>${iconSvg("i-refresh")} 立即同步数据</button>` +
    `<button type="button" class="user-pop__item user-pop__item--danger" data-user-logout>${iconSvg("i-logout")} 退出登录</button>`;
  document.body.appendChild(el);
  const r = anchor.getBoundingClientRect();
  el.style.left = `${Math.max(8, r.left)}px`;
  el.style.top = `${Math.max(8, r.top - el.offsetHeight - 8)}px`;
  // The anchor's own click toggles: a second press closes through it, not through here.
  const onDoc = (e) => {
    if (!el.contains(e.target) && !anchor.contains(e.target)) closeUserPopover();
  };
  popover = { el, onDoc, timer: setTimeout(() => document.addEventListener("click", onDoc, true), 0) };
  el.querySelector("[data-user-sync]").addEventListener("click", async () => {
    closeUserPopover();
    try {
      await invoke("sync_now");
      toast("同步完成");
    } catch (err) {
      toastError(err);
    }
  });
  el.querySelector("[data-user-logout]").addEventListener("click", async () => {
    closeUserPopover();
    try {
      await invoke("auth_logout");
      toast("已退出登录");
    } catch (err) {
      toastError(err);
    }
  });
}

const TITLES = { register: "注册 Fennimar", reset: "重置密码", sms: "登录 Fennimar", pwd: "登录 Fennimar" };
const SUBMIT = { register: "注 册", reset: "重置并登录", sms: "登 录", pwd: "登 录" };
const BUSY = { register: "注册中…", reset: "重置中…", sms: "登录中…", pwd: "登录中…" };

function field(label, box, link = "") {
  const head = link
    ? `<div class="auth-label-row"><div class="auth-label">${label}</div>${link}</div>`
    : `<div class="auth-label">${label}</div>`;
  return `<div class="auth-field">${head}${box}</div>`;
}

function cardHtml(mode) {
  const phone = field(
    "手机号",
    `<div class="auth-box"><span class="auth-box__prefix">+86</span><span class="auth-box__sep"></span>` +
      `<input id="af-phone" class="auth-input" type="tel" inputmode="numeric" maxlength="11" placeholder="请输入手机号"></div>`,
  );
  const code = field(
    "验证码",
    `<div class="auth-code-row"><div class="auth-box">` +
      `<input id="af-code" class="auth-input auth-input--code" inputmode="numeric" maxlength="6" placeholder="6 位数字"></div>` +
      `<button type="button" id="af-send" class="auth-code-btn">获取验证码</button></div>`,
  );
  const pwd = (label, id, placeholder, link = "") =>
    field(label, `<div class="auth-box"><input id="${id}" class="auth-input" type="password" placeholder="${placeholder}"></div>`, link);
  const fields = {
    sms: phone + code,
    pwd: phone + pwd("密码", "af-pwd", "请输入密码", `<a href="#" id="af-to-reset" class="auth-forget">忘记密码?</a>`),
    register: phone + code + pwd("设置密码", "af-pwd", "至少 8 位") + pwd("确认密码", "af-pwd2", "再输入一次"),
    reset: phone + code + pwd("新密码", "af-pwd", "至少 8 位") + pwd("确认密码", "af-pwd2", "再输入一次"),
  }[mode];
  const back =
    mode === "register" || mode === "reset"
      ? `<button type="button" id="af-back" class="auth-card__back" aria-label="返回登录">${iconSvg("i-chevron-left")}</button>`
      : "";
  const tabs =
    mode === "sms" || mode === "pwd"
      ? `<div class="auth-tabs"><button type="button" id="af-tab-sms" class="auth-tab${mode === "sms" ? " auth-tab--active" : ""}">验证码登录</button>` +
        `<button type="button" id="af-tab-pwd" class="auth-tab${mode === "pwd" ? " auth-tab--active" : ""}">密码登录</button></div>`
      : "";
  const foot =
    mode === "sms" || mode === "pwd"
      ? `<div class="auth-foot">还没有账号?<a href="#" id="af-to-register">注册账号</a></div>`
      : "";
  return (
    back +
    `<div class="auth-card__head"><span class="auth-card__logo"><span class="auth-card__ring"><span class="auth-card__pip"></span></span></span>` +
    `<div class="auth-card__title">${TITLES[mode]}</div></div>` +
    tabs +
    `<div class="auth-fields">${fields}</div>` +
    `<div id="af-error" class="auth-error"></div>` +
    `<button type="button" id="af-submit" class="auth-submit">${SUBMIT[mode]}</button>` +
    foot
  );
}

export function bindCodeButton(button, phoneInput, errorLine) {
  let sending = false;
  const tick = () => {
    if (!button.isConnected) return false;
    if (sending) return true;
    const n = resendSeconds(codeResendAt, Date.now());
    button.disabled = n > 0;
    button.textContent = n > 0 ? `${n}s 后重发` : "获取验证码";
    return true;
  };
  tick();
  const timer = setInterval(() => {
    if (!tick()) clearInterval(timer);
  }, 500);
  button.addEventListener("click", async () => {
    if (sending || button.disabled) return;
    errorLine.textContent = "";
    const phone = phoneInput.value.trim();
    if (!phoneValid(phone)) {
      errorLine.textContent = PHONE_MESSAGE;
      return;
    }
    sending = true;
    button.disabled = true;
    button.textContent = "发送中…";
    try {
      await invoke("auth_send_code", { phone });
      codeResendAt = Date.now() + RESEND_MS;
      toast("验证码已发送");
    } catch (err) {
      errorLine.textContent = String(err);
    } finally {
      sending = false;
      tick();
    }
  });
}

async function submit(mode, card) {
  const errorLine = card.querySelector("#af-error");
  const button = card.querySelector("#af-submit");
  const value = (id) => card.querySelector(`#${id}`)?.value ?? "";
  errorLine.textContent = "";
  const phone = value("af-phone").trim();
  if (!phoneValid(phone)) {
    errorLine.textContent = PHONE_MESSAGE;
    return;
  }
  button.disabled = true;
  button.textContent = BUSY[mode];
  try {
    const fields = { phone, code: value("af-code").trim(), password: value("af-pwd"), confirm: value("af-pwd2") };
    const refused = authCardCheck(mode, fields);
    if (refused) throw refused;
    if (mode === "register") {
      await invoke("auth_register", { phone, code: fields.code, password: fields.password });
      toast("注册成功,已登录");
    } else if (mode === "reset") {
      await invoke("auth_reset_password", { phone, code: fields.code, password: fields.password });
      toast("密码已重置,已登录");
    } else if (mode === "sms") {
      await invoke("auth_login_sms", { phone, code: fields.code });
      toast("登录成功");
    } else {
      await invoke("auth_login_password", { phone, password: fields.password });
      toast("登录成功");
    }
    closeSheet();
  } catch (err) {
    errorLine.textContent = String(err);
  } finally {
    button.disabled = false;
    button.textContent = SUBMIT[mode];
  }
}

// Login, registration and reset: one call per intent, whichever card of the panel sent it.
const submitOnce = oncePerIntent(submit, () => [document.getElementById("af-submit")]);

export function openAuthCard(mode = "sms", phone = "") {
  const root = document.getElementById("modal-root");
  let overlay = document.getElementById("af-overlay");
  if (!overlay) {
    root.innerHTML = `<div id="af-overlay" class="overlay"><div id="af-card" class="auth-card"></div></div>`;
    overlay = document.getElementById("af-overlay");
    let armed = false;
    overlay.addEventListener("mousedown", (e) => (armed = e.target === overlay));
    overlay.addEventListener("mouseup", (e) => {
      if (armed && e.target === overlay) closeSheet();
      armed = false;
    });
    overlay.addEventListener("keydown", (e) => {
      if (overlay.dataset.closing) return;
      if (e.key === "Escape") {
        e.preventDefault();
        closeSheet();
      } else if (e.key === "Enter") {
        e.preventDefault();
        document.getElementById("af-submit")?.click();
      }
    });
  }
  const card = document.getElementById("af-card");
  card.innerHTML = cardHtml(mode);
  const phoneInput = card.querySelector("#af-phone");
  phoneInput.value = phone;
  const send = card.querySelector("#af-send");
  if (send) bindCodeButton(send, phoneInput, card.querySelector("#af-error"));
  const button = card.querySelector("#af-submit");
  button.addEventListener("click", () => submitOnce(mode, card));
  const switchTo = (m) => (e) => {
    e.preventDefault();
    openAuthCard(m, phoneInput.value);
  };
  card.querySelector("#af-tab-sms")?.addEventListener("click", (e) => mode !== "sms" && switchTo("sms")(e));
  card.querySelector("#af-tab-pwd")?.addEventListener("click", (e) => mode !== "pwd" && switchTo("pwd")(e));
  card.querySelector("#af-to-register")?.addEventListener("click", switchTo("register"));
  card.querySelector("#af-to-reset")?.addEventListener("click", switchTo("reset"));
  card.querySelector("#af-back")?.addEventListener("click", switchTo("sms"));
  phoneInput.focus();
}

export async function loadAccountState() {
  try {
    authState = await invoke("auth_state");
    const status = await invoke("sync_status");
    lastSyncOkAt = status?.last_ok_at ?? null;
  } catch {
    // A failed start leaves the page logged out until the next "auth-changed".
  }
  renderAuthEntry();
  renderSyncHint();
}

// The entry's click and the two account events; `onAccountChanged` redraws what follows the
// account (the settings view).
export function installAccount({ onAccountChanged } = {}) {
  const entry = document.getElementById("auth-entry");
  entry?.addEventListener("click", (e) => {
    e.stopPropagation();
    if (authState) toggleUserPopover(entry);
    else openAuthCard();
  });
  listen("auth-changed", (e) => {
    authState = e.payload ?? null;
    renderAuthEntry();
    renderSyncHint();
    closeUserPopover();
    onAccountChanged?.();
  });
  listen("sync-state", (e) => {
    const p = e.payload ?? {};
    if ((p.state === "ok" || p.state === "error") && typeof p.last_ok_at === "string" && p.last_ok_at !== "")
      lastSyncOkAt = p.last_ok_at;
    renderSyncHint(p);
  });
  loadAccountState();
}
