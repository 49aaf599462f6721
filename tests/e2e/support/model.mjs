// What the AI browser tests start besides the host and its keyring (keyring.mjs): the fake chat
// service (tests/fakes).
//
//   const keyring = await startKeyring();          // provider keys go to a keyring of the test's own
//   const model = await startFakeModel();          // {url, script(replies), requests(), ...}
//   const host = await startHost({ env: keyring.env });
//   t.after(async () => { await host.close(); model.close(); keyring.close(); });
// or, all three for one test and closed after it:
//   const { keyring, model, host } = await startModelHost(t);
//
// script() takes the replies of tests/fakes/fake_model_server.cpp's JSON form, e.g.
// {chat: "text"}, {status: 429, headers: {"Retry-After": "1"}}, {sse: ["a", "b"]}.

import { spawn } from "node:child_process";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { startHost } from "./host.mjs";
import { firstLine, startKeyring } from "./keyring.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");

export async function startFakeModel() {
  const headless = process.env.FENNIMAR_HEADLESS ?? join(root, "build/test/fennimar_headless");
  const binary = process.env.FENNIMAR_FAKE_MODEL ?? join(dirname(headless), "tests/fakes/fake_model_server");
  const child = spawn(binary, [], { stdio: ["ignore", "pipe", "inherit"] });
  const { url } = JSON.parse(await firstLine(child, "fake model server"));
  const post = async (path, body = {}) => {
    const res = await fetch(url + path, { method: "POST", body: JSON.stringify(body) });
    if (!res.ok) throw new Error(`${path}: HTTP ${res.status}`);
  };
  return {
    url,
    script: (replies, fallback) => post("/__control/script", fallback ? { replies, fallback } : { replies }),
    release: () => post("/__control/release"),
    reset: () => post("/__control/reset"),
    async requests() {
      const res = await fetch(`${url}/__control/requests`);
      return res.json();
    },
    close() {
      if (child.exitCode === null) child.kill("SIGTERM");
    },
  };
}

// A keyring, the fake chat service and a host using that keyring, closed after the test `t`.
export async function startModelHost(t) {
  const keyring = await startKeyring();
  const model = await startFakeModel();
  const host = await startHost({ env: keyring.env });
  t.after(async () => {
    await host.close();
    model.close();
    keyring.close();
  });
  return { keyring, model, host };
}
