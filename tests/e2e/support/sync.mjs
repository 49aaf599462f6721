// What the account browser tests start besides the host and its keyring (keyring.mjs): the
// fake sync server (tests/fakes) and the setting that points the host at it.
//
//   const sync = await startFakeSync();          // {url, requests(), fault(f), close()}
//   setSyncBaseUrl(dataDir, sync.url);
// or, all of them for one test and closed after it:
//   const { sync, host } = await startSyncHost(t);

import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { startHost } from "./host.mjs";
import { firstLine, startKeyring } from "./keyring.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");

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

// Points a host's database at the sync server: start once to create the database, then write
// the setting while no host runs.
export function setSyncBaseUrl(dataDir, url) {
  execFileSync("sqlite3", [
    join(dataDir, "Fennimar", "fennimar.db"),
    `INSERT INTO app_config (key, value) VALUES ('sync_base_url', '${url}') ON CONFLICT(key) DO UPDATE SET value = excluded.value`,
  ]);
}

// A keyring, the fake sync server and a host pointed at it, closed after the test `t`.
export async function startSyncHost(t) {
  const keyring = await startKeyring();
  const sync = await startFakeSync();
  const dataDir = mkdtempSync(join(tmpdir(), "fm-account-"));
  const env = { ...keyring.env, LOCALAPPDATA: dataDir };
  await (await startHost({ env })).close();
  setSyncBaseUrl(dataDir, sync.url);
  const host = await startHost({ env });
  t.after(async () => {
    await host.close();
    sync.close();
    keyring.close();
    rmSync(dataDir, { recursive: true, force: true });
  });
  return { sync, host };
}
