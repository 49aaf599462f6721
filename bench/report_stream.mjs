// The report view's typewriter under Node with the page's own modules: an answer arrives in
// 64 KiB pieces every 50 ms, and a frame every 16.7 ms reveals what the typewriter's step allows
// and renders it. Prints the script time per frame (median, worst) and in total against the
// length of the stream. `--before` also runs the former frame (split the whole revealed text,
// render the whole last block) for comparison; it takes about a minute.
// Usage: node bench/report_stream.mjs [--before]
import { renderMarkdown, splitBlocks } from "../ui/main/markdown.js";
import { revealStep } from "../ui/main/report-model.js";
import { createReportStream } from "../ui/main/report-stream.js";

const MiB = 1024 * 1024;
const PIECE = 64 * 1024;
const PIECE_MS = 50;
const FRAME_MS = 1000 / 60;

// One block: a table without blank lines, 8 MiB.
function tableAnswer(size) {
  const rows = ["| 日期 | 目标 | 进展 |", "|---|---|---|"];
  let n = rows.join("\n").length;
  for (let i = 0; n < size; i++) {
    const row = `| 2026-12-${String((i % 28) + 1).padStart(2, "0")} | 写作 ${i} | 完成第 ${i} 节的 **初稿**,修改 \`outline.md\` |`;
    rows.push(row);
    n += row.length + 1;
  }
  return rows.join("\n").slice(0, size);
}

// An ordinary report: headings, paragraphs and lists in blocks, 1 MiB.
function ordinaryAnswer(size) {
  const parts = [];
  let n = 0;
  for (let d = 0; n < size; d++) {
    const block =
      `## 第 ${d + 1} 天\n\n完成了 **写作** 计划中的一部分,并整理了 \`notes\` 目录。今天的进展比预期顺利。\n\n` +
      `### 要点\n\n- 第一项:校对第 ${d} 章\n- 第二项:补充参考文献\n- 第三项:和编辑讨论封面\n\n` +
      `1. 明天先改第 ${d + 1} 章\n2. 再整理图表\n\n`;
    parts.push(block);
    n += block.length;
  }
  return parts.join("").slice(0, size);
}

// The page hands the markup to the DOM, which keeps it outside the script's heap: here it is
// counted and dropped.
function countingSink() {
  let chars = 0;
  const take = (html) => {
    chars += html.length;
  };
  return { openGroup() {}, openLine() {}, closeLine() {}, freezeBlock() {}, appendHtml: take, setTail: take };
}

const newFrame = () => {
  const stream = createReportStream(countingSink());
  return (text, revealed) => stream.render(text, revealed, true);
};

function oldFrame() {
  return (text, revealed) => {
    const blocks = splitBlocks(text.slice(0, revealed));
    if (blocks.length) renderMarkdown(blocks[blocks.length - 1], true);
  };
}

// Runs the stream on a virtual clock: pieces arrive on schedule, frames come every 16.7 ms, and
// only the script time of a frame is measured.
function run(answer, frame) {
  const streamMs = Math.ceil(answer.length / PIECE) * PIECE_MS;
  let received = 0;
  let revealed = 0;
  const times = [];
  for (let t = 0; ; t += FRAME_MS) {
    const due = Math.min(answer.length, Math.floor(t / PIECE_MS + 1) * PIECE);
    received = Math.max(received, due);
    const done = received === answer.length;
    const remaining = received - revealed;
    if (remaining === 0 && done) break;
    const start = process.hrtime.bigint();
    if (remaining > 0) {
      revealed = Math.min(received, revealed + revealStep(remaining, done));
      frame(answer.slice(0, received), revealed);
    }
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  const sorted = [...times].sort((a, b) => a - b);
  const total = times.reduce((a, b) => a + b, 0);
  return { frames: times.length, median: sorted[sorted.length >> 1], worst: sorted[sorted.length - 1], total, streamMs };
}

function report(name, r) {
  const verdict = r.total < r.streamMs && r.worst <= 16 ? "within" : "OVER";
  console.log(
    `${name}: ${r.frames} frames, script per frame median ${r.median.toFixed(2)} ms, worst ${r.worst.toFixed(2)} ms; ` +
      `total ${(r.total / 1000).toFixed(2)} s for a ${(r.streamMs / 1000).toFixed(2)} s stream (${verdict} budget: ` +
      `total below the stream, no frame over 16 ms)`,
  );
}

const answers = [
  ["8 MiB one-block table", tableAnswer(8 * MiB)],
  ["1 MiB ordinary report", ordinaryAnswer(MiB)],
];
for (const [name, answer] of answers) {
  run(answer.slice(0, 256 * 1024), newFrame()); // warm-up
  report(name, run(answer, newFrame()));
  if (process.argv.includes("--before")) report(`${name}, former frame`, run(answer, oldFrame()));
}
