// The shell's own commands on the headless host: start at login and the main window's reveal.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startHost } from "./support/host.mjs";
import { until } from "./support/wait.mjs";

test("start at login: the entry appears and disappears in the user's autostart folder", async (t) => {
  const config = mkdtempSync(join(tmpdir(), "fm-config-"));
  const host = await startHost({ env: { XDG_CONFIG_HOME: config } });
  t.after(async () => {
    await host.close();
    rmSync(config, { recursive: true, force: true });
  });
  const entry = join(config, "autostart", "fennimar.desktop");
  const call = async (cmd, args) => {
    const r = await host.invoke("main", cmd, args);
    assert.ok(r.ok, JSON.stringify(r));
    return r.value;
  };

  assert.equal(await call("get_autostart"), false);
  assert.equal(await call("set_autostart", { enabled: true }), null);
  assert.ok(existsSync(entry));
  // The entry starts this very program with exactly the one flag.
  assert.match(readFileSync(entry, "utf8"), /^Exec=\S*fennimar_headless --autostart$/m);
  assert.equal(await call("get_autostart"), true);
  assert.equal(await call("set_autostart", { enabled: false }), null);
  assert.ok(!existsSync(entry));
  assert.equal(await call("get_autostart"), false);

  const refused = await host.invoke("main", "set_autostart", { enabled: "yes" });
  assert.equal(refused.ok, false);
  assert.match(refused.error, /`enabled`.*`set_autostart`/);
  assert.equal(await call("launched_via_autostart"), false);
});

test("reveal_main_window un-minimises, shows and focuses the main window", async (t) => {
  const host = await startHost();
  t.after(() => host.close());
  await host.invoke("main", "window.minimize");
  await host.windowEvent("main", "close-requested");
  const hidden = async () => !(await host.windows()).main.visible;
  await until("closing with close to tray on to hide the main window", hidden);

  const r = await host.invoke("tray-menu", "reveal_main_window");
  assert.deepEqual(r, { ok: true, value: null });
  const main = (await host.windows()).main;
  assert.equal(main.visible, true);
  assert.equal(main.minimized, false);
  assert.equal(main.focused, true);
});
