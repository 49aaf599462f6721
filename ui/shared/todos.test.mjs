import { test } from "node:test";
import assert from "node:assert/strict";
import { ignoredText, mergeParsedTodos } from "./todos.js";

test("parse results fill blank rows, then new rows, up to ten", () => {
  // Three filled rows and one blank, ten new texts: the blank takes the first, six new rows
  // the next six, three are ignored.
  const parsed = Array.from({ length: 10 }, (_, i) => `t${i}`);
  const { rows, ignored } = mergeParsedTodos(["a", "b", "c", " "], parsed);
  assert.deepEqual(rows, ["a", "b", "c", "t0", "t1", "t2", "t3", "t4", "t5", "t6"]);
  assert.equal(ignored, 3);
  assert.equal(ignoredText(ignored), "待办最多 10 条,已忽略 3 条解析结果");
});

test("repeats of existing rows or of each other are added once", () => {
  const { rows, ignored } = mergeParsedTodos(["写周报"], [" 写周报 ", "买书", "买书", "", "  "]);
  assert.deepEqual(rows, ["写周报", "买书"]);
  assert.equal(ignored, 0);
});

test("a text that found no room is not remembered as seen", () => {
  const full = Array.from({ length: 10 }, (_, i) => `r${i}`);
  const { rows, ignored } = mergeParsedTodos(full, ["x", "x"]);
  assert.equal(rows.length, 10);
  assert.equal(ignored, 2);
});
