import { test } from "node:test";
import assert from "node:assert/strict";
import { createTickets } from "./tickets.js";

// Each row: tickets taken, then answers in the order they arrive; `used` is what `use` answers.
const arrivals = [
  { name: "in order", take: 3, answers: [1, 2, 3], used: [true, true, true] },
  { name: "newest first drops the older", take: 3, answers: [3, 1, 2], used: [true, false, false] },
  { name: "a late middle one still acts before the newest", take: 3, answers: [2, 1, 3], used: [true, false, true] },
  { name: "the same ticket twice acts twice", take: 1, answers: [1, 1], used: [true, true] },
];

for (const row of arrivals) {
  test(`use: ${row.name}`, () => {
    const t = createTickets();
    const taken = Array.from({ length: row.take }, () => t.take());
    assert.deepEqual(taken, Array.from({ length: row.take }, (_, i) => i + 1));
    assert.deepEqual(row.answers.map((a) => t.use(a)), row.used);
  });
}

test("isNewest: only the last ticket taken, whether or not any was used", () => {
  const t = createTickets();
  const a = t.take();
  assert.equal(t.isNewest(a), true);
  const b = t.take();
  assert.deepEqual([t.isNewest(a), t.isNewest(b)], [false, true]);
  t.use(a);
  assert.equal(t.isNewest(a), false);
});

test("isOutrun answers as use would, without acting", () => {
  const t = createTickets();
  const [a, b, c] = [t.take(), t.take(), t.take()];
  assert.deepEqual([a, b, c].map(t.isOutrun), [false, false, false]);
  t.use(b);
  assert.deepEqual([a, b, c].map(t.isOutrun), [true, false, false]);
  // Asking did not move the mark: c has not acted, so b still may.
  assert.equal(t.use(b), true);
  assert.equal(t.use(c), true);
  assert.equal(t.isOutrun(b), true);
});
