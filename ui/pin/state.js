// The pin page's state and its transitions, free of the DOM. Each transition changes the state and
// answers what the page has to do about it; page.js draws and wires.
import { isDocked, previewAccepted, selectionCandidates, sideOfMode } from "./logic.js";

const noPreview = () => ({ active: false, side: null });

export function createPinState() {
  return {
    // "list" (the card, collapsed card or strip) | "select" (the selection screen)
    view: "list",
    // The last accepted pin state; `known` once one came from the native side.
    pin: { mode: "expanded" },
    known: false,
    preview: noPreview(),
    lastPreviewSession: 0,
    lastStateSession: 0,
    // The strip was dragged off its edge: the card shows until the drag ends.
    draggedOffDock: false,
    goals: [],
    expanded: new Set(),
    openTodos: new Map(),
    selectionIds: [],
    candidates: [],
    restoreCollapsed: false,
    // To-do checks still in their undo countdown; a data change meanwhile waits for them.
    countdowns: 0,
    refreshDeferred: false,
  };
}

export function adopt(st, s) {
  st.pin = { mode: s.mode, dragSessionId: s.dragSessionId };
  st.known = true;
}

// The card left the edge on the page's own asking.
export function undocked(st, s) {
  adopt(st, s);
  st.preview = noPreview();
}

// A drag's own answer ends it the way its state event would.
export function adoptDragEnd(st, s) {
  adopt(st, s);
  st.preview = noPreview();
  st.draggedOffDock = false;
}

// The start-up read's answer: `newest` is false when a state event came while it was on its way.
export function startupAnswered(st, s, newest) {
  if (!s || !newest) return;
  adopt(st, s);
  st.lastStateSession = Math.max(st.lastStateSession, s.dragSessionId ?? 0);
}

// What a draw shows now: { kind: "select" | "list" | "collapsed" | "dock", side, preview }.
export function drawPlan(st) {
  if (st.view === "select") return { kind: "select" };
  if (st.preview.active && st.preview.side) return { kind: "dock", side: st.preview.side, preview: true };
  if (st.draggedOffDock) return { kind: "list" };
  if (st.pin.mode === "collapsed") return { kind: "collapsed" };
  if (isDocked(st.pin.mode)) return { kind: "dock", side: sideOfMode(st.pin.mode), preview: false };
  return { kind: "list" };
}

// A pin state event (parsed). `showsDock`: the strip is on screen. The answer:
// "undock" (docked while selecting: the selection screen stays, the window leaves the edge),
// "settle" (the previewed strip becomes the docked one, `side`), "draw" (from `anchor`), or "none".
export function stateEvent(st, s, showsDock) {
  st.lastStateSession = Math.max(st.lastStateSession, s.dragSessionId ?? st.lastPreviewSession);
  st.known = true;
  if (st.view === "select" && isDocked(s.mode)) {
    st.pin = { mode: "expanded", dragSessionId: s.dragSessionId };
    st.preview = noPreview();
    st.draggedOffDock = false;
    return { kind: "undock" };
  }
  const side = sideOfMode(s.mode);
  const settle = st.view === "list" && side !== null && st.preview.active && st.preview.side === side && showsDock;
  const anchor = st.preview.side;
  adoptDragEnd(st, s);
  if (settle) return { kind: "settle", side };
  return st.view === "list" ? { kind: "draw", anchor } : { kind: "none" };
}

// A dock preview event (parsed, or null). The answer: null (stale or no change), "marks" (only the
// preview marks change), or "draw" from `anchor` without reading the goals again.
export function previewEvent(st, p) {
  if (!previewAccepted(p, st.lastStateSession, st.lastPreviewSession)) return null;
  st.lastPreviewSession = p.sessionId;
  if (st.view === "select") {
    st.preview = noPreview();
    return { kind: "marks" };
  }
  if (p.active === st.preview.active && p.side === st.preview.side) return null;
  const anchor = p.side ?? st.preview.side;
  if (!p.active && isDocked(st.pin.mode)) st.draggedOffDock = true;
  if (p.active) st.draggedOffDock = false;
  st.preview = { active: p.active, side: p.side };
  return { kind: "draw", anchor };
}

// Stored data changed: answers whether to draw now; during a countdown the draw waits for its end.
export function dataChanged(st) {
  if (st.view !== "list") return false;
  if (st.countdowns > 0) st.refreshDeferred = true;
  return st.countdowns === 0;
}

export function countdownStarted(st) {
  st.countdowns += 1;
}

export function countdownEnded(st) {
  st.countdowns = Math.max(0, st.countdowns - 1);
}

// After a countdown's end has done its work: answers whether the draw that waited is due.
export function takeDeferredDraw(st) {
  if (st.countdowns > 0 || !st.refreshDeferred) return false;
  st.refreshDeferred = false;
  return st.view === "list";
}

// A failed read keeps the goals shown.
export function goalsRead(st, goals) {
  if (Array.isArray(goals)) st.goals = goals;
}

// The goals whose to-dos the card reads: the expanded ones still pinned; the others fold.
export function expandedToRead(st) {
  const read = [];
  for (const id of [...st.expanded]) {
    if (st.goals.some((g) => g.id === id)) read.push(id);
    else {
      st.expanded.delete(id);
      st.openTodos.delete(id);
    }
  }
  return read;
}

export function todosRead(st, goalId, todos) {
  if (Array.isArray(todos)) st.openTodos.set(goalId, todos.filter((t) => t.status === "open"));
}

export function todoDone(st, id) {
  for (const [goal, list] of st.openTodos) st.openTodos.set(goal, list.filter((t) => t.id !== id));
}

export function toggleExpanded(st, id) {
  if (st.expanded.has(id)) st.expanded.delete(id);
  else st.expanded.add(id);
}

// The selection screen opens on the pinned goals (the last read ones when the read failed). Answers
// whether to expand a collapsed card first; it collapses again when the screen closes.
export function openSelection(st, pinned, active) {
  const pinnedList = Array.isArray(pinned) ? pinned : st.goals;
  st.candidates = selectionCandidates(Array.isArray(active) ? active : [], pinnedList);
  st.selectionIds = pinnedList.map((g) => g.id);
  st.restoreCollapsed = st.pin.mode === "collapsed";
  return st.restoreCollapsed && st.known;
}

// Answers whether to collapse the card again.
export function closeSelection(st) {
  st.view = "list";
  const collapse = st.restoreCollapsed && st.known;
  st.restoreCollapsed = false;
  return collapse;
}
