import { test } from "node:test";
import assert from "node:assert/strict";
import { reportRange, reportRangeLabel, revealStep } from "./report-model.js";

const local = (y, m, d, h = 12) => new Date(y, m - 1, d, h);

test("report ranges by mode and weekday", () => {
  const cases = [
    // [now, mode, label]
    [local(2026, 3, 29), "week", "2026-03-23 - 2026-03-29"], // a Sunday, the day the clocks change
    [local(2026, 3, 23), "week", "2026-03-23 - 2026-03-29"], // a Monday
    [local(2026, 3, 25), "last7", "2026-03-19 - 2026-03-25"],
    [local(2026, 1, 2), "week", "2025-12-29 - 2026-01-04"],
  ];
  for (const [now, mode, label] of cases) assert.equal(reportRangeLabel(mode, now), label, `${now} ${mode}`);
  // Local midnights as UTC instants with milliseconds (Berlin: UTC+1 in winter, UTC+2 in summer).
  const r = reportRange("week", local(2026, 3, 29));
  assert.equal(r.startUtc, "2026-03-22T23:00:00.000Z");
  assert.equal(r.endUtc, "2026-03-29T22:00:00.000Z");
});

test("typewriter steps follow the backlog", () => {
  const cases = [
    [800, false, 100],
    [800, true, 267],
    [10, false, 2],
    [1, false, 1],
    [0, true, 0],
  ];
  for (const [remaining, done, step] of cases) assert.equal(revealStep(remaining, done), step, `${remaining} ${done}`);
});
