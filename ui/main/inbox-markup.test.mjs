import { test } from "node:test";
import assert from "node:assert/strict";
import { digestWhenText, inboxMarkup, reasonStyles, renderDigestCard } from "./inbox-markup.js";

const item = (id, reason, title, detail, goalId = id) => ({
  id,
  digest_id: 1,
  goal_id: goalId,
  reason,
  detail,
  goal_title: title,
  created_at: "2026-03-30T07:05:00Z",
});
const digest = (id, status, items, itemCount = items.length) => ({
  id,
  generated_at: "2026-03-30T07:05:00Z",
  trigger_type: "scheduled",
  status,
  item_count: itemCount,
  created_at: "2026-03-30T07:05:00Z",
  items,
});

function withZone(zone, fn) {
  const was = process.env.TZ;
  process.env.TZ = zone;
  try {
    fn();
  } finally {
    process.env.TZ = was;
  }
}

test("the scan time reads in local time with its weekday", () => {
  // Monday 01:05 UTC is Monday 09:05 at UTC+8; 07:05 UTC on the Monday after the spring change
  // is 09:05 in Berlin.
  withZone("Asia/Shanghai", () => assert.equal(digestWhenText("2026-03-02T01:05:00Z"), "2026-03-02 周一 09:05 整理"));
  withZone("Europe/Berlin", () => assert.equal(digestWhenText("2026-03-30T07:05:00Z"), "2026-03-30 周一 09:05 整理"));
  withZone("Asia/Shanghai", () => assert.equal(digestWhenText("2026-03-01T16:00:00Z"), "2026-03-02 周一 00:00 整理"));
});

test("a card: header with the stored count, one row per reason with its classes", () => {
  const reasons = Object.keys(reasonStyles);
  const html = renderDigestCard(
    digest(7, "generated", reasons.map((r, i) => item(i + 1, r, `<目标${i}>`, "已 3 天 & 无进展", 40 + i)), 9),
  );
  assert.match(html, /^<div class="card mt-3">/);
  assert.match(html, /<div class="inbox-item__title">9 个目标需要你关注<\/div>/);
  assert.match(html, /data-digest-read="7"><svg class="icon"[^>]*><use href="#i-check"><\/use><\/svg> 标记已读<\/button>/);
  for (const [i, r] of reasons.entries()) {
    const s = reasonStyles[r];
    assert.ok(html.includes(`<span class="reason-badge ${s.badge}"><svg class="icon" aria-hidden="true"><use href="#${s.icon}">`), r);
    assert.ok(html.includes(`<span class="pill ${s.pill}">${s.label}</span>`), r);
    assert.ok(html.includes(`&lt;目标${i}&gt; · 已 3 天 &amp; 无进展`), r);
    assert.ok(html.includes(`data-inbox-goal="${40 + i}">查看</button>`), r);
  }
  assert.ok(!html.includes("<目标"));
});

test("read cards are dimmed without a button", () => {
  const html = renderDigestCard(digest(3, "dismissed", [item(1, "overdue", "读书", "已逾期 2 天")]));
  assert.match(html, /^<div class="card mt-3 goal-card--dim">/);
  assert.ok(html.includes(`<span class="muted small">已读</span>`));
  assert.ok(!html.includes("data-digest-read"));
});

test("the pane: empty state, and the mark-all button only while something is unread", () => {
  const empty = inboxMarkup([]);
  assert.ok(empty.includes(`<div class="empty card">`));
  assert.ok(empty.includes(`<p class="mt-2 strong">暂无提醒</p>`));
  assert.ok(empty.includes("到设定时间(默认每周一 09:00)会扫描久未处理 / 临近截止 / 已逾期 / 挂起过久的目标并在此汇总。可在「设置 · 提醒」调整或立即扫描。"));
  assert.ok(!empty.includes("btn-read-all"));

  const allRead = inboxMarkup([digest(2, "dismissed", []), digest(1, "dismissed", [])]);
  assert.ok(!allRead.includes("btn-read-all"));
  assert.equal(allRead.match(/goal-card--dim/g).length, 2);

  for (const status of ["generated", "shown"]) {
    const mixed = inboxMarkup([digest(2, "dismissed", []), digest(1, status, [])]);
    assert.ok(mixed.includes(`<div class="spacer"></div><button id="btn-read-all" class="btn btn--sm">`), status);
    assert.equal(mixed.match(/data-digest-read=/g).length, 1, status);
    assert.ok(mixed.indexOf('data-digest-read="1"') > mixed.indexOf("已读"), status);
  }
});
