import { test } from "node:test";
import assert from "node:assert/strict";
import {
  dockStripHeight, dockStripHtml, firstChar, parseDockPreview, parsePinState,
  previewAccepted, selectHtml, selectionCandidates, togglePick,
} from "./logic.js";

test("strip heights for 0 to 3 goals, with and without the margins", () => {
  assert.deepEqual([0, 1, 2, 3].map(dockStripHeight), [40, 86, 138, 190]);
  assert.deepEqual([0, 1, 2, 3].map((n) => dockStripHeight(n) + 36), [76, 122, 174, 226]);
  assert.equal(dockStripHeight(-2), 40);
  assert.equal(dockStripHeight(2.7), 138);
});

test("pin state and dock preview payloads", () => {
  const states = [
    [{ mode: "docked_left", drag_session_id: 4 }, { mode: "docked_left", dragSessionId: 4 }],
    [{ mode: "collapsed", drag_session_id: -1 }, { mode: "collapsed", dragSessionId: undefined }],
    [{ mode: "collapsed", drag_session_id: 2 ** 60 }, { mode: "collapsed", dragSessionId: undefined }],
    [{ mode: "Docked_left" }, null],
    [null, null],
    ["expanded", null],
  ];
  for (const [v, want] of states) assert.deepEqual(parsePinState(v), want, JSON.stringify(v));

  const previews = [
    [{ session_id: 3, active: true, side: "right", progress: 1 }, { sessionId: 3, active: true, side: "right" }],
    [{ session_id: 3, active: false, side: "right" }, { sessionId: 3, active: false, side: null }],
    [{ session_id: 3, active: true, side: "up" }, { sessionId: 3, active: true, side: null }],
    [{ session_id: 0, active: true, side: "left" }, null],
    [{ session_id: 2, active: "yes" }, null],
  ];
  for (const [v, want] of previews) assert.deepEqual(parseDockPreview(v), want, JSON.stringify(v));
});

test("previews of ended or older drags are stale", () => {
  const p = (id) => ({ sessionId: id, active: true, side: "left" });
  assert.equal(previewAccepted(p(5), 4, 5), true);
  assert.equal(previewAccepted(p(4), 4, 0), false, "its drag has ended");
  assert.equal(previewAccepted(p(5), 0, 6), false, "older than the newest seen");
  assert.equal(previewAccepted(null, 0, 0), false);
});

test("at most three goals are ticked", () => {
  let ids = [];
  for (const id of [1, 2, 3, 4]) ids = togglePick(ids, id);
  assert.deepEqual(ids, [1, 2, 3]);
  ids = togglePick(ids, 2);
  assert.deepEqual(ids, [1, 3]);
  ids = togglePick(ids, 4);
  assert.deepEqual(ids, [1, 3, 4]);
  const html = selectHtml([{ id: 1, title: "a", status: "active" }, { id: 9, title: "b", status: "active" }], [1, 3, 4]);
  assert.match(html, /class="pin-pick pin-pick--disabled" data-pick="9"/);
  assert.match(html, /已选 3 \/ 3 · 已达上限/);
  assert.match(html, /hint c-orange/);
});

test("pinned goals that are not active come after the active ones", () => {
  const c = selectionCandidates(
    [{ id: 1, title: "a", status: "active" }],
    [{ id: 7, title: "p", status: "paused" }, { id: 1, title: "a", status: "active" }],
  );
  assert.deepEqual(c.map((g) => g.id), [1, 7]);
});

test("strip text: first character, counts and escaping", () => {
  assert.equal(firstChar("  跑步 "), "跑");
  assert.equal(firstChar("   "), "?");
  assert.equal(firstChar("😀x"), "😀");
  const html = dockStripHtml([{ id: 1, title: "<b>", open_todos: -3 }, { id: 2, title: "x", open_todos: NaN }], "left", false);
  assert.match(html, /<b>&lt;<\/b><small>0<\/small>/);
  assert.match(html, /aria-label="&lt;b&gt;，0 个未完成待办"/);
  assert.doesNotMatch(html, /data-dock-preview/);
});
