import { test } from "node:test";
import assert from "node:assert/strict";
import {
  EMPTY_RESULT, adoptGoals, beginRequest, canGenerate, createReportState, finish, leave,
  reportEvent, requestAnswered, requestFailed, revealMore, stop,
} from "./report-state.js";

const goals = [
  { id: 1, title: "a", status: "active" },
  { id: 2, title: "b", status: "paused" },
  { id: 3, title: "c", status: "completed" },
];

function ready() {
  const s = createReportState();
  adoptGoals(s, goals);
  return s;
}

const chunk = (req, text) => ["report://chunk", { req_id: req, text }];
const done = (req) => ["report://done", { req_id: req }];
const error = (req, message) => ["report://error", { req_id: req, message }];

// Runs a request: `before` arrive ahead of the request's answer, `after` behind it.
function run({ before = [], answer = { req_id: 7 }, after = [] }) {
  const s = ready();
  assert.equal(beginRequest(s), true);
  const seen = before.map(([n, p]) => reportEvent(s, n, p));
  const answered = requestAnswered(s, answer);
  seen.push(...after.map(([n, p]) => reportEvent(s, n, p)));
  return { s, answered, seen: seen.filter(Boolean) };
}

test("goals: the first list picks the active ones; later lists only drop picks that are gone", () => {
  const s = ready();
  assert.deepEqual(s.goals.map((g) => g.id), [1, 2]);
  assert.deepEqual([...s.selection], [1]);
  s.selection.add(2);
  adoptGoals(s, [goals[1], { id: 4, title: "d", status: "active" }]);
  assert.deepEqual([...s.selection], [2], "a new active goal is not picked on its own");
  adoptGoals(s, []);
  assert.equal(canGenerate(s), false);
  assert.equal(beginRequest(s), false);
});

test("events around the request's answer", () => {
  const cases = [
    {
      name: "events that beat the answer are played after it, in order",
      before: [chunk(7, "Hel"), chunk(7, "lo")],
      want: { phase: "streaming", fullText: "Hello", effects: ["streaming"], seen: [] },
    },
    {
      name: "an early error with no text fails the request once it is known",
      before: [error(7, "down")],
      want: { phase: "error", error: "down", effects: ["failed"], seen: [] },
    },
    {
      name: "an early done with no text ends like an empty range",
      before: [done(7)],
      want: { phase: "done", fullText: EMPTY_RESULT, effects: ["empty"], seen: [] },
    },
    {
      name: "early events of another request are dropped",
      before: [chunk(6, "old"), done(6)],
      want: { phase: "pending", fullText: "", effects: [], seen: [] },
    },
    {
      name: "late events of another request are dropped",
      after: [chunk(6, "old"), chunk(7, "new")],
      want: { phase: "streaming", fullText: "new", effects: [], seen: ["streaming"] },
    },
    {
      name: "only the first piece starts the stream",
      before: [chunk(7, "a")],
      after: [chunk(7, "b"), chunk(7, "c")],
      want: { phase: "streaming", fullText: "abc", effects: ["streaming"], seen: [] },
    },
    {
      name: "an error after text keeps the text and the stream",
      after: [chunk(7, "part"), error(7, "cut")],
      want: { phase: "streaming", fullText: "part", error: "cut", streamDone: true, seen: ["streaming"] },
    },
    {
      name: "an error without a message gets the generic one",
      after: [["report://error", { req_id: 7 }]],
      want: { phase: "error", error: "生成失败", seen: ["failed"] },
    },
    {
      name: "a missing payload is ignored",
      before: [["report://chunk", null]],
      after: [["report://chunk", undefined]],
      want: { phase: "pending", fullText: "", effects: [], seen: [] },
    },
  ];
  for (const c of cases) {
    const { s, answered, seen } = run(c);
    const { effects, seen: wantSeen, ...fields } = c.want;
    assert.equal(answered.kind, "started", c.name);
    if (effects) assert.deepEqual(answered.effects, effects, c.name);
    assert.deepEqual(seen, wantSeen, c.name);
    for (const [k, v] of Object.entries(fields)) assert.equal(s[k], v, `${c.name}: ${k}`);
    assert.equal(s.early, null, `${c.name}: the buffer is gone once answered`);
  }
});

test("an answer with nothing to report ends empty and drops what came before it", () => {
  const { s, answered } = run({ before: [chunk(7, "x")], answer: { empty: true } });
  assert.equal(answered.kind, "empty");
  assert.deepEqual([s.phase, s.fullText, s.revealed, s.streamDone], ["done", EMPTY_RESULT, EMPTY_RESULT.length, true]);
});

test("leaving the view", () => {
  const cases = [
    // [how far the request got, what leave cancels, phase after, what the answer then says]
    ["pending", null, "empty", { kind: "abandoned", reqId: 7 }],
    ["streaming", 7, "done", null],
    ["done", null, "done", null],
  ];
  for (const [reached, cancel, phase, later] of cases) {
    const s = ready();
    beginRequest(s);
    if (reached !== "pending") {
      requestAnswered(s, { req_id: 7 });
      reportEvent(s, ...chunk(7, "x"));
    }
    if (reached === "done") stop(s);
    assert.equal(leave(s), cancel, reached);
    assert.equal(s.phase, phase, reached);
    if (later) assert.deepEqual(requestAnswered(s, { req_id: 7 }), later, reached);
  }
});

test("a new request after leaving a pending one is not abandoned", () => {
  const s = ready();
  beginRequest(s);
  leave(s);
  assert.equal(beginRequest(s), true);
  assert.equal(requestAnswered(s, { req_id: 8 }).kind, "started");
});

test("requests: one at a time; stop keeps the text; a failure clears it", () => {
  const s = ready();
  assert.equal(beginRequest(s), true);
  assert.equal(beginRequest(s), false, "pending");
  requestAnswered(s, { req_id: 3, truncated: true });
  assert.equal(s.truncated, true);
  reportEvent(s, ...chunk(3, "text"));
  assert.equal(beginRequest(s), false, "streaming");
  assert.equal(stop(s), 3);
  assert.deepEqual([s.phase, s.fullText], ["done", "text"]);
  assert.equal(reportEvent(s, ...chunk(3, " more")), null, "a piece after stop does not restart it");
  assert.equal(s.phase, "done");
  assert.equal(beginRequest(s), true);
  assert.deepEqual([s.fullText, s.truncated, s.reqId, s.error], ["", false, 0, ""]);
  reportEvent(s, ...chunk(9, "early"));
  requestFailed(s, new Error("offline"));
  assert.deepEqual([s.phase, s.error, s.fullText, s.early], ["error", "Error: offline", "", null]);
});

test("the typewriter reveals all, then finishes as done, or as error when no text came", () => {
  const { s } = run({ after: [chunk(7, "x".repeat(40))] });
  const frames = [];
  for (let i = 0; i < 100; i++) {
    const step = revealMore(s);
    frames.push(step);
    if (s.revealed === 40) break;
  }
  assert.ok(frames.every((f) => f.drew && f.more), "the stream has not ended");
  assert.deepEqual(revealMore(s), { drew: false, more: true });
  reportEvent(s, ...done(7));
  assert.deepEqual(revealMore(s), { drew: false, more: false });
  finish(s);
  assert.equal(s.phase, "done");

  const failed = run({ after: [error(7, "down")] }).s;
  finish(failed);
  assert.equal(failed.phase, "error");
});
