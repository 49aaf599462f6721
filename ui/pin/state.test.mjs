import { test } from "node:test";
import assert from "node:assert/strict";
import {
  closeSelection, countdownEnded, countdownStarted, createPinState, dataChanged, drawPlan,
  expandedToRead, goalsRead, openSelection, previewEvent, startupAnswered, stateEvent,
  takeDeferredDraw, todoDone, todosRead,
} from "./state.js";

const state = (mode, session) => ({ mode, dragSessionId: session });
const preview = (sessionId, active, side = null) => ({ sessionId, active, side });

test("what a draw shows", () => {
  const cases = [
    // [name, changes to a fresh state, plan]
    ["the card by default", {}, { kind: "list" }],
    ["collapsed", { pin: state("collapsed") }, { kind: "collapsed" }],
    ["docked", { pin: state("docked_right") }, { kind: "dock", side: "right", preview: false }],
    ["a preview wins over the mode", { pin: state("collapsed"), preview: { active: true, side: "left" } },
      { kind: "dock", side: "left", preview: true }],
    ["a strip dragged off its edge shows the card", { pin: state("docked_left"), draggedOffDock: true }, { kind: "list" }],
    ["a collapsed card dragged off its edge opens", { pin: state("collapsed"), draggedOffDock: true }, { kind: "list" }],
    ["the selection screen wins over all", { view: "select", pin: state("docked_left"), preview: { active: true, side: "left" } },
      { kind: "select" }],
  ];
  for (const [name, changes, plan] of cases) assert.deepEqual(drawPlan({ ...createPinState(), ...changes }), plan, name);
});

test("start-up read: a state event that came while it was on its way wins", () => {
  const st = createPinState();
  startupAnswered(st, state("collapsed", 4), false);
  assert.deepEqual([st.known, st.pin.mode, st.lastStateSession], [false, "expanded", 0]);
  startupAnswered(st, null, true);
  assert.equal(st.known, false);
  startupAnswered(st, state("docked_left", 4), true);
  assert.deepEqual([st.known, st.pin.mode, st.lastStateSession], [true, "docked_left", 4]);
});

test("a drag: previews, then the state it ended in", () => {
  const st = createPinState();
  // [event, answer, preview after, dragged off the edge after]
  const steps = [
    [preview(1, true, "left"), { kind: "draw", anchor: "left" }, { active: true, side: "left" }, false],
    [preview(1, true, "left"), null, { active: true, side: "left" }, false], // no change
    [preview(1, false), { kind: "draw", anchor: "left" }, { active: false, side: null }, false],
    [preview(1, true, "right"), { kind: "draw", anchor: "right" }, { active: true, side: "right" }, false],
  ];
  for (const [p, answer, after, off] of steps) {
    assert.deepEqual(previewEvent(st, p), answer, JSON.stringify(p));
    assert.deepEqual([st.preview, st.draggedOffDock], [after, off]);
  }
  assert.deepEqual(stateEvent(st, state("docked_right", 1), true), { kind: "settle", side: "right" });
  assert.deepEqual([st.pin.mode, st.preview.active, st.lastStateSession], ["docked_right", false, 1]);
  // The ended drag's previews are stale now; the next drag's are not.
  assert.equal(previewEvent(st, preview(1, true, "left")), null);
  assert.equal(previewEvent(st, preview(2, false)), null, "no preview before, none now");
  assert.deepEqual(previewEvent(st, preview(2, true, "right")), { kind: "draw", anchor: "right" });
  assert.deepEqual(previewEvent(st, preview(2, false)), { kind: "draw", anchor: "right" });
  assert.equal(st.draggedOffDock, true, "the strip was pulled off its edge");
  assert.deepEqual(drawPlan(st), { kind: "list" });
  previewEvent(st, preview(2, true, "left"));
  previewEvent(st, preview(2, false));
  st.pin = state("expanded");
  previewEvent(st, preview(2, true, "right"));
  assert.equal(st.draggedOffDock, false, "back at an edge");
  assert.deepEqual(previewEvent(st, preview(2, false)), { kind: "draw", anchor: "right" });
  assert.equal(st.draggedOffDock, false, "a card never was on the edge");
  assert.deepEqual(stateEvent(st, state("expanded", 2), false), { kind: "draw", anchor: null });
  assert.equal(previewEvent(st, preview(2, true, "left")), null, "the ended drag's previews are stale");
  assert.deepEqual([st.draggedOffDock, drawPlan(st)], [false, { kind: "list" }]);
});

test("state events", () => {
  const cases = [
    // [name, before, event, shows the strip, answer, mode after]
    ["a previewed side settles when the strip is on screen",
      { preview: { active: true, side: "left" } }, state("docked_left", 3), true, { kind: "settle", side: "left" }, "docked_left"],
    ["not while the strip is not drawn yet",
      { preview: { active: true, side: "left" } }, state("docked_left", 3), false, { kind: "draw", anchor: "left" }, "docked_left"],
    ["not on the other side",
      { preview: { active: true, side: "left" } }, state("docked_right", 3), true, { kind: "draw", anchor: "left" }, "docked_right"],
    ["docked while selecting: undock, the screen stays",
      { view: "select" }, state("docked_left", 3), false, { kind: "undock" }, "expanded"],
    ["another state while selecting draws nothing",
      { view: "select" }, state("collapsed", 3), false, { kind: "none" }, "collapsed"],
  ];
  for (const [name, before, s, showsDock, answer, mode] of cases) {
    const st = { ...createPinState(), ...before };
    assert.deepEqual(stateEvent(st, s, showsDock), answer, name);
    assert.deepEqual([st.pin.mode, st.known, st.preview.active], [mode, true, false], name);
  }
});

test("a state event without a session ends the previews seen so far", () => {
  const st = createPinState();
  previewEvent(st, preview(5, true, "left"));
  stateEvent(st, state("expanded"), false);
  assert.equal(st.lastStateSession, 5);
  assert.equal(previewEvent(st, preview(5, true, "left")), null);
  assert.equal(previewEvent(st, preview(4, true, "left")), null);
});

test("previews while selecting only clear the marks", () => {
  const st = { ...createPinState(), view: "select", preview: { active: true, side: "left" } };
  assert.deepEqual(previewEvent(st, preview(1, true, "right")), { kind: "marks" });
  assert.deepEqual(st.preview, { active: false, side: null });
  assert.equal(previewEvent(st, null), null);
});

test("a data change during undo countdowns draws once, after the last one's work", () => {
  const st = createPinState();
  assert.equal(dataChanged(st), true);
  countdownStarted(st);
  countdownStarted(st);
  assert.equal(dataChanged(st), false);
  countdownEnded(st);
  assert.equal(takeDeferredDraw(st), false, "one countdown still runs");
  countdownEnded(st);
  assert.equal(takeDeferredDraw(st), true);
  assert.equal(takeDeferredDraw(st), false, "only once");
  countdownEnded(st);
  assert.equal(st.countdowns, 0, "never below zero");

  const selecting = { ...createPinState(), view: "select" };
  assert.equal(dataChanged(selecting), false);
  countdownStarted(selecting);
  selecting.refreshDeferred = true;
  countdownEnded(selecting);
  assert.equal(takeDeferredDraw(selecting), false, "the selection screen is not redrawn");
});

test("goals and to-dos: a failed read keeps what is shown; unpinned goals fold", () => {
  const st = createPinState();
  goalsRead(st, [{ id: 1 }, { id: 2 }]);
  goalsRead(st, null);
  assert.deepEqual(st.goals.map((g) => g.id), [1, 2]);
  st.expanded.add(1).add(2);
  todosRead(st, 1, [{ id: 10, status: "open" }, { id: 11, status: "done" }, { id: 12, status: "open" }]);
  todosRead(st, 2, [{ id: 20, status: "open" }]);
  todosRead(st, 2, null);
  assert.deepEqual(st.openTodos.get(2).map((t) => t.id), [20]);
  todoDone(st, 10);
  assert.deepEqual(st.openTodos.get(1).map((t) => t.id), [12]);
  goalsRead(st, [{ id: 2 }]);
  assert.deepEqual(expandedToRead(st), [2]);
  assert.deepEqual([[...st.expanded], st.openTodos.has(1)], [[2], false]);
});

test("the selection screen expands a collapsed card and collapses it again", () => {
  const cases = [
    // [mode, known, expand on open, collapse on close]
    ["collapsed", true, true, true],
    ["collapsed", false, false, false],
    ["expanded", true, false, false],
  ];
  for (const [mode, known, expand, collapse] of cases) {
    const st = { ...createPinState(), pin: state(mode), known };
    assert.equal(openSelection(st, [{ id: 2, title: "p" }], [{ id: 1, title: "a" }]), expand, mode);
    st.view = "select";
    assert.equal(closeSelection(st), collapse, mode);
    assert.equal(closeSelection(st), false, "once");
    assert.equal(st.view, "list");
  }
  const st = { ...createPinState(), goals: [{ id: 7, title: "shown" }] };
  openSelection(st, null, null);
  assert.deepEqual([st.selectionIds, st.candidates.map((g) => g.id)], [[7], [7]], "a failed read: the shown goals");
});
