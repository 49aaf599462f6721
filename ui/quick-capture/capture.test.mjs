import { test } from "node:test";
import assert from "node:assert/strict";
import { captureContent, fittedHeight } from "./capture.js";

test("window height follows the content up to the cap", () => {
  assert.equal(fittedHeight(200.2), 237);
  assert.equal(fittedHeight(480), 516);
  assert.equal(fittedHeight(900), 516);
});

test("a save sends the trimmed note and only non-blank to-dos", () => {
  assert.deepEqual(captureContent("  进展 \n", [" a ", "", "  ", "b"]), {
    note: "进展",
    todos: ["a", "b"],
  });
  assert.deepEqual(captureContent("", []), { note: "", todos: [] });
});
