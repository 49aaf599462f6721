// Toasts, the confirm popover and the sheet conventions of the modal root.
import { closeDatePickers } from "../shared/date-picker.js";
import { escapeHtml, iconSvg } from "../shared/format.js";

const TOAST_MS = 3000;

export function toast(text, isError = false) {
  const stack = document.getElementById("toast-stack");
  if (!stack) return;
  const el = document.createElement("div");
  el.className = "toast";
  el.innerHTML =
    `<span class="toast__icon${isError ? "" : " toast__icon--brand"}">` +
    `${iconSvg(isError ? "i-warning" : "i-check-circle", "icon")}</span>` +
    `<span class="toast__text">${escapeHtml(text)}</span>`;
  stack.prepend(el);
  setTimeout(() => {
    el.classList.add("toast--out");
    el.addEventListener("animationend", () => el.remove(), { once: true });
    // Without animations (reduced motion off-screen, hidden window) the element still goes.
    setTimeout(() => el.remove(), 400);
  }, TOAST_MS);
}

export function toastError(err) {
  toast(String(err), true);
}

let pop = null; // { el, anchor, cleanup }

export function closeConfirmPopover() {
  if (!pop) return;
  const { el, anchor, cleanup } = pop;
  pop = null;
  cleanup();
  el.remove();
  anchor.closest(".confirm-wrap")?.classList.remove("is-open");
}

export function showConfirmPopover(anchor, text, onConfirm, okLabel = "删除") {
  if (pop) {
    const same = pop.anchor === anchor;
    closeConfirmPopover();
    if (same) return;
  }
  const el = document.createElement("div");
  el.className = "confirm-pop confirm-pop--fixed";
  el.innerHTML =
    `<div class="confirm-pop__text">${escapeHtml(text)}</div>` +
    `<div class="confirm-pop__actions"><button type="button" class="btn btn--sm" data-pop-cancel>取消</button>` +
    `<button type="button" class="btn btn--sm confirm-pop__ok" data-pop-ok>${escapeHtml(okLabel)}</button></div>`;
  document.body.appendChild(el);
  anchor.closest(".confirm-wrap")?.classList.add("is-open");

  const a = anchor.getBoundingClientRect();
  const p = el.getBoundingClientRect();
  const W = document.documentElement.clientWidth;
  const H = document.documentElement.clientHeight;
  let top = a.bottom + 6;
  if (top + p.height > H - 8) top = a.top - p.height - 6;
  top = Math.max(8, top);
  const left = Math.max(8, Math.min(a.right - p.width, W - p.width - 8));
  el.style.top = `${Math.round(top)}px`;
  el.style.left = `${Math.round(left)}px`;

  const onOutside = (e) => {
    if (!el.contains(e.target) && !anchor.contains(e.target)) closeConfirmPopover();
  };
  const onAway = () => closeConfirmPopover();
  const timer = setTimeout(() => document.addEventListener("click", onOutside, true), 0);
  window.addEventListener("resize", onAway);
  document.addEventListener("scroll", onAway, true);
  const cleanup = () => {
    clearTimeout(timer);
    document.removeEventListener("click", onOutside, true);
    window.removeEventListener("resize", onAway);
    document.removeEventListener("scroll", onAway, true);
  };
  pop = { el, anchor, cleanup };

  el.addEventListener("click", (e) => {
    const t = e.target instanceof Element ? e.target.closest("button") : null;
    if (!t) return;
    e.stopPropagation();
    if (t.hasAttribute("data-pop-cancel")) closeConfirmPopover();
    else if (t.hasAttribute("data-pop-ok")) {
      closeConfirmPopover();
      onConfirm();
    }
  });
}

export function bindConfirmPopover(element, text, onConfirm) {
  element.addEventListener("click", (e) => {
    e.stopPropagation();
    showConfirmPopover(element, text, onConfirm);
  });
}

const modalRoot = () => document.getElementById("modal-root");

export function closeSheet() {
  closeConfirmPopover();
  closeDatePickers();
  const root = modalRoot();
  if (!root) return;
  const overlay = root.querySelector(".overlay");
  if (!overlay) {
    root.innerHTML = "";
    return;
  }
  if (overlay.dataset.closing) return;
  overlay.dataset.closing = "1";
  // A closing sheet takes no more input: a key typed during its animation would act twice.
  overlay.inert = true;
  if (overlay.contains(document.activeElement)) document.activeElement.blur();
  overlay.classList.add("overlay--out");
  let done = false;
  const finish = () => {
    if (done) return;
    done = true;
    // A sheet opened meanwhile replaced this overlay and stays.
    if (overlay.parentNode === root) root.innerHTML = "";
  };
  overlay.addEventListener("animationend", (e) => e.target === overlay && finish());
  setTimeout(finish, 240);
}

// Writes one overlay with its sheet into the modal root, replacing what it held.
export function openSheet(html) {
  const root = modalRoot();
  closeConfirmPopover();
  root.innerHTML = html;
  return root.firstElementChild;
}

export function bindSheetDismiss({ overlay, cancelBtn, isDirty }) {
  const dismiss = () => {
    if (isDirty && isDirty()) {
      showConfirmPopover(cancelBtn, "内容已修改,确定不保存并关闭?", closeSheet, "不保存");
    } else closeSheet();
  };
  let downOnBackdrop = false;
  overlay.addEventListener("mousedown", (e) => (downOnBackdrop = e.target === overlay));
  overlay.addEventListener("mouseup", (e) => {
    if (downOnBackdrop && e.target === overlay) dismiss();
    downOnBackdrop = false;
  });
  cancelBtn.addEventListener("click", (e) => {
    e.stopPropagation();
    dismiss();
  });
  overlay.addEventListener("keydown", (e) => {
    if (overlay.dataset.closing) return;
    if (e.key === "Escape") {
      e.preventDefault();
      dismiss();
    }
  });
}
