// The main window's frame: sidebar, window buttons, events from the native side, splash and guards.
import { getCurrentWindow, invoke, listen, waitForPaint } from "../shared/bridge.js";
import { attachOverlayScrollbar } from "../shared/overlay-scrollbar.js";
import { installAccount } from "./account-panel.js";
import { openGoalSheet } from "./goal-detail.js";
import "./goal-list.js";
import "./inbox.js";
import "./report.js";
import "./settings.js";
import { markSidebarItem, paintFeedbackFirst, refreshSidebar, renderView, state, updateReminderBadge } from "./page.js";

const win = getCurrentWindow();

function installPaneClicks() {
  const pane = document.getElementById("main-pane");
  pane.addEventListener("click", (e) => {
    for (let el = e.target; el && el !== pane; el = el.parentElement) {
      if (!el.dataset) continue;
      for (const [key, handler] of state.paneActions) {
        if (el.dataset[key] !== undefined) {
          handler(el.dataset[key], el, e);
          return;
        }
      }
    }
  });
}

// Cards, rows and sidebar entries that act like buttons open with Return or Space too.
function installButtonKeys() {
  document.addEventListener("keydown", (e) => {
    if ((e.key !== "Enter" && e.key !== " ") || e.ctrlKey || e.metaKey || e.altKey || e.repeat) return;
    const el = e.target;
    if (!(el instanceof HTMLElement) || el.getAttribute("role") !== "button" || el.tagName === "BUTTON") return;
    e.preventDefault();
    el.click();
  });
}

function installGuards() {
  document.addEventListener("contextmenu", (e) => e.preventDefault());
  document.addEventListener(
    "keydown",
    (e) => {
      const k = e.key.toLowerCase();
      const mod = e.ctrlKey || e.metaKey;
      if (e.key === "F12" || (mod && e.shiftKey && ["i", "j", "c"].includes(k)) || (mod && k === "u")) {
        e.preventDefault();
        e.stopPropagation();
      }
    },
    true,
  );
  const mark = (el) => {
    if ((el.tagName === "INPUT" || el.tagName === "TEXTAREA") && !el.hasAttribute("autocomplete")) {
      el.setAttribute("autocomplete", "off");
      el.setAttribute("data-form-type", "other");
    }
  };
  const pass = (root) => {
    if (!(root instanceof Element)) return;
    mark(root);
    root.querySelectorAll("input, textarea").forEach(mark);
  };
  pass(document.body);
  new MutationObserver((records) => records.forEach((r) => r.addedNodes.forEach(pass))).observe(document.body, {
    childList: true,
    subtree: true,
  });
}

// A press on a sidebar item highlights it at once, as a press on a card shows its focus; the view
// follows on the click. A press that ends elsewhere puts the highlight back.
function installSidebar() {
  const items = [...document.querySelectorAll(".sidebar .src-item")].filter((i) => i.dataset.filter || i.dataset.view);
  let pressed = null;
  for (const item of items) {
    item.addEventListener("pointerdown", (e) => {
      if (e.button !== 0) return;
      pressed = item;
      for (const other of items) other.classList.toggle("src-item--active", other === item);
    });
    item.addEventListener("click", () => {
      pressed = null;
      if (item.dataset.filter) {
        state.statusFilter = item.dataset.filter;
        state.currentView = { kind: "list" };
      } else {
        state.currentView = { kind: item.dataset.view };
      }
      markSidebarItem();
      paintFeedbackFirst();
      renderView();
    });
  }
  document.addEventListener(
    "pointerup",
    () => {
      if (!pressed) return;
      setTimeout(() => {
        if (!pressed) return;
        pressed = null;
        markSidebarItem();
      }, 0);
    },
    true,
  );
  document.getElementById("btn-new-goal").addEventListener("click", () => openGoalSheet());
}

// ---- Window buttons ----
const winButtons = () => ["win-min", "win-max", "win-close"].map((id) => document.getElementById(id));
let hoverFresh = true;

function clearWindowButtons() {
  for (const b of winButtons()) b?.classList.remove("is-hover", "is-press");
}

function markHoverStale() {
  hoverFresh = false;
  document.documentElement.classList.add("hover-stale");
}

async function syncMaximizeButton() {
  const btn = document.getElementById("win-max");
  let max = false;
  try {
    max = await win.isMaximized();
  } catch {
    return;
  }
  btn.querySelector("use")?.setAttribute("href", max ? "#i-win-restore" : "#i-win-max");
  btn.setAttribute("aria-label", max ? "还原" : "最大化");
}

function installWindowButtons() {
  const [min, max, close] = winButtons();
  for (const b of [min, max, close]) {
    b.addEventListener("pointerenter", () => hoverFresh && b.classList.add("is-hover"));
    b.addEventListener("pointerleave", () => b.classList.remove("is-hover", "is-press"));
    b.addEventListener("pointerdown", () => b.classList.add("is-press"));
    b.addEventListener("pointerup", () => b.classList.remove("is-press"));
    b.addEventListener("pointercancel", () => b.classList.remove("is-press"));
  }
  min.addEventListener("click", () => {
    clearWindowButtons();
    win.minimize().catch(() => {});
  });
  max.addEventListener("click", async () => {
    await win.toggleMaximize().catch(() => {});
    syncMaximizeButton();
  });
  close.addEventListener("click", () => {
    clearWindowButtons();
    win.close().catch(() => {});
  });
  document.addEventListener("mousemove", () => {
    if (hoverFresh) return;
    hoverFresh = true;
    document.documentElement.classList.remove("hover-stale");
  });
  document.addEventListener("visibilitychange", () => document.hidden && clearWindowButtons());
  win.onResized(() => syncMaximizeButton());
  syncMaximizeButton();
}

// ---- Events ----
let debounce = 0;

async function renderThenReveal() {
  clearWindowButtons();
  markHoverStale();
  state.revealing = true;
  try {
    await renderView();
    await waitForPaint();
  } finally {
    state.revealing = false;
    invoke("reveal_main_window").catch(() => {});
  }
}

function subscribe() {
  listen("data-changed", () => {
    if (state.pendingOwnEdits > 0) {
      state.pendingOwnEdits -= 1;
      refreshSidebar().catch(() => {});
      return;
    }
    clearTimeout(debounce);
    debounce = setTimeout(() => {
      if (["list", "detail", "settings"].includes(state.currentView.kind)) renderView({ quiet: true });
      else refreshSidebar().catch(() => {});
    }, 50);
  });
  listen("main-shown", () => {
    clearWindowButtons();
    state.statusFilter = "all";
    state.currentView = { kind: "list" };
    renderThenReveal();
  });
  listen("nav-settings", () => {
    state.currentView = { kind: "settings" };
    renderThenReveal();
  });
  listen("nav-goal", (e) => {
    clearWindowButtons();
    state.currentView = { kind: "detail", goalId: Number(e.payload) };
    renderThenReveal();
  });
  listen("reminders-updated", () => {
    updateReminderBadge();
    if (state.currentView.kind === "inbox") renderView();
  });
}

// ---- Splash ----
function countUpSidebar() {
  for (const el of document.querySelectorAll(".sidebar .count")) {
    const n = /^\d+$/.test(el.textContent) ? Number(el.textContent) : 0;
    if (n <= 0) continue;
    const start = performance.now();
    const step = (t) => {
      const p = Math.min(1, (t - start) / 620);
      el.textContent = String(Math.round((1 - (1 - p) ** 3) * n));
      if (p < 1) requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  }
}

function playSplash(splash) {
  const badge = document.getElementById("splash-badge");
  const word = splash.querySelector(".splash__word");
  const tag = splash.querySelector(".splash__tag");
  const logo = document.querySelector(".topbar__logo");
  if (!badge || !word || !tag || !logo) {
    splash.remove();
    return;
  }
  splash.classList.add("play");
  setTimeout(() => {
    word.style.opacity = "1";
    tag.style.opacity = "0.9";
    splash.classList.replace("play", "reveal");
    const shell = document.querySelector(".app-shell");
    shell.classList.add("is-revealing");
    setTimeout(() => shell.classList.remove("is-revealing"), 1300);
    countUpSidebar();
    void splash.offsetWidth;
    const b = badge.getBoundingClientRect();
    const l = logo.getBoundingClientRect();
    const s = l.width / b.width;
    const dx = l.left + l.width / 2 - (b.left + b.width / 2);
    const dy = l.top + l.height / 2 - (b.top + b.height / 2);
    badge.style.transition = "transform .74s cubic-bezier(.66,0,.24,1), border-radius .74s ease, box-shadow .74s ease";
    badge.style.transform = `translate(${dx}px, ${dy}px) scale(${s})`;
    badge.style.borderRadius = `${19 * s}px`;
    badge.style.boxShadow = "0 4px 12px rgba(108,92,231,.30)";
    for (const el of [word, tag]) {
      el.style.transition = "opacity .35s ease, transform .45s ease";
      el.style.opacity = "0";
      el.style.transform = "translateY(-6px)";
    }
    setTimeout(() => splash.remove(), 780);
  }, 2150);
}

async function initSplash() {
  const splash = document.getElementById("splash");
  if (!splash) return;
  if (matchMedia("(prefers-reduced-motion: reduce)").matches) {
    splash.remove();
    return;
  }
  const autostart = await invoke("launched_via_autostart").catch(() => false);
  if (autostart === true) splash.remove();
  else playSplash(splash);
}

export function start() {
  attachOverlayScrollbar(document.getElementById("main-pane"));
  attachOverlayScrollbar(document.querySelector(".sidebar"));
  installPaneClicks();
  installButtonKeys();
  installGuards();
  installSidebar();
  installWindowButtons();
  subscribe();
  installAccount({ onAccountChanged: () => state.currentView.kind === "settings" && renderView() });
  initSplash();
  renderView();
}
