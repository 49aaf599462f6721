// Fills a fresh data folder (LOCALAPPDATA) for the screenshots through the headless host's
// commands: goals with notes and to-dos, a reminder digest, a model provider at the given address
// (its key goes to the session's keyring) and the goals on the pin card.
//   node screenshots-seed.mjs <fennimar_headless> <model service url>
import { execFileSync, spawn } from "node:child_process";
import { createInterface } from "node:readline";

const [host, modelUrl] = process.argv.slice(2);
let child;
let hello;

async function startHost() {
  child = spawn(host, [], { stdio: ["ignore", "pipe", "inherit"] });
  hello = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once("line", (l) => resolve(JSON.parse(l)));
    child.once("exit", (code) => reject(new Error(`headless host ended with ${code}`)));
  });
}

async function stopHost() {
  const ended = new Promise((resolve) => child.once("exit", resolve));
  child.kill("SIGTERM");
  await ended;
}

async function invoke(cmd, args) {
  const res = await fetch(`${hello.url}/__fm/invoke`, {
    method: "POST",
    headers: { "content-type": "application/json", "x-fm-token": hello.token, "x-fm-label": "main" },
    body: JSON.stringify({ cmd, args }),
  });
  const answer = await res.json();
  if (!answer.ok) throw new Error(`${cmd}: ${answer.error}`);
  return answer.value;
}

const pad2 = (n) => String(n).padStart(2, "0");
const daysAgo = (n) => {
  const d = new Date();
  d.setDate(d.getDate() - n);
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
};
const goal = (title, description, dueIn, parentId = null) =>
  invoke("goal_create", { title, description, dueDate: dueIn == null ? null : daysAgo(-dueIn), parentId });
const note = (goalId, rawText, ago) =>
  invoke("progress_create", { goalId, rawText, source: "main_window", entryDate: ago ? daysAgo(ago) : null });

const isoDaysAgo = (n) => new Date(Date.now() - n * 86400000).toISOString().replace(/\.\d+Z$/, "Z");
const sql = (text) => execFileSync("sqlite3", [`${process.env.LOCALAPPDATA}/Fennimar/fennimar.db`, text]);

await startHost();
let run, read, jp, swim, photos;
try {
  run = await goal("跑完一场半程马拉松", "每周三次训练,逐步把长距离拉到 18 公里。", 5);
  await note(run.id, "间歇跑 6 组,配速比上周快了 10 秒。", 3);
  await invoke("goal_set_status", { id: run.id, status: "paused" }).catch(() => {});
  read = await goal("今年读完 24 本书", null, 40);
  await note(read.id, "读完《百年孤独》,记了两页笔记。", 1);
  jp = await goal("学习日语,年底考过 N3", "每天背 30 个单词,周末做一套真题。", 14);
  const grammar = await goal("N3 语法", null, null, jp.id);
  await goal("每周听力练习", null, null, jp.id);
  await note(grammar.id, "整理了「〜ば」和「〜たら」的区别。", 2);
  await note(jp.id, "复习五十音,默写全部片假名。", 9);
  await note(jp.id, "第 3 课单词全部背完,错题整理进笔记本。", 2);
  await note(jp.id, "做了一套听力真题:32/40。\n听力第二部分还要加强。", 1);
  await note(jp.id, "今天背了 30 个新单词,晚上复习昨天的。", 0);
  await invoke("todo_create_batch", { goalId: jp.id, texts: ["买一本 N3 语法书", "报名 12 月的考试", "每天听 20 分钟 NHK"] });
  const todos = await invoke("todo_list", { goalId: jp.id });
  await invoke("todo_set_status", { id: todos[1].id, done: true });
  swim = await goal("每周游泳两次", null, null);
  photos = await goal("整理家里的旧照片", "按年份扫描、归档。", -3);
} finally {
  await stopHost();
}

// The digest needs goals that have been quiet or paused for a while.
sql(`UPDATE goal SET last_activity_at = '${isoDaysAgo(12)}' WHERE id IN (${swim.id}, ${photos.id});
     UPDATE goal SET paused_at = '${isoDaysAgo(20)}' WHERE id = ${run.id};`);

await startHost();
try {
  await invoke("reminder_settings_set", { enabled: true, weekday: 1, hour: 9, idleDays: 7, dueSoonDays: 15, pausedDays: 14 });
  await invoke("reminder_run_now", {});
  await invoke("provider_create", {
    name: "DeepSeek", providerType: "deepseek", baseUrl: modelUrl, model: "deepseek-chat", apiKey: "sk-screenshots", isDefault: true,
  });
  await invoke("pin_set_selection", { ids: [jp.id, read.id, swim.id] });
} finally {
  await stopHost();
}
