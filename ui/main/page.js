// The main page's view state and the operations every view uses to paint and navigate.
import { invoke, waitForPaint } from "../shared/bridge.js";
import { closeDatePickers } from "../shared/date-picker.js";
import { createTickets } from "../shared/tickets.js";
import { closeConfirmPopover, toast, toastError } from "./widgets.js";

export const filters = ["all", "active", "paused", "completed", "archived"];

export const state = {
  currentView: { kind: "list" },
  statusFilter: "all",
  // data-attribute key (dataset form) -> handler(value, element, event), tried in insertion order
  paneActions: new Map(),
  // own optimistic writes whose "data-changed" is still to come
  pendingOwnEdits: 0,
  revealing: false,
};

const renderers = {};
const leavers = {};

// Views register here so that the shell does not import them (and they can import the shell).
// `leave` runs when another kind of view is rendered after this one.
export function registerView(kind, render, leave = null) {
  renderers[kind] = render;
  if (leave) leavers[kind] = leave;
}

export const viewKey = (view) => (view.kind === "detail" ? `detail:${view.goalId}` : view.kind);

// Renders are not queued: each takes a ticket, and one outrun by a newer paint draws nothing.
const renders = createTickets();
let lastPaintedKey = "";
let lastPaintedHtml = null;
let lastRenderedKind = null;

export async function refreshSidebar() {
  const asked = askUnread();
  const st = await invoke("sidebar_state");
  for (const f of filters) {
    const el = document.querySelector(`[data-count="${f}"]`);
    if (el) el.textContent = String(st.counts?.[f] ?? 0);
  }
  setReminderBadge(st.unread, asked);
  markSidebarItem();
}

// The sidebar's highlight follows the current view and filter.
export function markSidebarItem() {
  const view = state.currentView.kind;
  for (const item of document.querySelectorAll(".sidebar .src-item")) {
    const on =
      view === "list" || view === "detail"
        ? item.dataset.filter === state.statusFilter
        : item.dataset.view !== undefined && item.dataset.view === view;
    item.classList.toggle("src-item--active", on);
  }
}

// A frame that has to reach the screen before the next view transition freezes it.
let feedbackPaint = null;
export function paintFeedbackFirst() {
  feedbackPaint = waitForPaint();
}

// Several calls read the unread count, and their answers may come back in any order: each call
// takes a number when it asks, and an answer older than the one on the badge is dropped.
const unreadReads = createTickets();
export const askUnread = unreadReads.take;

export function setReminderBadge(unread, asked) {
  if (!unreadReads.use(asked)) return;
  const badge = document.querySelector("[data-reminder-badge]");
  if (badge) badge.textContent = unread > 0 ? String(unread) : "";
}

// The badge from the unread count; a failed read empties it.
export function updateReminderBadge() {
  const asked = askUnread();
  invoke("reminder_unread_count").then(
    (n) => setReminderBadge(n, asked),
    () => setReminderBadge(0, asked),
  );
}

// `quiet`: a refresh after someone else's change. When it would paint what is on screen already,
// the pane is left alone, so that a click or an open popover is not lost to a redundant repaint.
export async function renderView({ quiet = false } = {}) {
  const ctx = { ticket: renders.take(), view: state.currentView, quiet };
  if (lastRenderedKind && lastRenderedKind !== ctx.view.kind) leavers[lastRenderedKind]?.();
  lastRenderedKind = ctx.view.kind;
  try {
    await refreshSidebar();
    const render = renderers[ctx.view.kind];
    if (render) await render(ctx);
  } catch (err) {
    toastError(err);
  }
}

// A render is stale once a newer one has painted.
export const isStale = (ctx) => !!ctx && renders.isOutrun(ctx.ticket);

// The only way a view replaces the pane. Answers false when nothing was painted: the render was
// stale, or it was quiet and the pane shows its markup already.
export async function setPaneContent(html, flush = false, ctx = null) {
  // A view transition keeps the old frame on screen until both of its snapshots are taken: the
  // click's own feedback reaches the screen first.
  if (feedbackPaint) {
    const pending = feedbackPaint;
    await pending;
    if (feedbackPaint === pending) feedbackPaint = null;
  }
  if (ctx && !renders.use(ctx.ticket)) return false;
  const key = viewKey(ctx ? ctx.view : state.currentView);
  const changed = key !== lastPaintedKey;
  const painted = `${flush ? 1 : 0}${html}`;
  if (ctx?.quiet && !changed && painted === lastPaintedHtml) return false;
  lastPaintedKey = key;
  lastPaintedHtml = painted;
  closeConfirmPopover();
  closeDatePickers();
  const pane = document.getElementById("main-pane");
  const paint = () => {
    pane.classList.toggle("main-pane--flush", !!flush);
    pane.innerHTML = html;
  };
  if (changed && document.startViewTransition && !state.revealing && !document.hidden) {
    const transition = document.startViewTransition(paint);
    // A skipped or failed transition still ran its update; its other promises reject unheard.
    transition.ready.catch(() => {});
    transition.finished.catch(() => {});
    try {
      await transition.updateCallbackDone;
    } catch {
      // The update itself cannot fail; nothing to redo.
    }
  } else paint();
  return true;
}

export function navigate(view) {
  state.currentView = view;
  return renderView();
}

// An optimistic edit already on screen: the counter goes up before the write goes out, so that
// the write's own "data-changed" only refreshes the sidebar; a failure redraws from stored data.
export function ownEdit(write, okText = null) {
  state.pendingOwnEdits += 1;
  write().then(
    () => okText && toast(okText),
    (err) => {
      state.pendingOwnEdits = Math.max(0, state.pendingOwnEdits - 1);
      toastError(err);
      renderView();
    },
  );
}
