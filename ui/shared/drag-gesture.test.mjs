import { test } from "node:test";
import assert from "node:assert/strict";
import { MOVE_THRESHOLD, createDragGesture } from "./drag-gesture.js";

function recorder() {
  const ops = [];
  const gesture = createDragGesture({
    startDragging: () => ops.push("move"),
    toggleMaximize: () => ops.push("toggle"),
  });
  return { ops, gesture };
}
const press = (x, y, extra = {}) => ({ button: 0, detail: 1, x, y, onRegion: true, ...extra });
const held = (x, y) => ({ x, y, buttons: 1 });

test("input sequences on a drag region and what each asks of the window", () => {
  const t = MOVE_THRESHOLD;
  const cases = [
    ["a press alone moves nothing", (g) => g.press(press(10, 10)), []],
    ["a press and a small wobble moves nothing", (g) => (g.press(press(10, 10)), g.move(held(10 + t - 1, 10 - t + 1))), []],
    ["travel to the threshold starts one move", (g) => (g.press(press(10, 10)), g.move(held(10, 10 + t)), g.move(held(10, 40))), ["move"]],
    [
      "a double click toggles once and never moves",
      (g) => (g.press(press(10, 10)), g.release(), g.press(press(11, 10, { detail: 2 })), g.move(held(30, 30)), g.release()),
      ["toggle"],
    ],
    ["a move after the release starts nothing", (g) => (g.press(press(10, 10)), g.release(), g.move(held(40, 40))), []],
    ["a move with the button up disarms", (g) => (g.press(press(10, 10)), g.move({ x: 40, y: 40, buttons: 0 }), g.move(held(80, 80))), []],
    ["outside a region nothing happens", (g) => (g.press(press(10, 10, { onRegion: false })), g.move(held(40, 40))), []],
    ["other buttons are ignored", (g) => (g.press(press(10, 10, { button: 2, detail: 2 })), g.move(held(40, 40))), []],
    ["a triple click's third press arms a move again", (g) => (g.press(press(1, 1, { detail: 3 })), g.move(held(1, 9))), ["move"]],
  ];
  for (const [name, run, want] of cases) {
    const { ops, gesture } = recorder();
    run(gesture);
    assert.deepEqual(ops, want, name);
  }
});
