// Quick hands in the real desktop program under Xvfb with openbox, with real keys and pointer
// (xdotool): Return pressed twice on "创建" makes one goal; quick capture keeps the first key typed
// after it shows and takes the first Escape; the docked pin strip restores the card on an instant
// click and on a held one, also while two busy loops share the program's cores.
// Run inside xvfb-run and dbus-run-session (scripts/test.d/49-quick-hands.sh does).
//   node quick_hands_desktop.mjs <build folder>

import { spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import {
  J, check, children, descendants, run, runScript, setEnv, settled, shown, sleep, sql,
  startProgram, startSession, stopProgram, until, unmapped, windowOf, windowsOf,
} from "./support/desktop-program.mjs";

const scratch = startSession(process.argv[2], "fm-hands-");
const env = { ...process.env, NO_AT_BRIDGE: "1" };
for (const dir of ["config", "data", "cache"]) {
  env[`XDG_${dir.toUpperCase()}_HOME`] = join(scratch, dir);
  mkdirSync(join(scratch, dir));
}
setEnv(env);

const PIN = "Fennimar Pin";
const QC = "快速记录进展";
const key = (...keys) => run("xdotool", ["key", "--clearmodifiers", ...keys]);
const invoke = (app, cmd, args) => app.page("main", `
  const bridge = await import("/shared/bridge.js");
  return bridge.invoke(${J(cmd)}, ${J(args)});`);

// The centre of an element of a shown window, on the screen.
async function centreOf(app, label, title, selector) {
  const win = await settled(app, title);
  const [x, y] = await app.page(label, `const r = (await find(${J(selector)})).getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`);
  return [win.x + x, win.y + y];
}

async function mainReady(app) {
  await until("the main page", () => app.page("main", `await find("#main-pane .page-head"); await quiet(); return true;`), 90000);
}

// The strip restores the card on a press released where it began, however short or long.
const presses = {
  instant: () => run("xdotool", ["click", "1"]),
  held: async () => {
    run("xdotool", ["mousedown", "1"]);
    await sleep(300); // the hold under test
    run("xdotool", ["mouseup", "1"]);
  },
};
async function strip(app, how) {
  const [x, y] = await centreOf(app, "pin", PIN, ".pin-dock-goal");
  // Each drag session the program begins is announced with its id; the state it ends with
  // names the newest session begun by then.
  await app.page("pin", `
    window.__sessions = { begun: 0, ended: 0 };
    const bridge = await import("/shared/bridge.js");
    await bridge.listen("pin-dock-preview-changed", (e) =>
      (window.__sessions.begun = Math.max(window.__sessions.begun, e.payload.session_id)));
    await bridge.listen("pin-window-state-changed", (e) =>
      (window.__sessions.ended = Math.max(window.__sessions.ended, e.payload.drag_session_id)));`);
  // Away from the strip the window lets the pointer through: the pointer comes to rest on the
  // strip, as a user's does, until the strip has it.
  run("xdotool", ["mousemove", String(x), String(y)]);
  await until("the strip under the pointer", () => app.page("pin", `return !!document.querySelector("[data-dock-strip]:hover")`));
  await presses[how]();
  run("xdotool", ["mousemove", "700", "500"]);
  await until("the card restored", () => app.setting("pin_mode") === "expanded");
  // The restore holds: a drag session left behind would dock the strip again once it times out,
  // so every session begun must have ended first.
  await until("the card drawn", () => app.page("pin", `return !!document.querySelector(".pin-header")`));
  await until("every drag session begun to end", () =>
    app.page("pin", `await quiet(); const s = window.__sessions; return s.begun > 0 && s.ended >= s.begun;`));
  return app.setting("pin_mode") === "expanded" && windowOf(app, PIN)?.x !== -18;
}

// Two busy loops on the cores the program and its web processes are put on; answers what ends
// them.
function slowDown(app) {
  const cores = "0,1";
  for (const pid of [app.pid, ...descendants(app.pid)]) run("taskset", ["-a", "-p", "-c", cores, String(pid)]);
  const loops = [0, 1].map(() => spawn("taskset", ["-c", cores, "sh", "-c", "while :; do :; done"], { stdio: "ignore" }));
  children.push(...loops);
  return () => loops.forEach((l) => l.kill("SIGKILL"));
}

await runScript("the set-up", async () => {
  children.push(spawn("openbox", [], { stdio: "ignore" }));
  await until("the window manager", () => /window id/.test(run("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"])));
  const data = join(scratch, "data-folder");
  mkdirSync(data);
  let app = startProgram(data, "first");
  await mainReady(app);

  for (const gap of ["0.06", "0.15"]) {
    await check(`Return twice ${gap} s apart on "创建" makes one goal`, async () => {
      const title = `回车两次 ${gap}`;
      await app.page("main", `
        await click("#btn-new-goal");
        await fill("#gf-title", ${J(title)});
        $("#gf-save").focus();`);
      // The main window has the keyboard, as after a click into it.
      const main = await until("the main window", () => windowsOf(app.pid)
        .filter((w) => w.title === "Fennimar" && w.state === "IsViewable").sort((a, b) => b.w * b.h - a.w * a.h)[0]);
      run("xdotool", ["windowactivate", "--sync", main.id]);
      run("xdotool", ["key", "Return", "sleep", gap, "key", "Return"]); // the gap under test
      await app.page("main", `await find(".toast__text", "目标已创建");
        await until("the sheet gone", () => !$("#modal-root .overlay")); await quiet();`);
      const made = sql(app.db, `SELECT count(*) FROM goal WHERE title = '${title}'`);
      if (made !== "1") throw new Error(`${made} goals made`);
      return true;
    });
  }

  const goalId = await invoke(app, "goal_list", { status: "active" }).then((l) => l[0].id);
  await check("quick capture keeps the first key typed once it shows, and its first Escape hides it", async () => {
    for (let round = 0; round < 3; round++) {
      await invoke(app, "quick_capture_open", { goalId });
      await until("quick capture", () => shown(app, QC));
      run("xdotool", ["type", "--delay", "40", "abc def"]);
      const typed = await app.page("quick-capture", `
        await until("the text", () => $("#qc-text").value.length >= 7);
        return $("#qc-text").value;`);
      if (typed !== "abc def") throw new Error(`round ${round}: typed ${J(typed)}`);
      // The calendar open: Escape closes it alone, the next one hides the card.
      await app.page("quick-capture", `$("#qc-date-btn").click(); await find(".cal-pop");`);
      key("Escape");
      await app.page("quick-capture", `await until("the calendar closed", () => !$(".cal-pop"));`);
      if (!shown(app, QC)) throw new Error(`round ${round}: Escape with the calendar open hid the card`);
      key("Escape");
      await until("quick capture hidden", () => unmapped(app, QC));
    }
    return true;
  });

  // Each press starts from a program that shows the pin docked on the left, the goal on its strip.
  await invoke(app, "pin_set_selection", { ids: [goalId] });
  let run_ = 0;
  const startDocked = async () => {
    await stopProgram(app);
    sql(app.db, `INSERT INTO app_config (key, value) VALUES ('pin_visible', '1'), ('pin_mode', 'docked_left'),
                   ('pin_dock_y_ratio', '0.5') ON CONFLICT(key) DO UPDATE SET value = excluded.value`);
    app = startProgram(data, `docked-${++run_}`);
    await until("the strip at the left edge", () => shown(app, PIN) && windowOf(app, PIN)?.x === -18, 60000);
    await until("the goal on the strip", () => app.page("pin", `return !!document.querySelector(".pin-dock-goal")`), 60000);
  };
  for (const slow of [false, true]) {
    for (const how of ["instant", "held"]) {
      await startDocked();
      const speedUp = slow ? slowDown(app) : () => {};
      try {
        await check(`${how === "instant" ? "an instant" : "a held"} click on the strip restores the card${slow ? " on busy cores" : ""}`, () => strip(app, how));
      } finally {
        speedUp();
      }
    }
  }
});
