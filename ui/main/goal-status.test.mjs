import { test } from "node:test";
import assert from "node:assert/strict";
import { dueInfo, pillOf, statusPill, dueMeta } from "./goal-status.js";

const local = (y, m, d, h = 12, min = 0, s = 0) => new Date(y, m - 1, d, h, min, s);
// A due date is stored as 23:59:59 local time of the chosen day.
const dueIn = (now, n) =>
  local(now.getFullYear(), now.getMonth() + 1, now.getDate() + n, 23, 59, 59).toISOString();

test("due-date notes and pills by distance and status", () => {
  // 2026-03-25 09:00 local; the daylight-saving change of 2026-03-29 lies inside the 7-day window.
  const now = local(2026, 3, 25, 9);
  const cases = [
    // [days, status, note class, note text, pill]
    [0, "active", "meta meta--warn", "今天截止", "进行中"],
    [1, "active", "meta meta--warn", "1 天后截止", "进行中"],
    [7, "active", "meta meta--warn", "7 天后截止", "进行中"],
    [8, "active", "meta", "2026-04-02 截止", "进行中"],
    [-1, "active", "meta meta--danger", "已逾期 1 天", "已逾期"],
    [-3, "paused", "meta meta--danger", "已逾期 3 天", "挂起"],
    [-3, "completed", "meta", "截止 2026-03-22", "已完成"],
    [30, "archived", "meta", "截止 2026-04-24", "已归档"],
  ];
  for (const [n, status, cls, text, pill] of cases) {
    const goal = { status, due_date: dueIn(now, n) };
    assert.deepEqual([dueInfo(goal, now).cls, dueInfo(goal, now).text, pillOf(goal, now).label],
      [cls, text, pill], `${n} days, ${status}`);
  }
  assert.equal(dueMeta({ status: "active", due_date: null }, now), "");
  assert.match(statusPill({ status: "active", due_date: dueIn(now, -1) }, now), /class="pill pill--overdue"/);
});

test("the due day counts from the clock's local day, also late at night", () => {
  const lateNight = local(2026, 3, 25, 23, 59, 59);
  const goal = { status: "active", due_date: local(2026, 3, 26, 23, 59, 59).toISOString() };
  assert.equal(dueInfo(goal, lateNight).text, "1 天后截止");
  assert.equal(dueInfo(goal, local(2026, 3, 26, 0, 0, 1)).text, "今天截止");
});

test("unknown statuses give no class of their own and their text is escaped", () => {
  assert.equal(statusPill({ status: 'x" onclick="y', due_date: null }),
    '<span class="pill pill--plain">x&quot; onclick=&quot;y</span>');
});
