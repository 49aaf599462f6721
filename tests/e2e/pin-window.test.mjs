// The program's hooks of the pin window on the headless host: the tray menu's row toggles it,
// closing it hides it and remembers that, a restart shows it again where it was left (the
// click-through watcher running from the start), and a pinned goal opens in the main window.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startHost } from "./support/host.mjs";
import { until } from "./support/wait.mjs";

// One data folder across restarts of the host.
const data = mkdtempSync(join(tmpdir(), "fm-pin-"));
const hosts = [];
const start = async () => {
  const h = await startHost({ env: { LOCALAPPDATA: data } });
  hosts.push(h);
  return h;
};
after(async () => {
  for (const h of hosts) await h.close();
  rmSync(data, { recursive: true, force: true });
});
const visible = async (h, label) => (await h.windows())[label].visible;

test("the tray row toggles the pin, closing hides it and a restart keeps it hidden", async () => {
  const h = await start();
  assert.equal(await visible(h, "pin"), false);
  const menu = await h.open("tray-menu");
  await h.trayEvent("right", 1900, 1040);
  await until("the menu", async () => await visible(h, "tray-menu"));
  await menu.click('[data-act="pin"]');
  await until("the pin shown", async () => await visible(h, "pin"));
  assert.equal(await visible(h, "tray-menu"), false, "the row hides the menu first");
  assert.equal((await h.invoke("pin", "pin_visible_get")).value, true);

  await h.windowEvent("pin", "close-requested");
  await until("the pin hidden", async () => !(await visible(h, "pin")));
  assert.equal((await h.invoke("pin", "pin_visible_get")).value, false);

  assert.deepEqual(await h.invoke("tray-menu", "pin_toggle"), { ok: true, value: true });
  assert.deepEqual(await h.invoke("tray-menu", "pin_toggle"), { ok: true, value: false });
  await h.close();

  const again = await start();
  assert.equal(await visible(again, "pin"), false, "left hidden, it stays hidden");
  await again.close();
});

test("left visible and docked, the pin comes back docked and lets clicks through", async () => {
  execFileSync("sqlite3", [join(data, "Fennimar", "fennimar.db"),
    `INSERT INTO app_config (key, value) VALUES ('pin_visible', '1'), ('pin_mode', 'docked_left'),
       ('pin_dock_y_ratio', '0.5')
     ON CONFLICT(key) DO UPDATE SET value = excluded.value`]);
  const h = await start();
  await until("the pin shown at start", async () => await visible(h, "pin"));
  const pin = await h.open("pin");
  await until("the strip", async () => (await pin.locator("[data-dock-strip]").count()) === 1);
  // The headless pointer rests at (0, 0), away from a strip half-way down the left edge.
  const w = await until("clicks passing through", async () => {
    const r = (await h.windows()).pin;
    return r.click_through && r;
  });
  assert.equal(w.x, -18, "18 px past the left edge");
  assert.equal(w.always_on_top, true);
});

test("a pinned goal opens in the main window", async () => {
  const h = hosts.at(-1);
  const created = await h.invoke("main", "goal_create",
    { title: "跑步", description: null, dueDate: null, parentId: null });
  assert.ok(created.ok, JSON.stringify(created));
  const main = await h.open("main");
  assert.deepEqual(await h.invoke("pin", "pin_open_goal", { goalId: created.value.id }),
    { ok: true, value: null });
  await main.locator(".dv-title", { hasText: "跑步" }).waitFor();
  assert.equal(await main.getAttribute(".dv", "data-goal-id"), String(created.value.id));
});
