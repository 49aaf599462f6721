// The real desktop program under Xvfb with openbox, for the desktop scripts run by node: a test
// build's program with the page driver (FENNIMAR_PAGE_DRIVER), its X windows, real pointer and
// key input through xdotool, and TAP-style checks.
//
//   import * as D from "./support/desktop-program.mjs";
//   D.startSession(process.argv[2], "fm-mine-");
//   D.setEnv({ ...process.env, NO_AT_BRIDGE: "1" });
//   await D.runScript("my steps", async () => {
//     const app = D.startProgram(dataDir, "first");
//     await D.check("something holds", async () => ...);
//   });

import { execFileSync, spawn } from "node:child_process";
import { closeSync, mkdtempSync, openSync, readFileSync, rmSync } from "node:fs";
import { createConnection } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

let bin;
let scratch;
let env;

/** Where the program is (a build folder) and a scratch folder of this run; answers the folder. */
export function startSession(build, prefix) {
  bin = join(resolve(build ?? "build/test"), "fennimar");
  scratch = mkdtempSync(join(tmpdir(), prefix));
  return scratch;
}
/** The environment of the programs and helpers started from now on. */
export function setEnv(e) {
  env = e;
}
export const J = JSON.stringify;
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// --- reporting: each step prints one line; the journey stops at the first failed step ---
let passed = 0;
let failed = 0;
export async function check(what, step) {
  try {
    const got = await step();
    if (!got) throw new Error("the check did not hold");
    console.log(`ok - ${what}`);
    passed += 1;
  } catch (err) {
    console.log(`not ok - ${what}`);
    console.log(`# ${String(err?.stack ?? err).split("\n").slice(0, 3).join("\n# ")}`);
    failed += 1;
    throw new Stop();
  }
}
export class Stop extends Error {}

// Polls `probe` until it returns something truthy; its last error is part of the time-out.
export async function until(what, probe, ms = 20000) {
  const end = Date.now() + ms;
  let last;
  for (;;) {
    try {
      const v = await probe();
      if (v) return v;
    } catch (err) {
      last = err;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ""}`);
    await sleep(100);
  }
}

// --- the desktop: X windows and pointer ---
export const run = (cmd, args) => execFileSync(cmd, args, { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });

// Top-level X windows of a process: {id, title, state, w, h, x, y}.
export function windowsOf(pid) {
  let ids = [];
  try {
    ids = run("xdotool", ["search", "--all", "--pid", String(pid), "--name", ""]).split("\n").filter(Boolean);
  } catch {
    return [];
  }
  return ids.flatMap((id) => {
    try {
      const info = run("xwininfo", ["-id", id]);
      const field = (re) => info.match(re)?.[1];
      return [{
        id,
        title: field(/Window id: \S+ "(.*)"$/m),
        state: field(/Map State: (\S+)/),
        w: Number(field(/Width: (-?\d+)/)),
        h: Number(field(/Height: (-?\d+)/)),
        x: Number(field(/Absolute upper-left X: *(-?\d+)/)),
        y: Number(field(/Absolute upper-left Y: *(-?\d+)/)),
      }];
    } catch {
      return [];
    }
  });
}
export const windowOf = (app, title) => windowsOf(app.pid).find((w) => w.title === title);
export const shown = (app, title) => windowOf(app, title)?.state === "IsViewable";
export const unmapped = (app, title) => windowOf(app, title)?.state === "IsUnMapped";

// A shown window once the window manager has stopped moving and sizing it.
export async function settled(app, title) {
  let before;
  return until(`"${title}" to settle`, async () => {
    const now = windowOf(app, title);
    if (now?.state !== "IsViewable") return (before = undefined);
    const same = before && ["x", "y", "w", "h"].every((k) => before[k] === now[k]);
    before = now;
    if (!same) await sleep(150);
    return same && now;
  });
}

// A real click on an element of a shown window, where the X server has the window.
export async function clickElement(app, label, title, selector) {
  const win = await settled(app, title);
  const [x, y] = await app.page(label, `const r = (await find(${J(selector)})).getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`);
  run("xdotool", ["mousemove", String(win.x + x), String(win.y + y), "click", "1"]);
}

// --- the page driver: one request, one answer, over the program's Unix socket ---
// Page-side helpers for every script: find waits for an element (optionally with a text), fill
// sets a field as typing would, toastAfter runs an action and waits for a new toast, view opens
// a view of the main page's sidebar and waits until it is quiet: a view paints through a view
// transition and binds its buttons once its last calls to the program have answered, so calls
// and transitions under way are counted.
const PRELUDE = `
if (window.__fmBusy === undefined) {
  window.__fmBusy = 0;
  const count = (promise) => {
    window.__fmBusy += 1;
    promise.finally(() => (window.__fmBusy -= 1)).catch(() => {});
    return promise;
  };
  const door = window.webkit.messageHandlers.fm;
  const post = door.postMessage.bind(door);
  door.postMessage = (message) => count(post(message));
  const transition = document.startViewTransition?.bind(document);
  if (transition) {
    document.startViewTransition = (update) => {
      const t = transition(update);
      count(t.finished);
      return t;
    };
  }
}
const $ = (s) => document.querySelector(s);
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
const until = async (what, probe) => {
  for (let i = 0; i < 200; i++) { const v = await probe(); if (v) return v; await pause(100); }
  throw new Error("the page timed out waiting for " + what);
};
const find = (sel, text) => until(sel + (text ? " with " + text : ""), () =>
  [...document.querySelectorAll(sel)].find((e) => text === undefined || e.textContent.includes(text)));
const click = async (sel, text) => (await find(sel, text)).click();
const fill = async (sel, value) => {
  const el = await find(sel);
  el.focus();
  el.value = value;
  el.dispatchEvent(new Event("input", { bubbles: true }));
  el.dispatchEvent(new Event("change", { bubbles: true }));
};
const quiet = async () => {
  for (let i = 0, calm = 0; calm < 3; i++, calm = window.__fmBusy ? 0 : calm + 1) {
    if (i > 200) throw new Error("the page stayed busy");
    await pause(100);
  }
};
const view = async (name) => {
  await click('.sidebar .src-item[data-view="' + name + '"]');
  await quiet();
};
const toastAfter = async (text, action) => {
  for (const t of document.querySelectorAll(".toast__text")) t.dataset.seen = "1";
  await action();
  return find(".toast__text:not([data-seen])", text);
};
`;

export function drive(socket, label, script) {
  return new Promise((resolvePromise, reject) => {
    const conn = createConnection(socket);
    conn.setEncoding("utf8");
    let got = "";
    conn.on("connect", () => conn.write(J({ label, script: PRELUDE + script }) + "\n"));
    conn.on("data", (d) => {
      got += d;
      const end = got.indexOf("\n");
      if (end < 0) return;
      conn.end();
      const answer = JSON.parse(got.slice(0, end));
      if (answer.ok) resolvePromise(answer.value);
      else reject(new Error(`[${label}] ${answer.error}`));
    });
    conn.on("error", reject);
    conn.on("close", () => reject(new Error(`[${label}] the driver closed without an answer`)));
    conn.setTimeout(60000, () => conn.destroy(new Error(`[${label}] no answer within a minute`)));
  });
}

// --- processes ---
export const children = [];
export function helper(file, args, env, stdin = "ignore") {
  const child = spawn(file, args, { env, stdio: [stdin, "pipe", "inherit"] });
  children.push(child);
  return child;
}

// Every process below the program (its web processes), by id.
export function descendants(pid) {
  let kids = [];
  try {
    kids = run("pgrep", ["-P", String(pid)]).split("\n").filter(Boolean).map(Number);
  } catch {
    return [];
  }
  return kids.flatMap((k) => [k, ...descendants(k)]);
}

export const sql = (db, query) =>
  execFileSync("sqlite3", ["-cmd", ".timeout 5000", db, query], { encoding: "utf8" }).trim();

const programs = [];
export function startProgram(dataDir, name) {
  const log = join(scratch, `${name}.log`);
  const out = openSync(log, "a");
  const socket = join(scratch, `${name}.sock`);
  const child = spawn(bin, [], {
    env: { ...env, LOCALAPPDATA: dataDir, FENNIMAR_PAGE_DRIVER: socket },
    stdio: ["ignore", out, out],
  });
  closeSync(out);
  const app = {
    name,
    pid: child.pid,
    log,
    db: join(dataDir, "Fennimar", "fennimar.db"),
    exited: new Promise((r) => child.once("exit", (code, signal) => r({ code, signal }))),
    page: (label, script) => drive(socket, label, script),
    setting: (key) => sql(app.db, `SELECT value FROM app_config WHERE key = '${key}'`),
  };
  app.exited.then(() => (app.done = true));
  programs.push(app);
  return app;
}

export async function stopProgram(app) {
  if (app.done) return;
  const kids = descendants(app.pid);
  for (const p of [app.pid, ...kids]) {
    try {
      process.kill(p, "SIGTERM");
    } catch {}
  }
  await Promise.race([app.exited, sleep(10000)]);
}

/** A real pointer drag of the pin card by its header to the left edge of the screen; resolves
 * once the program has docked it there as a strip. */
export async function dockPinLeft(app) {
  const card = await settled(app, "Fennimar Pin");
  run("xdotool", ["mousemove", String(card.x + 60), String(card.y + 20)]);
  await until("the header under the pointer", () => app.page("pin", `return !!document.querySelector(".pin-header:hover")`));
  // The program takes the card where the pointer is when the press reaches it: a busy machine
  // must not see the pointer at the edge by then. It tells the page that a drag began.
  await app.page("pin", `
    window.__drags = [];
    const bridge = await import("/shared/bridge.js");
    await bridge.listen("pin-dock-preview-changed", (e) => window.__drags.push(e.payload));`);
  run("xdotool", ["mousedown", "1"]);
  await until("the drag to begin", () => app.page("pin", `return window.__drags.length > 0`));
  for (const x of [900, 700, 500, 300, 120, 40, 10, 2]) {
    run("xdotool", ["mousemove", String(x), "300"]);
    await sleep(100); // a hand's pace: the program follows the drag by polling the pointer
  }
  // Let go once the card shows that it docks, as a user would.
  await until("the dock preview", () => app.page("pin", `return $("#pin-root").dataset.previewActive === "true"`));
  run("xdotool", ["mouseup", "1"]);
  run("xdotool", ["mousemove", "700", "500"]);
  await until("pin_mode docked_left", () => app.setting("pin_mode") === "docked_left");
  await until("the strip 18 px past the left edge", () => windowOf(app, "Fennimar Pin")?.x === -18);
}

export const closers = [];
export async function cleanup() {
  for (const app of programs) await stopProgram(app);
  for (const child of children) if (child.exitCode === null) child.kill("SIGTERM");
  for (const close of closers) close();
  rmSync(scratch, { recursive: true, force: true });
}

/** Runs the steps, reports their checks and each program's last output on a failure, cleans up
 * and ends the process with the result. */
export async function runScript(what, steps) {
  try {
    await steps();
  } catch (err) {
    if (!(err instanceof Stop)) {
      console.log(`not ok - ${what}: ${err?.stack ?? err}`);
      failed += 1;
    }
    for (const app of programs) {
      console.log(`# ${app.name}'s output:`);
      const lines = readFileSync(app.log, "utf8").split("\n");
      console.log(lines.slice(-40).map((l) => `#   ${l}`).join("\n"));
    }
  } finally {
    await cleanup();
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}
