// A keyring of its own for a browser test's host: a private session bus and an unlocked GNOME
// Keyring, so that secrets land in a real Secret Service and never in the user's keyring.
//
//   const keyring = await startKeyring();
//   const host = await startHost({ env: keyring.env });
//   t.after(async () => { await host.close(); keyring.close(); });

import { spawn, execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";

// The first line a helper process prints (its address); fails when it ends first.
export function firstLine(child, what) {
  return new Promise((resolveLine, reject) => {
    const lines = createInterface({ input: child.stdout });
    child.once("exit", (code) => reject(new Error(`${what} ended with status ${code}`)));
    child.once("error", (err) => reject(err));
    lines.once("line", resolveLine);
  });
}

// A session bus and an unlocked GNOME Keyring for one host; `env` goes to startHost.
export async function startKeyring() {
  const dir = mkdtempSync(join(tmpdir(), "fm-keyring-"));
  const env = {
    HOME: join(dir, "home"),
    XDG_DATA_HOME: join(dir, "data"),
    XDG_CONFIG_HOME: join(dir, "config"),
    XDG_CACHE_HOME: join(dir, "cache"),
    XDG_RUNTIME_DIR: join(dir, "run"),
  };
  for (const d of Object.values(env)) mkdirSync(d, { recursive: true, mode: 0o700 });
  const bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1", `--address=unix:path=${join(dir, "bus")}`], {
    stdio: ["ignore", "pipe", "ignore"],
    env: { ...process.env, ...env },
  });
  env.DBUS_SESSION_BUS_ADDRESS = (await firstLine(bus, "dbus-daemon")).trim();
  const keyring = spawn("gnome-keyring-daemon", ["--foreground", "--unlock", "--components=secrets"], {
    stdio: ["pipe", "ignore", "ignore"],
    env: { ...process.env, ...env },
  });
  keyring.stdin.end("fennimar-test-password");
  const owned = () => {
    try {
      const out = execFileSync(
        "dbus-send",
        ["--session", "--print-reply", "--dest=org.freedesktop.DBus", "/", "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"],
        { env: { ...process.env, ...env }, encoding: "utf8" },
      );
      return /boolean true/.test(out);
    } catch {
      return false;
    }
  };
  const end = Date.now() + 10000;
  while (!owned()) {
    if (Date.now() > end || keyring.exitCode !== null) throw new Error("the keyring did not start");
    await new Promise((r) => setTimeout(r, 100));
  }
  return {
    env,
    close() {
      for (const child of [keyring, bus]) if (child.exitCode === null) child.kill("SIGTERM");
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
