// Run under TZ=Europe/Berlin (scripts/test.d/20-node.sh): the cases cross its 2026 daylight-saving changes.
import { test } from "node:test";
import assert from "node:assert/strict";
import { daysBetween, isoWeek, localDateText, localTimeText } from "./dates.js";
import { groupEntriesByWeek, dayRail } from "./timeline.js";

const local = (y, m, d, h = 12, min = 0) => new Date(y, m - 1, d, h, min);

test("ISO week-numbering year and week across year boundaries", () => {
  const cases = [
    [local(2020, 12, 31), 2020, 53],
    [local(2021, 1, 1), 2020, 53],
    [local(2021, 1, 4), 2021, 1],
    [local(2022, 12, 31), 2022, 52],
    [local(2023, 1, 1), 2022, 52],
    [local(2023, 1, 2), 2023, 1],
    [local(2024, 12, 29), 2024, 52],
    [local(2024, 12, 30), 2025, 1],
    [local(2025, 12, 29), 2026, 1],
    [local(2026, 1, 1), 2026, 1],
    [local(2026, 1, 4, 23, 59), 2026, 1],
    [local(2026, 1, 5, 0, 30), 2026, 2], // 00:30 on a Monday starts the new week
    [local(2026, 3, 29, 23, 0), 2026, 13], // the 23-hour day
    [local(2026, 3, 30, 0, 30), 2026, 14],
    [local(2026, 12, 31), 2026, 53],
    [local(2027, 1, 3), 2026, 53],
    [local(2027, 1, 4), 2027, 1],
  ];
  for (const [date, year, week] of cases) {
    assert.deepEqual(isoWeek(date), { year, week }, localDateText(date));
  }
});

test("the zone under test has daylight-saving changes", () => {
  assert.notEqual(local(2026, 3, 28).getTimezoneOffset(), local(2026, 3, 30).getTimezoneOffset(),
    "run with TZ=Europe/Berlin");
});

test("day labels and day counts across a daylight-saving change", () => {
  // [UTC instant, local date, HH:MM, rail date, weekday]
  const cases = [
    ["2026-03-28T23:30:00Z", "2026-03-29", "00:30", "03-29", "周日"],
    ["2026-03-29T00:59:00Z", "2026-03-29", "01:59", "03-29", "周日"],
    ["2026-03-29T01:00:00Z", "2026-03-29", "03:00", "03-29", "周日"],
    ["2026-03-29T21:59:59Z", "2026-03-29", "23:59", "03-29", "周日"],
    ["2026-03-29T22:00:00Z", "2026-03-30", "00:00", "03-30", "周一"],
    ["2026-10-24T22:30:00Z", "2026-10-25", "00:30", "10-25", "周日"],
    ["2026-10-25T00:30:00Z", "2026-10-25", "02:30", "10-25", "周日"],
    ["2026-10-25T01:30:00Z", "2026-10-25", "02:30", "10-25", "周日"],
    ["2026-10-25T22:59:59Z", "2026-10-25", "23:59", "10-25", "周日"],
    ["2026-10-25T23:00:00Z", "2026-10-26", "00:00", "10-26", "周一"],
  ];
  for (const [utc, date, time, rail, weekday] of cases) {
    const d = new Date(utc);
    assert.equal(localDateText(d), date, utc);
    assert.equal(localTimeText(d), time, utc);
    assert.deepEqual(dayRail(d), { date: rail, weekday }, utc);
  }
  const spans = [
    [local(2026, 3, 28), local(2026, 3, 30), 2],
    [local(2026, 3, 29, 0, 0), local(2026, 3, 29, 23, 59), 0],
    [local(2026, 3, 30, 23, 0), local(2026, 3, 29, 0, 30), -1],
    [local(2026, 10, 25, 0, 0), local(2026, 10, 26, 0, 0), 1],
    [local(2026, 10, 20), local(2026, 10, 27), 7],
  ];
  for (const [a, b, n] of spans) assert.equal(daysBetween(a, b), n, `${a} -> ${b}`);
});

test("entries around the change group into their local weeks and days", () => {
  const entries = [
    { id: 5, raw_text: "e", created_at: "2026-03-30T06:00:00Z" },
    { id: 4, raw_text: "d", created_at: "2026-03-29T22:00:00Z" },
    { id: 3, raw_text: "c", created_at: "2026-03-29T21:59:00Z" },
    { id: 2, raw_text: "b", created_at: "2026-03-28T23:30:00Z" },
    { id: 1, raw_text: "a", created_at: "2026-03-28T22:30:00Z" },
  ];
  const weeks = groupEntriesByWeek(entries, local(2026, 3, 31));
  assert.deepEqual(
    weeks.map((w) => [w.label, w.count, w.days.map((d) => [d.key, d.entries.map((e) => e.id)])]),
    [
      ["本周 · 2026 第 14 周", 2, [["2026-W14:2026-03-30", [5, 4]]]],
      ["2026 第 13 周", 3, [["2026-W13:2026-03-29", [3, 2]], ["2026-W13:2026-03-28", [1]]]],
    ],
  );
});
