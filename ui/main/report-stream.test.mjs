import { test } from "node:test";
import assert from "node:assert/strict";
import { renderMarkdown, splitBlocks } from "./markdown.js";
import { createHtmlSink, createReportStream } from "./report-stream.js";

const TEXTS = [
  "## 本周进展\n\n- **写作**: 完成第一章\n- 阅读 `x`\n1. 甲\n2) 乙\n段落\n第二行\n\n\n### 三\n正文 **粗**",
  "\n\n开头有空行\r\n第二行\r\n\r\n下一块\r末尾",
  "| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |",
  "#\u3000全角空格\n####### 七\n- # 不是标题\n* 星号\n• 圆点",
  "<script>alert(1)</script>\n\n&amp; `<b>`",
  "😀 表情 🎉\n\n- 🚀 火箭",
];

const blockwise = (text, streaming = false) => {
  const blocks = splitBlocks(text);
  return blocks.map((b, i) => renderMarkdown(b, streaming && i === blocks.length - 1)).join("\n");
};

function streamIn(text, step, opts, streaming = false) {
  const sink = createHtmlSink();
  const stream = createReportStream(sink, opts);
  for (let end = 0; end < text.length; ) {
    end = Math.min(text.length, end + step);
    stream.render(text, end, streaming);
  }
  return { html: sink.html(), frozen: stream.frozen };
}

test("a text revealed piece by piece ends as the block renderer draws it", () => {
  for (const text of TEXTS) {
    for (const step of [1, 2, 5, 13, 10000]) {
      const { html, frozen } = streamIn(text, step);
      assert.equal(html, blockwise(text), `step ${step}: ${JSON.stringify(text)}`);
      assert.equal(frozen, splitBlocks(text).length - 1);
    }
  }
});

test("while streaming, every frame shows what the renderer shows for the revealed text", () => {
  // A finished line keeps its marks as typed; the growing last line has its open marks closed.
  const text = "## 标题\n\n- **加粗项** 和 `代码`\n- 普通项\n正文 **粗体 `代码";
  const sink = createHtmlSink();
  const stream = createReportStream(sink);
  for (let end = 1; end <= text.length; end++) {
    stream.render(text, end, true);
    assert.equal(sink.html(), blockwise(text.slice(0, end), true), `at ${end}`);
  }
});

test("long paragraphs, lists and lines go on in pieces that read as the whole", () => {
  const plain = (html) => html.replace(/<br>/g, "\n").replace(/<\/(p|li|ul|ol|h\d)>/g, "\n").replace(/<[^>]+>/g, "").replace(/\n+/g, "\n");
  const list = Array.from({ length: 7 }, (_, i) => `${i + 1}. 第 ${i} 项 **要点**`).join("\n");
  const para = Array.from({ length: 7 }, (_, i) => `第 ${i} 行`).join("\n");
  const longLine = `- ${"长句 **重点** 和 `代码` ".repeat(40)}结尾`;
  const cases = [
    // [text, what the pieces must show]
    [list, /<ol class="report-cont"><li>第 0 项 <b>要点<\/b><\/li><li>第 1 项 <b>要点<\/b><\/li><li>第 2 项 <b>要点<\/b><\/li><\/ol><ol start="4">/],
    [para, /<p class="report-cont">第 0 行<br>第 1 行<br>第 2 行<\/p><p>第 3 行/],
    [longLine, /^<ul><li>长句 <b>重点<\/b> 和 <code>代码<\/code>/],
  ];
  for (const [text, shape] of cases) {
    for (const step of [1, 7, 64]) {
      const { html } = streamIn(text, step, { chunkLines: 3, segment: 40 });
      assert.match(html, shape);
      assert.equal(plain(html), plain(blockwise(text)), `step ${step}`);
      assert.equal((html.match(/<b>/g) || []).length, (blockwise(text).match(/<b>/g) || []).length);
    }
  }
});

test("a line with a mark that never closes is still cut, and shows the mark as typed", () => {
  const text = "`" + "字".repeat(500);
  const { html } = streamIn(text, 10, { segment: 40 });
  assert.equal(html.replace(/<[^>]+>/g, ""), text);
});
