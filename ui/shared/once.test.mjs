import { test } from "node:test";
import assert from "node:assert/strict";
import { oncePerIntent } from "./once.js";

function deferred() {
  let resolve, reject;
  const promise = new Promise((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

test("triggers while a run is in flight are dropped; the next intent after it runs again", async () => {
  const calls = [];
  let pending = deferred();
  const save = oncePerIntent((v) => (calls.push(v), pending.promise));
  const first = save("a");
  assert.equal(save.busy, true);
  assert.equal(await save("b"), undefined); // dropped at once, not queued behind the first
  assert.equal(await save("c"), undefined);
  pending.resolve(42);
  assert.equal(await first, 42);
  assert.equal(save.busy, false);
  pending = deferred();
  const again = save("d");
  pending.resolve(7);
  assert.equal(await again, 7);
  assert.deepEqual(calls, ["a", "d"]);
});

test("a failed run rejects, frees the action and gives each control back its own state", async () => {
  const button = { disabled: false };
  const alreadyOff = { disabled: true };
  const pending = deferred();
  const save = oncePerIntent(() => pending.promise, () => [button, alreadyOff, null]);
  const run = save();
  assert.equal(button.disabled, true);
  assert.equal(alreadyOff.disabled, true);
  pending.reject("网络错误");
  await assert.rejects(run, (e) => e === "网络错误");
  assert.equal(button.disabled, false);
  assert.equal(alreadyOff.disabled, true); // was off before the run: stays off
  assert.equal(save.busy, false);
});

test("an action that throws before its first await still frees the wrapper", async () => {
  const save = oncePerIntent(() => {
    throw new Error("bad input");
  });
  await assert.rejects(save(), /bad input/);
  assert.equal(save.busy, false);
});

test("controls are looked up when the run starts, so a redrawn button is the one disabled", async () => {
  let current = { disabled: false };
  const pending = deferred();
  const save = oncePerIntent(() => pending.promise, () => [current]);
  const old = current;
  current = { disabled: false };
  const run = save();
  assert.equal(current.disabled, true);
  assert.equal(old.disabled, false);
  pending.resolve();
  await run;
  assert.equal(current.disabled, false);
});

test("the focus comes back to where it was, unless that is in a sheet on its way out", async (t) => {
  const body = {};
  const doc = { body, activeElement: body };
  globalThis.document = doc;
  t.after(() => delete globalThis.document);
  const control = (inert) => ({
    disabled: false,
    isConnected: true,
    closest: (sel) => (sel === "[inert]" && inert ? {} : null),
    focus() {
      doc.activeElement = this;
    },
  });
  for (const [inert, back] of [[false, true], [true, false]]) {
    const button = control(inert);
    doc.activeElement = button;
    // Disabling gives the focus up, as the engine does; the run then ends.
    const save = oncePerIntent(async () => {
      doc.activeElement = body;
    }, [button]);
    await save();
    assert.equal(doc.activeElement === button, back, `inert ${inert}`);
  }
});
