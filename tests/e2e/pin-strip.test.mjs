// A press on the docked strip of the pin on the headless host: released within 5 px it restores
// the card, however short the press, when the strip is redrawn under the held button, and when
// the host answers the drag's start late; a drag of 10 px restores nothing. Dragging selects no
// text on the strip.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startHost } from "./support/host.mjs";
import { answeredCount, sentCount, slowWrites } from "./support/quick-hands.mjs";
import { until } from "./support/wait.mjs";

const data = mkdtempSync(join(tmpdir(), "fm-strip-"));
const hosts = [];
after(async () => {
  for (const h of hosts) await h.close();
  rmSync(data, { recursive: true, force: true });
});

// A host whose pin shows docked on the left at start, with one pinned goal.
async function dockedHost(beginDelayMs) {
  for (const h of hosts.splice(0)) await h.close();
  const env = { env: { LOCALAPPDATA: data } };
  if (!hosts.seeded) {
    const first = await startHost(env);
    const goal = await first.invoke("main", "goal_create", { title: "跑步", description: null, dueDate: null, parentId: null });
    assert.ok(goal.ok, JSON.stringify(goal));
    assert.ok((await first.invoke("pin", "pin_set_selection", { ids: [goal.value.id] })).ok);
    await first.close();
    hosts.seeded = true;
  }
  execFileSync("sqlite3", [join(data, "Fennimar", "fennimar.db"),
    `INSERT INTO app_config (key, value) VALUES ('pin_visible', '1'), ('pin_mode', 'docked_left'),
       ('pin_dock_y_ratio', '0.5')
     ON CONFLICT(key) DO UPDATE SET value = excluded.value`]);
  const h = await startHost(env);
  hosts.push(h);
  const pin = await h.open("pin", { init: slowWrites(["pin_begin_drag", "pin_restore_from_dock"], beginDelayMs) });
  await pin.locator("[data-dock-strip] .pin-dock-goal").waitFor();
  await until("the strip committed", async () => (await h.windows()).pin.click_through);
  const box = await pin.locator("[data-dock-strip] .pin-dock-goal").boundingBox();
  return { h, pin, x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

const mode = async (h) => (await h.invoke("pin", "pin_state_get")).value.mode;

// How each press is made between the button going down and up at (x, y).
const presses = [
  { name: "an instant click", delay: 0, async hold() {} },
  { name: "a held click", delay: 0, hold: (pin) => pin.waitForTimeout(300) }, // the hold under test
  {
    name: "a click while the strip is redrawn under the button",
    delay: 0,
    async hold(pin, h) {
      // The native side's preview of the drag that the press began redraws the strip.
      await h.emit("pin-dock-preview-changed", { session_id: 1000, active: true, side: "left", progress: 1 }, "pin");
      await pin.locator("[data-dock-strip][data-dock-preview]").waitFor();
    },
  },
  { name: "an instant click on a slow host", delay: 500, async hold() {} },
];

for (const p of presses) {
  test(`strip: ${p.name} restores the card`, async () => {
    const { h, pin, x, y } = await dockedHost(p.delay);
    await pin.mouse.move(x, y);
    await pin.mouse.down();
    await p.hold(pin, h);
    await pin.mouse.up();
    await until("the card restored", async () => (await mode(h)) === "expanded");
    await pin.locator(".pin-header").waitFor();
    assert.equal(await sentCount(pin, "pin_restore_from_dock"), 1);
  });
}

test("a drag of 10 px on the strip restores nothing and selects no text", async () => {
  const { h, pin, x, y } = await dockedHost(0);
  await pin.mouse.move(x, y);
  await pin.mouse.down();
  await pin.mouse.move(x + 4, y + 2);
  await pin.mouse.move(x + 10, y + 3);
  await pin.mouse.move(x + 2, y + 40);
  await pin.mouse.up();
  // The restore would follow the drag's start at once: once that has answered, it is decided.
  await until("the drag's start answered", async () => (await answeredCount(pin, "pin_begin_drag")) === 1);
  await pin.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  assert.equal(await sentCount(pin, "pin_restore_from_dock"), 0);
  assert.equal(await pin.evaluate(() => String(getSelection())), "");
  assert.equal(await mode(h), "docked_left");
});
