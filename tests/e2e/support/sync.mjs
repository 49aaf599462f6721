// What the account browser tests start besides the host: the fake sync server (tests/fakes)
// and a keyring of their own, so that sync tokens land in a real Secret Service and never in
// the user's keyring.
//
//   const keyring = await startKeyring();        // private session bus + unlocked GNOME Keyring
//   const sync = await startFakeSync();          // {url, requests(), fault(f), close()}

import { spawn, execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");

function firstLine(child, what) {
  return new Promise((resolveLine, reject) => {
    const lines = createInterface({ input: child.stdout });
    child.once("exit", (code) => reject(new Error(`${what} ended with status ${code}`)));
    child.once("error", (err) => reject(err));
    lines.once("line", resolveLine);
  });
}

export async function startFakeSync() {
  const headless = process.env.FENNIMAR_HEADLESS ?? join(root, "build/test/fennimar_headless");
  const binary = process.env.FENNIMAR_FAKE_SYNC ?? join(dirname(headless), "tests/fakes/fake_sync_server");
  // stdin stays open: the server ends when it closes.
  const child = spawn(binary, [], { stdio: ["pipe", "pipe", "inherit"] });
  const { url } = JSON.parse(await firstLine(child, "fake sync server"));
  return {
    url,
    async requests() {
      const res = await fetch(`${url}/__control/requests`);
      return (await res.json()).data;
    },
    async fault(f) {
      await fetch(`${url}/__control/fault`, { method: "POST", body: JSON.stringify(f) });
    },
    close() {
      child.stdin.end();
      if (child.exitCode === null) child.kill("SIGTERM");
    },
  };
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
    stdio: ["ignore", "pipe", "inherit"],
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

// Points a host's database at the sync server: start once to create the database, then write
// the setting while no host runs.
export function setSyncBaseUrl(dataDir, url) {
  execFileSync("sqlite3", [
    join(dataDir, "Fennimar", "fennimar.db"),
    `INSERT INTO app_config (key, value) VALUES ('sync_base_url', '${url}') ON CONFLICT(key) DO UPDATE SET value = excluded.value`,
  ]);
}
