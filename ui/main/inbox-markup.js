// Markup of the reminder inbox: digest cards with their items. Pure: no DOM, no calls.
import { escapeHtml, iconSvg } from "../shared/format.js";
import { localDateText, localTimeText, weekdayNames } from "./dates.js";

// Class names and labels per reminder reason; the native side sends no other reason.
export const reasonStyles = {
  idle_too_long: { badge: "reason-badge--idle", icon: "i-clock", pill: "pill--plain", label: "久未处理" },
  due_soon: { badge: "reason-badge--due", icon: "i-calendar", pill: "pill--paused", label: "临近截止" },
  overdue: { badge: "reason-badge--overdue", icon: "i-warning", pill: "pill--overdue", label: "已逾期" },
  paused_too_long: { badge: "reason-badge--paused", icon: "i-pause-circle", pill: "pill--archived", label: "挂起过久" },
};

export const isRead = (digest) => digest.status === "dismissed";

// "2026-03-09 周一 09:05 整理": when the scan ran, in local time.
export function digestWhenText(generatedAt) {
  const d = new Date(generatedAt);
  return `${localDateText(d)} ${weekdayNames[d.getDay()]} ${localTimeText(d)} 整理`;
}

function itemRow(item) {
  const style = reasonStyles[item.reason];
  return (
    `<div class="inbox-item">` +
    `<div class="inbox-item__reason"><span class="reason-badge ${style.badge}">${iconSvg(style.icon, "icon")}</span></div>` +
    `<div class="inbox-item__main"><div class="inbox-item__title">${escapeHtml(item.goal_title)} · ${escapeHtml(item.detail)}</div></div>` +
    `<span class="pill ${style.pill}">${style.label}</span>` +
    `<button class="btn btn--sm btn--ghost" data-inbox-goal="${Number(item.goal_id)}">查看</button>` +
    `</div>`
  );
}

export function renderDigestCard(digest) {
  const read = isRead(digest);
  const action = read
    ? `<span class="muted small">已读</span>`
    : `<button class="btn btn--sm" data-digest-read="${Number(digest.id)}">${iconSvg("i-check", "icon")} 标记已读</button>`;
  return (
    `<div class="card mt-3${read ? " goal-card--dim" : ""}">` +
    `<div class="inbox-item">` +
    `<span class="reason-badge reason-badge--paused">${iconSvg("i-bell", "icon")}</span>` +
    `<div class="inbox-item__main"><div class="inbox-item__title">${Number(digest.item_count)} 个目标需要你关注</div>` +
    `<div class="inbox-item__detail">${escapeHtml(digestWhenText(digest.generated_at))}</div></div>` +
    action +
    `</div>` +
    digest.items.map(itemRow).join("") +
    `</div>`
  );
}

const EMPTY_HINT =
  "到设定时间(默认每周一 09:00)会扫描久未处理 / 临近截止 / 已逾期 / 挂起过久的目标并在此汇总。可在「设置 · 提醒」调整或立即扫描。";

// The whole pane: the empty state, or the head (with the mark-all button while anything is
// unread) and the cards in the order received.
export function inboxMarkup(digests) {
  if (digests.length === 0) {
    return (
      `<div class="page-head"><h1>提醒收件箱</h1></div>` +
      `<div class="empty card">${iconSvg("i-bell", "icon icon--xl empty__icon")}` +
      `<p class="mt-2 strong">暂无提醒</p>` +
      `<p class="muted small mt-2">${escapeHtml(EMPTY_HINT)}</p></div>`
    );
  }
  const anyUnread = digests.some((d) => !isRead(d));
  const readAll = anyUnread
    ? `<button id="btn-read-all" class="btn btn--sm">${iconSvg("i-check", "icon")} 全部标记已读</button>`
    : "";
  return (
    `<div class="page-head"><h1>提醒收件箱</h1><div class="spacer"></div>${readAll}</div>` +
    digests.map(renderDigestCard).join("")
  );
}
