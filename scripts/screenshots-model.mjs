// A stand-in chat service on 127.0.0.1 for the report screenshot: every streamed request gets the
// same weekly report, piece by piece; any other request a short answer. Prints one JSON line
// {"url"} once it listens and serves until it is stopped.
import { createServer } from "node:http";

const REPORT = `## 本周进展(学习日语)

**整体**:本周保持每天学习,听力和词汇两条线都在推进,距离 12 月的 N3 考试还有约三周。

### 按天汇总
- **周一**:复习五十音,默写全部片假名。
- **周二**:第 3 课单词全部背完,错题整理进笔记本。
- **周三**:做了一套听力真题,得分 **32/40**;听力第二部分仍是弱项。
- **周四**:背了 30 个新单词,晚上复习前一天的内容。

### 下周计划
1. 每天听 20 分钟 NHK,重点练第二部分的题型。
2. 报名 12 月的考试。
3. 整理「〜ば」和「〜たら」之外的条件句用法。
`;

const pieces = REPORT.match(/[\s\S]{1,12}/g);
const frame = (content) => `data: ${JSON.stringify({ choices: [{ delta: { content } }] })}\n\n`;

const server = createServer((req, res) => {
  let body = "";
  req.on("data", (c) => (body += c));
  req.on("end", async () => {
    let streamed = false;
    try {
      streamed = JSON.parse(body).stream === true;
    } catch {}
    if (!streamed) {
      res.writeHead(200, { "content-type": "application/json" });
      res.end(JSON.stringify({ choices: [{ message: { role: "assistant", content: "稳步推进中。" } }] }));
      return;
    }
    res.writeHead(200, { "content-type": "text/event-stream" });
    for (const p of pieces) {
      res.write(frame(p));
      await new Promise((r) => setTimeout(r, 15));
    }
    res.end("data: [DONE]\n\n");
  });
});
server.listen(0, "127.0.0.1", () => {
  console.log(JSON.stringify({ url: `http://127.0.0.1:${server.address().port}` }));
});
process.on("SIGTERM", () => process.exit(0));
// Ends with the script that started it, however that ends.
const parent = process.ppid;
setInterval(() => process.ppid !== parent && process.exit(0), 1000).unref();
