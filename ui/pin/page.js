// The pin page: draws the card, the collapsed card, the docked strip or the selection screen
// from the last accepted pin state. The native side owns placement, docking and drags; the page
// reports its size, starts drags and follows the state and preview events.
import "../shared/theme.js";
import { invoke, listen, shellCall } from "../shared/bridge.js";
import { createTickets } from "../shared/tickets.js";
import {
  MARGIN, dockStripHeight, dockStripHtml, emptyHtml, goalHtml, headerHtml, isDocked,
  parseDockPreview, parsePinState, selectHtml, todoHtml, togglePick,
} from "./logic.js";
import {
  adopt, adoptDragEnd, closeSelection, countdownEnded, countdownStarted, createPinState,
  dataChanged, drawPlan, expandedToRead, goalsRead, openSelection, previewEvent,
  startupAnswered, stateEvent, takeDeferredDraw, todoDone, todosRead, toggleExpanded, undocked,
} from "./state.js";

const root = document.getElementById("pin-root");

const st = createPinState();
// The start-up read and every state event take one: an event newer than the read wins.
const stateTickets = createTickets();
// Every draw takes one; a draw that a newer one has begun after stops at its next step.
const renders = createTickets();
let pinInitialised = false;
let initRunning = false;
let undocking = false;
// To-do checks in their undo countdown, by id: the timer that commits each.
const pendingChecks = new Map();
let morphTimer = null;
let headerDrag = null;
// Where the native side polls the pointer itself (Windows, and the desktop host here), it follows
// the drag and ends it on release; elsewhere the shell moves the window and the page ends it.
const nativeFollows =
  navigator.userAgent.includes("Windows") || !!globalThis.webkit?.messageHandlers?.fm;

async function safeInvoke(cmd, args) {
  try {
    return { ok: true, value: await (args === undefined ? invoke(cmd) : invoke(cmd, args)) };
  } catch {
    return { ok: false };
  }
}

const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
const twoFrames = async () => { await frame(); await frame(); };
const delay = (ms) => new Promise((r) => setTimeout(r, ms));
const box = () => root.getBoundingClientRect();

function applyPreviewMarks() {
  root.classList.toggle("pin-window--dock-preview", st.preview.active);
  root.dataset.previewActive = st.preview.active ? "true" : "false";
  root.dataset.previewSide = st.preview.side ?? "";
}

function applyRootClasses(kind) {
  root.classList.toggle("pin-window--collapsed", st.pin.mode === "collapsed" && kind === "list");
  root.classList.toggle("pin-window--docked", kind === "dock");
  root.classList.toggle("pin-window--select", kind === "select");
  root.dataset.pinMode = st.pin.mode;
  applyPreviewMarks();
}

// --- morph ---
const FLIP_PROPS = ["--pin-flip-x", "--pin-flip-y", "--pin-flip-scale-x", "--pin-flip-scale-y", "--pin-flip-origin"];
function clearFlip() {
  root.classList.remove("pin-window--morphing", "pin-window--flip-measuring");
  for (const p of FLIP_PROPS) root.style.removeProperty(p);
}
function flipMeasure(old, anchor) {
  clearTimeout(morphTimer);
  morphTimer = null;
  clearFlip();
  if (!old) return false;
  const now = box();
  if (!now.width || !now.height) return false;
  const right = anchor === "right";
  root.style.setProperty("--pin-flip-x", `${(right ? old.right - now.right : old.left - now.left)}px`);
  root.style.setProperty("--pin-flip-y", `${(old.top + old.height / 2) - (now.top + now.height / 2)}px`);
  root.style.setProperty("--pin-flip-scale-x", String(old.width / now.width));
  root.style.setProperty("--pin-flip-scale-y", String(old.height / now.height));
  root.style.setProperty("--pin-flip-origin", right ? "right center" : "left center");
  root.classList.add("pin-window--flip-measuring");
  void root.offsetWidth;
  return true;
}
function flipPlay(measured) {
  if (!measured) return;
  root.classList.remove("pin-window--flip-measuring");
  void root.offsetWidth;
  root.classList.add("pin-window--morphing");
  morphTimer = setTimeout(() => { morphTimer = null; clearFlip(); }, 220);
}
function waitForMorph() {
  if (!root.classList.contains("pin-window--morphing")) return Promise.resolve();
  return new Promise((resolve) => {
    const done = (e) => {
      if (e && e.target !== root) return;
      root.removeEventListener("animationend", done);
      root.removeEventListener("animationcancel", done);
      clearTimeout(t);
      resolve();
    };
    const t = setTimeout(done, 280);
    root.addEventListener("animationend", done);
    root.addEventListener("animationcancel", done);
  });
}

async function reportPinSize(seq) {
  await twoFrames();
  if (!renders.isNewest(seq)) return;
  await safeInvoke("pin_resize", {
    width: root.offsetWidth + MARGIN,
    height: root.offsetHeight + MARGIN,
    dockOuterHeight: dockStripHeight(st.goals.length) + MARGIN,
  });
}

async function fetchGoals(seq) {
  const r = await safeInvoke("pin_goals");
  if (!renders.isNewest(seq)) return false;
  goalsRead(st, r.ok ? r.value : null);
  return true;
}

// --- drawing ---
export function renderPin(old = null, anchor = null, withoutFetch = false) {
  const seq = renders.take();
  const plan = drawPlan(st);
  if (plan.kind === "select") return renderPinSelect(seq);
  if (plan.kind === "dock")
    return renderPinDock(seq, plan.side, plan.preview, old, plan.preview ? anchor ?? plan.side : anchor, withoutFetch);
  if (plan.kind === "collapsed") return renderPinCollapsed(seq, old, anchor, withoutFetch);
  return renderPinList(seq, old, anchor, withoutFetch);
}

async function morphThenReport(seq, old, anchor) {
  const measured = flipMeasure(old, anchor);
  if (measured) {
    flipPlay(true);
    await waitForMorph();
    if (!renders.isNewest(seq)) return;
  }
  await reportPinSize(seq);
}

async function renderPinList(seq, old, anchor, withoutFetch) {
  if (!withoutFetch) {
    if (!(await fetchGoals(seq))) return;
    for (const id of expandedToRead(st)) {
      const r = await safeInvoke("todo_list", { goalId: id });
      if (!renders.isNewest(seq)) return;
      todosRead(st, id, r.ok ? r.value : null);
    }
  }
  applyRootClasses("list");
  const pendingIds = new Set(pendingChecks.keys());
  root.innerHTML =
    headerHtml(st.goals.length, false) +
    `<div class="pin-body">${st.goals.length
      ? st.goals.map((g) => goalHtml(g, st.expanded.has(g.id), st.openTodos.get(g.id), pendingIds)).join("")
      : emptyHtml()}</div>`;
  bindCard();
  await morphThenReport(seq, old, anchor);
}

async function renderPinCollapsed(seq, old, anchor, withoutFetch) {
  if (!withoutFetch && !(await fetchGoals(seq))) return;
  applyRootClasses("list");
  root.innerHTML = headerHtml(st.goals.length, true);
  bindCard();
  await morphThenReport(seq, old, anchor);
}

function setDockHeight() {
  const h = dockStripHeight(st.goals.length);
  root.style.setProperty("--pin-dock-height", `${h}px`);
  return h;
}

async function renderPinDock(seq, side, preview, old, anchor, withoutFetch) {
  if (!preview && !withoutFetch && !(await fetchGoals(seq))) return;
  if (!renders.isNewest(seq)) return;
  applyRootClasses("dock");
  const h = setDockHeight();
  root.innerHTML = dockStripHtml(st.goals, side, preview);
  bindDockStrip();
  const big = !!old && old.width > 60;
  const measured = flipMeasure(old, anchor);
  if (big && measured) {
    flipPlay(true);
    await waitForMorph();
    if (!renders.isNewest(seq)) return;
  } else {
    if (!renders.isNewest(seq)) return;
    flipPlay(measured);
    if (measured) await waitForMorph();
    else await twoFrames();
    if (!renders.isNewest(seq)) return;
  }
  if (!preview) await safeInvoke("pin_shell_commit_dock", { side, outerHeight: h + MARGIN });
}

async function settlePinDock(side) {
  const seq = renders.take();
  applyRootClasses("dock");
  const h = setDockHeight();
  root.querySelector("[data-dock-strip]")?.removeAttribute("data-dock-preview");
  await waitForMorph();
  if (!renders.isNewest(seq)) return;
  await safeInvoke("pin_shell_commit_dock", { side, outerHeight: h + MARGIN });
}

// --- selection screen ---
async function openPinSelect() {
  if (isDocked(st.pin.mode)) await undockNow();
  const [pinned, active] = await Promise.all([
    safeInvoke("pin_goals"),
    safeInvoke("goal_list", { status: "active" }),
  ]);
  if (openSelection(st, pinned.ok ? pinned.value : null, active.ok ? active.value : null)) {
    const r = await safeInvoke("pin_set_collapsed", { collapsed: false });
    if (r.ok) st.pin.mode = "expanded";
  }
  st.view = "select";
  renderPin();
}

async function renderPinSelect(seq) {
  applyRootClasses("select");
  root.innerHTML = selectHtml(st.candidates, st.selectionIds);
  root.querySelector("[data-back]")?.addEventListener("click", () => closePinSelect());
  root.querySelector("[data-done]")?.addEventListener("click", () => commitPinSelection());
  for (const el of root.querySelectorAll("[data-pick]")) {
    el.addEventListener("click", () => {
      st.selectionIds = togglePick(st.selectionIds, Number(el.dataset.pick));
      renderPin();
    });
  }
  await reportPinSize(seq);
}

async function commitPinSelection() {
  await safeInvoke("pin_set_selection", { ids: st.selectionIds });
  await closePinSelect();
}

async function closePinSelect() {
  if (closeSelection(st)) {
    const r = await safeInvoke("pin_set_collapsed", { collapsed: true });
    if (r.ok) st.pin.mode = "collapsed";
  }
  renderPin();
}

// --- to-dos with undo ---
function checkTodoWithUndo(id) {
  const row = root.querySelector(`.pin-todo[data-todo="${id}"]`);
  if (!row || row.classList.contains("pin-todo--done") || pendingChecks.has(id)) return;
  row.outerHTML = todoHtml({ id, text: row.querySelector(".pin-todo__text")?.textContent ?? "" }, true);
  bindTodoRow(root.querySelector(`.pin-todo[data-todo="${id}"]`));
  countdownStarted(st);
  pendingChecks.set(id, setTimeout(() => commitTodoCheck(id), 5000));
}

function undoTodoCheck(id) {
  const t = pendingChecks.get(id);
  if (t !== undefined) {
    clearTimeout(t);
    pendingChecks.delete(id);
    countdownEnded(st);
  }
  const row = root.querySelector(`.pin-todo[data-todo="${id}"]`);
  if (row) {
    row.classList.remove("pin-todo--done", "pin-todo--pending");
    const check = row.querySelector(".pin-todo__check");
    if (check) check.innerHTML = "";
  }
  flushDeferredRefresh();
}

async function commitTodoCheck(id) {
  pendingChecks.delete(id);
  countdownEnded(st);
  const row = root.querySelector(`.pin-todo[data-todo="${id}"]`);
  if (row) {
    row.classList.replace("pin-todo--pending", "pin-todo--leaving");
    await delay(320);
  }
  todoDone(st, id);
  await safeInvoke("todo_set_status", { id, done: true });
  flushDeferredRefresh();
}

function flushDeferredRefresh() {
  if (takeDeferredDraw(st)) renderPin();
}

// --- native events ---
function onPinStateChanged(payload) {
  const s = parsePinState(payload);
  if (!s) return;
  stateTickets.take();
  headerDrag = null;
  const then = stateEvent(st, s, root.classList.contains("pin-window--docked"));
  const old = then.kind === "draw" ? box() : null;
  applyPreviewMarks();
  if (then.kind === "undock") safeInvoke("pin_undock");
  else if (then.kind === "settle") settlePinDock(then.side);
  else if (then.kind === "draw") renderPin(old, then.anchor);
}

function onDockPreviewChanged(payload) {
  const then = previewEvent(st, parseDockPreview(payload));
  if (!then) return;
  const old = then.kind === "draw" ? box() : null;
  applyPreviewMarks();
  if (then.kind === "draw") renderPin(old, then.anchor, true);
}

// --- header drag ---
async function adoptDragResult(r) {
  const s = r.ok ? parsePinState(r.value) : null;
  if (!s) return;
  headerDrag = null;
  adoptDragEnd(st, s);
  if (st.view === "list") renderPin();
}

async function startHeaderDrag(d) {
  if (st.view === "select") {
    d.phase = "native";
    await shellCall("start_dragging").catch(() => {});
    if (headerDrag === d) headerDrag = null;
    return;
  }
  const r = await safeInvoke("pin_begin_drag", { source: "card" });
  if (!r.ok || r.value !== true) {
    if (headerDrag === d) headerDrag = null;
    return;
  }
  if (d.cancelled) {
    await adoptDragResult(await safeInvoke("pin_cancel_drag"));
    if (headerDrag === d) headerDrag = null;
    return;
  }
  d.phase = "native";
  if (nativeFollows) return;
  try {
    await shellCall("start_dragging");
    await adoptDragResult(await safeInvoke("pin_end_drag"));
  } catch {
    await adoptDragResult(await safeInvoke("pin_cancel_drag"));
  }
  if (headerDrag === d) headerDrag = null;
}

document.addEventListener("pointerdown", (e) => {
  if (e.button !== 0 || headerDrag) return;
  const t = e.target;
  if (!(t instanceof Element) || !t.closest(".pin-header") || t.closest("button") || t.closest("[data-dock-strip]")) return;
  headerDrag = { phase: "starting", cancelled: false };
  startHeaderDrag(headerDrag);
}, true);
const cancelStarting = () => {
  if (headerDrag && headerDrag.phase === "starting") headerDrag.cancelled = true;
};
document.addEventListener("pointerup", cancelStarting, true);
document.addEventListener("pointercancel", cancelStarting, true);

document.addEventListener("keydown", (e) => {
  if (e.key === "Escape" && st.view === "select") closePinSelect();
});

// --- strip input ---
// One press on the strip at a time, kept outside the strip: a preview redraw may replace the strip
// under a held button, and its release must still count. Distances are in screen pixels, since a
// native drag moves the window under the pointer.
let stripPress = null;

function bindDockStrip() {
  const strip = root.querySelector("[data-dock-strip]");
  if (!strip) return;
  strip.addEventListener("pointerdown", (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    // The restore waits for this answer, so that it always comes after the drag session the
    // press began, whichever of them the host handles first.
    const begun = safeInvoke("pin_begin_drag", { source: "dock" });
    stripPress = { id: e.pointerId, x: e.screenX, y: e.screenY, moved: false, begun };
    try { strip.setPointerCapture(e.pointerId); } catch { /* not capturable */ }
  });
  strip.addEventListener("keydown", (e) => {
    if (e.key !== "Enter" && e.key !== " ") return;
    e.preventDefault();
    safeInvoke("pin_restore_from_dock");
  });
}

document.addEventListener("pointermove", (e) => {
  const p = stripPress;
  if (!p || e.pointerId !== p.id || p.moved) return;
  if (Math.hypot(e.screenX - p.x, e.screenY - p.y) >= 5) p.moved = true;
}, true);
document.addEventListener("pointerup", async (e) => {
  const p = stripPress;
  if (!p || e.pointerId !== p.id) return;
  stripPress = null;
  if (p.moved || Math.hypot(e.screenX - p.x, e.screenY - p.y) >= 5) return;
  await p.begun;
  safeInvoke("pin_restore_from_dock");
}, true);
document.addEventListener("pointercancel", (e) => {
  if (stripPress && e.pointerId === stripPress.id) stripPress = null;
}, true);
// Nothing on the card or the strip is text to select: a press that a redraw moves under the
// pointer must not start a selection either.
document.addEventListener("selectstart", (e) => e.preventDefault());

// --- card actions ---
async function undockNow() {
  if (!isDocked(st.pin.mode) || undocking) return;
  undocking = true;
  let r = await safeInvoke("pin_restore_from_dock");
  if (!r.ok) r = await safeInvoke("pin_undock");
  if (r.ok) {
    undocked(st, parsePinState(r.value) ?? { mode: "expanded" });
    renderPin();
  }
  undocking = false;
}

async function togglePinCollapsed() {
  if (!st.known) return;
  const want = st.pin.mode !== "collapsed";
  const r = await safeInvoke("pin_set_collapsed", { collapsed: want });
  if (!r.ok) return;
  adopt(st, parsePinState(r.value) ?? { mode: want ? "collapsed" : "expanded" });
  renderPin();
}

function bindTodoRow(row) {
  if (!row) return;
  const id = Number(row.dataset.todo);
  row.querySelector("[data-check]")?.addEventListener("click", async (e) => {
    e.stopPropagation();
    await undockNow();
    checkTodoWithUndo(id);
  });
  row.querySelector("[data-undo]")?.addEventListener("click", (e) => {
    e.stopPropagation();
    undoTodoCheck(id);
  });
}

function bindCard() {
  for (const el of root.querySelectorAll('[data-act="select"]')) el.addEventListener("click", () => openPinSelect());
  root.querySelector('[data-act="main"]')?.addEventListener("click", async () => {
    await undockNow();
    safeInvoke("tray_open_main");
  });
  root.querySelector('[data-act="collapse"]')?.addEventListener("click", () => togglePinCollapsed());
  root.querySelector('[data-act="hide"]')?.addEventListener("click", () => safeInvoke("pin_hide"));
  for (const el of root.querySelectorAll("[data-add]")) {
    el.addEventListener("click", async (e) => {
      e.stopPropagation();
      await undockNow();
      safeInvoke("quick_capture_open", { goalId: Number(el.dataset.add) });
    });
  }
  for (const el of root.querySelectorAll("[data-open-goal]")) {
    el.addEventListener("dblclick", async (e) => {
      if (e.target instanceof Element && (e.target.closest("[data-toggle]") || e.target.closest("[data-add]"))) return;
      await undockNow();
      safeInvoke("pin_open_goal", { goalId: Number(el.dataset.openGoal) });
    });
  }
  for (const el of root.querySelectorAll("[data-toggle]")) {
    el.addEventListener("click", async (e) => {
      e.stopPropagation();
      await undockNow();
      toggleExpanded(st, Number(el.dataset.toggle));
      renderPin();
    });
  }
  for (const row of root.querySelectorAll(".pin-todo")) bindTodoRow(row);
}

// --- start-up ---
async function initPin() {
  if (initRunning) return;
  initRunning = true;
  const asked = stateTickets.take();
  const r = await safeInvoke("pin_state_get");
  const s = r.ok ? parsePinState(r.value) : null;
  // A state event that came while the answer was on its way is newer than the answer.
  startupAnswered(st, s, stateTickets.isNewest(asked));
  pinInitialised = true;
  await renderPin();
  if (s) await safeInvoke("pin_frontend_ready");
  initRunning = false;
}

listen("data-changed", () => dataChanged(st) && renderPin());
listen("pin-window-state-changed", (e) => onPinStateChanged(e.payload));
listen("pin-dock-preview-changed", (e) => onDockPreviewChanged(e.payload));
listen("pin-shown", () => {
  if (!pinInitialised) initPin();
  else if (st.view === "list") renderPin();
});

initPin();
