// How soon the main window shows a click on a sidebar item ("全部", "汇报", "设置"), against a
// click on a goal card that opens its detail, in the real desktop program (the test build) under
// Xvfb with openbox. Each click is a real press held 90 ms, as a person's; a helper grabs the
// window's pixels again and again and gives the time from the press to the first changed pixel
// and to the last change (the view settled). The page driver waits until the view is quiet
// between clicks. bench/run-view-switch builds what it needs and runs it.
//   node bench/view_switch.mjs <test build folder> <pixclick binary> [rounds]
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join, resolve } from "node:path";
import * as D from "../tests/e2e/support/desktop-program.mjs";

const build = resolve(process.argv[2] ?? "build/test");
const pixclick = resolve(process.argv[3]);
const rounds = Number(process.argv[4] ?? 5);
const scratch = D.startSession(build, "fm-switch-");
const J = JSON.stringify;
const HOLD_MS = 90;

async function clickAndTime(app, win, selector) {
  const [x, y] = await app.page("main", `
    const r = (await find(${J(selector)})).getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`);
  const args = [win.x + x, win.y + y, win.x, win.y, win.w, win.h, 1200, HOLD_MS].map(String);
  const [first, settled] = execFileSync(pixclick, args, { encoding: "utf8" }).trim().split(" ").map(Number);
  await app.page("main", `await quiet(); return true;`);
  return { first, settled };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

await D.runScript("view switches", async () => {
  D.children.push(spawn("openbox", [], { stdio: "ignore" }));
  await D.until("the window manager", () => /window id/.test(D.run("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"])));
  D.setEnv({ ...process.env, NO_AT_BRIDGE: "1" });
  const dir = join(scratch, "data");
  mkdirSync(dir);
  const app = D.startProgram(dir, "switch");
  await D.until("the main page", () => app.page("main", `await find("#main-pane .page-head"); await quiet(); return true;`), 90000);
  // A list worth drawing: twelve goals with a note each.
  await app.page("main", `
    const { invoke } = await import("/shared/bridge.js");
    for (let i = 1; i <= 12; i++) {
      const g = await invoke("goal_create", { title: "目标 " + i, description: "第 " + i + " 个目标的说明", dueDate: null, parentId: null });
      await invoke("progress_create", { goalId: g.id, rawText: "进展 " + i, source: "main_window" });
    }
    await pause(300);
    await quiet();
    return true;`);
  const mainWindow = () => D.windowsOf(app.pid).find((w) => w.state === "IsViewable" && w.w > 600);
  await D.until("the main window", mainWindow);
  await D.sleep(1000);
  const win = mainWindow();
  const times = { 全部: [], 汇报: [], 设置: [], 目标详情: [] };
  const item = (attr) => `.sidebar .src-item[${attr}]`;
  for (let i = 0; i < rounds; i++) {
    times.汇报.push(await clickAndTime(app, win, item('data-view="report"')));
    times.设置.push(await clickAndTime(app, win, item('data-view="settings"')));
    times.全部.push(await clickAndTime(app, win, item('data-filter="all"')));
    times.目标详情.push(await clickAndTime(app, win, ".goal-card"));
    await clickAndTime(app, win, item('data-filter="all"'));
  }
  const firsts = {};
  for (const [name, t] of Object.entries(times)) {
    firsts[name] = median(t.map((x) => x.first));
    console.log(`# ${name}: press to first changed pixel ${firsts[name].toFixed(1)} ms, to the last change ` +
      `${median(t.map((x) => x.settled)).toFixed(1)} ms (median of ${t.length}; all first: ${t.map((x) => x.first).join(", ")})`);
  }
  for (const name of ["全部", "汇报", "设置"]) {
    console.log(`# ${name} against 目标详情: ${(firsts[name] / firsts.目标详情).toFixed(2)}x`);
  }
  await D.check("every click changed the window", () => Object.values(times).flat().every((x) => x.first >= 0));
});
