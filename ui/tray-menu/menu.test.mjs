import { test } from "node:test";
import assert from "node:assert/strict";
import { menuWindowSize, trayMenuHtml } from "./menu.js";

test("the reported size is the card rounded up plus 36 each way", () => {
  assert.deepEqual(menuWindowSize({ width: 240, height: 199.5 }), { width: 276, height: 236 });
  assert.deepEqual(menuWindowSize({ width: 240.01, height: 200 }), { width: 277, height: 236 });
});

test("goal titles are shown literally and rows keep their order", () => {
  const html = trayMenuHtml([
    { id: 3, title: `<img src=x onerror="alert(1)"> & co` },
    { id: 1, title: "二" },
  ]);
  assert.ok(html.includes("&lt;img src=x onerror=&quot;alert(1)&quot;&gt; &amp; co"));
  assert.ok(!html.includes("<img"));
  assert.ok(html.indexOf('data-goal="3"') < html.indexOf('data-goal="1"'));
});

test("no goals: the placeholder label stands between the heading and the actions", () => {
  const html = trayMenuHtml([], false);
  const order = ["快速记录进展", "(暂无进行中的目标)", 'data-act="pin"', 'data-act="open"',
    'data-act="settings"', 'data-act="quit"'].map((s) => html.indexOf(s));
  assert.ok(order.every((i, k) => i >= 0 && (k === 0 || i > order[k - 1])), String(order));
  assert.ok(!html.includes("data-goal"));
});

test("the pin row carries a check mark only while the pin is visible", () => {
  assert.ok(trayMenuHtml([], true).includes("#i-check"));
  const off = trayMenuHtml([], false);
  assert.ok(!off.includes("#i-check"));
  assert.ok(off.includes('<span class="icon icon--sm"></span> 显示 Pin 小窗'));
});
