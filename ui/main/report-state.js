// The report view's state and its transitions, free of the DOM. Each transition changes the state
// and answers what the screen has to do about it; report.js draws and wires.
import { revealStep } from "./report-model.js";

export const DEFAULT_STYLE = "生成本周进展，按天汇总";
export const EMPTY_RESULT = "所选目标在该时间范围内没有进展记录。";

// One request's part of the state; `reqId` stays 0 until the request is answered.
const noRequest = () => ({
  fullText: "",
  revealed: 0,
  streamDone: false,
  error: "",
  truncated: false,
  reqId: 0,
  // Events that came while the answer of the request was still on its way: the native side
  // starts the stream before it answers, so the first pieces (or an early error) can beat it.
  early: null,
  leftWhilePending: false,
});

export function createReportState() {
  return {
    mode: "week",
    selection: new Set(),
    selectionInit: false,
    style: DEFAULT_STYLE,
    styleLoaded: false,
    goals: [],
    // "empty" | "pending" (asked, no answer yet) | "streaming" | "done" | "error"
    phase: "empty",
    ...noRequest(),
  };
}

// The goals that can be reported on, from the full goal list. The first list picks the active ones;
// later lists only drop picks whose goal is gone.
export function adoptGoals(s, list) {
  s.goals = list
    .filter((g) => g.status === "active" || g.status === "paused")
    .map((g) => ({ id: g.id, title: g.title, status: g.status }));
  if (s.selectionInit) {
    const ids = new Set(s.goals.map((g) => g.id));
    for (const id of [...s.selection]) if (!ids.has(id)) s.selection.delete(id);
  } else {
    for (const g of s.goals) if (g.status === "active") s.selection.add(g.id);
    s.selectionInit = true;
  }
}

export function toggleGoal(s, id) {
  if (s.selection.has(id)) s.selection.delete(id);
  else s.selection.add(id);
}

export const canGenerate = (s) => s.phase !== "pending" && s.selection.size > 0 && s.goals.length > 0;

// A new request: answers false when there is nothing to ask for or one is on its way already.
export function beginRequest(s) {
  if (s.phase === "streaming" || !canGenerate(s)) return false;
  Object.assign(s, noRequest(), { phase: "pending", early: [] });
  return true;
}

function finishEmpty(s) {
  Object.assign(s, { phase: "done", fullText: EMPTY_RESULT, revealed: EMPTY_RESULT.length, streamDone: true });
  return "empty";
}

// The stream's events. The answer, when the screen has something to do:
// "streaming" (the first piece), "empty" (done without any text), "failed" (an error before any text).
const handlers = {
  "report://chunk"(s, p) {
    const first = s.phase === "pending";
    if (first) s.phase = "streaming";
    s.fullText += p.text ?? "";
    return first ? "streaming" : null;
  },
  "report://done"(s) {
    s.streamDone = true;
    return s.phase === "pending" && !s.fullText ? finishEmpty(s) : null;
  },
  "report://error"(s, p) {
    s.streamDone = true;
    s.error = p.message || "生成失败";
    if (s.fullText) return null;
    s.phase = "error";
    return "failed";
  },
};

export const REPORT_EVENTS = Object.keys(handlers);

// An event before the request's answer is kept for it; one of another request is dropped.
export function reportEvent(s, name, payload) {
  if (!payload) return null;
  if (s.reqId === 0) {
    s.early?.push([name, payload]);
    return null;
  }
  return payload.req_id === s.reqId ? handlers[name](s, payload) : null;
}

// The request's answer. `kind`: "empty" (nothing to report on), "abandoned" (the view was left
// meanwhile: cancel `reqId`) or "started", with what the kept events of this request asked for.
export function requestAnswered(s, start) {
  const early = s.early ?? [];
  s.early = null;
  if (start.empty) return { kind: finishEmpty(s) };
  if (s.leftWhilePending) return { kind: "abandoned", reqId: start.req_id };
  s.reqId = start.req_id;
  s.truncated = !!start.truncated;
  const effects = early.map(([name, p]) => (p.req_id === s.reqId ? handlers[name](s, p) : null));
  return { kind: "started", effects: effects.filter(Boolean) };
}

export function requestFailed(s, err) {
  Object.assign(s, { early: null, phase: "error", error: String(err), fullText: "" });
}

// One typewriter frame. Answers whether more text was revealed, and whether to go on.
export function revealMore(s) {
  const remaining = s.fullText.length - s.revealed;
  if (remaining > 0) s.revealed = Math.min(s.fullText.length, s.revealed + revealStep(remaining, s.streamDone));
  return { drew: remaining > 0, more: s.revealed < s.fullText.length || !s.streamDone };
}

// The whole answer is on screen.
export function finish(s) {
  s.phase = s.error && !s.fullText ? "error" : "done";
}

// Stop while streaming: keeps what came. Answers the request to cancel.
export function stop(s) {
  s.phase = "done";
  return s.reqId;
}

// Leaving the view ends a running request. Answers the request to cancel, if it is known yet; a
// pending one is cancelled once its answer comes.
export function leave(s) {
  if (s.phase !== "streaming" && s.phase !== "pending") return null;
  const cancel = s.phase === "streaming" ? s.reqId : null;
  if (s.phase === "pending") s.leftWhilePending = true;
  s.phase = s.fullText ? "done" : "empty";
  return cancel;
}
