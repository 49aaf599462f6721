import { test } from "node:test";
import assert from "node:assert/strict";
import { monthCells, parseDateText, placeCalendar, shiftMonth } from "./calendar.js";

test("month grids start on the Monday on or before the 1st and run 42 days", () => {
  // February 2027 starts on a Monday and has 28 days: four full rows, then 14 days of March.
  const feb = monthCells(2027, 1, "2027-02-10", "2027-02-14");
  assert.equal(feb.length, 42);
  assert.equal(feb[0].text, "2027-02-01");
  assert.equal(feb.filter((c) => c.muted).length, 14);
  assert.deepEqual(feb.slice(28).map((c) => c.muted), Array(14).fill(true));
  assert.equal(feb[41].text, "2027-03-14");
  assert.deepEqual(feb.filter((c) => c.today).map((c) => c.text), ["2027-02-10"]);
  assert.deepEqual(feb.filter((c) => c.selected).map((c) => c.text), ["2027-02-14"]);
  // March 2026 starts on a Sunday: six days of February lead.
  const mar = monthCells(2026, 2);
  assert.equal(mar[0].text, "2026-02-23");
  assert.equal(mar[6].text, "2026-03-01");
  assert.equal(new Set(mar.map((c) => c.text)).size, 42, "no day repeats across the DST change");
});

test("month steps wrap across years; date texts read as local dates", () => {
  assert.deepEqual(shiftMonth(2026, 0, -1), { year: 2025, month: 11 });
  assert.deepEqual(shiftMonth(2025, 11, 1), { year: 2026, month: 0 });
  assert.deepEqual(parseDateText("2026-03-01"), { year: 2026, month: 2, day: 1 });
  assert.equal(parseDateText("2026-3-1"), null);
  assert.equal(parseDateText(""), null);
});

test("calendar placement", () => {
  const W = 800, H = 600, w = 252, h = 300;
  const btn = (left, top) => ({ left, top, right: left + 80, bottom: top + 26 });
  const cases = [
    // [button, prefer down, expected {left, top, down}]
    [btn(100, 400), false, { left: 100, top: 94, down: false }], // room above: opens up
    [btn(100, 100), false, { left: 100, top: 132, down: true }], // no room above, room below
    [btn(100, 100), true, { left: 100, top: 132, down: true }],
    [btn(100, 400), true, { left: 100, top: 94, down: false }], // no room below, room above
    [btn(700, 100), true, { left: 528, top: 132, down: true }], // right edge: aligned to the button's right
    [btn(0, 280), true, { left: 8, top: 292, down: true }], // fits nowhere, prefers down: pushed inside the bottom
    [btn(0, 280), false, { left: 8, top: 8, down: false }], // fits nowhere, no preference: 8 px below the top
  ];
  for (const [b, down, want] of cases) {
    assert.deepEqual(placeCalendar({ W, H, btn: b, w, h, down }), want, JSON.stringify([b, down]));
  }
  // Nothing fits: clamped 8 px inside the top edge.
  assert.deepEqual(placeCalendar({ W, H: 200, btn: btn(10, 50), w, h, down: false }), { left: 10, top: 8, down: false });
});
