import { test } from "node:test";
import assert from "node:assert/strict";
import { renderMarkdown, splitBlocks } from "./markdown.js";

test("renders the report subset, escaped first", () => {
  const cases = [
    // [text, streaming, html]
    ["**进展", true, "<p><b>进展</b></p>"],
    ["**进展", false, "<p>**进展</p>"],
    ["**a** and **b", true, "<p><b>a</b> and <b>b</b></p>"],
    ["run `make", true, "<p>run <code>make</code></p>"],
    ["``", false, "<p>``</p>"],
    ["****", false, "<p>****</p>"],
    ["`**x**`", false, "<p><code><b>x</b></code></p>"],
    ["&lt;b&gt;", false, "<p>&amp;lt;b&amp;gt;</p>"],
    ['<script>alert("x")</script>', false, "<p>&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;</p>"],
    ["<img src=x onerror=alert(1)>", false, "<p>&lt;img src=x onerror=alert(1)&gt;</p>"],
    ["[点我](javascript:alert(1))", false, "<p>[点我](javascript:alert(1))</p>"],
    ["![图](http://x/y.png)", false, "<p>![图](http://x/y.png)</p>"],
    ["| a | b |\n|---|---|", false, "<p>| a | b |<br>|---|---|</p>"],
    ["it's", false, "<p>it's</p>"],
    ["- # 不是标题", false, "<ul><li># 不是标题</li></ul>"],
    ["# 一", false, "<h2>一</h2>"],
    ["## 二", false, "<h2>二</h2>"],
    ["### 三", false, "<h3>三</h3>"],
    ["#### 四\n###### 六", false, "<h4>四</h4><h4>六</h4>"],
    ["####### 七", false, "<p>####### 七</p>"],
    ["#无空格", false, "<p>#无空格</p>"],
    ["#\u3000全角空格", false, "<h2>全角空格</h2>"],
    ["1. 甲\n2) 乙\n- 丙", false, "<ol><li>甲</li><li>乙</li></ol><ul><li>丙</li></ul>"],
    ["  * 缩进\n• 圆点", false, "<ul><li>缩进</li><li>圆点</li></ul>"],
    ["3.5 个百分点", false, "<p>3.5 个百分点</p>"],
    ["甲\n乙\n丙", false, "<p>甲<br>乙<br>丙</p>"],
    ["- 项\n续行", false, "<ul><li>项</li></ul><p>续行</p>"],
    ["段一\r\n\r\n段二", false, "<p>段一</p><p>段二</p>"],
    ["", false, ""],
  ];
  for (const [text, streaming, html] of cases) {
    assert.equal(renderMarkdown(text, streaming), html, JSON.stringify(text));
  }
});

test("only the allowed elements ever come out", () => {
  const hostile = '<a href="javascript:x">y</a>\n<iframe srcdoc="z"></iframe>\n**<b onclick=1>**\n`<svg/onload=1>`';
  const tags = [...renderMarkdown(hostile, true).matchAll(/<\/?([a-z0-9]+)/gi)].map((m) => m[1]);
  for (const tag of tags) assert.ok(["h2", "h3", "h4", "ul", "ol", "li", "p", "br", "code", "b"].includes(tag), tag);
});

test("blocks split at blank lines only", () => {
  const cases = [
    ["a\r\n\r\nb", ["a", "b"]],
    ["a\n \nb", ["a\n \nb"]],
    ["\n\na\n\n\n\nb\n", ["a", "b"]],
    ["a\rb", ["a\nb"]],
    ["  ", ["  "]],
    ["", []],
  ];
  for (const [text, blocks] of cases) assert.deepEqual(splitBlocks(text), blocks, JSON.stringify(text));
});
