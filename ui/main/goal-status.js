// The goal-status tables, due-date notes and status pills shared by every view of the main page.
import { escapeHtml, iconSvg } from "../shared/format.js";
import { daysBetween, localDateText } from "./dates.js";

export const statusFilterLabels = {
  all: "全部",
  active: "进行中",
  paused: "挂起",
  completed: "已完成",
  archived: "已归档",
};

export const statusMeta = {
  active: { label: "进行中", pill: "pill--active" },
  paused: { label: "挂起", pill: "pill--paused" },
  completed: { label: "已完成", pill: "pill--completed" },
  archived: { label: "已归档", pill: "pill--archived" },
};

export const statusTransitions = {
  active: [
    { to: "paused", label: "挂起", icon: "i-pause-circle" },
    { to: "completed", label: "标记完成", icon: "i-check-circle" },
    { to: "archived", label: "归档", icon: "i-archive" },
  ],
  paused: [
    { to: "active", label: "恢复", icon: "i-play-circle" },
    { to: "completed", label: "标记完成", icon: "i-check-circle" },
    { to: "archived", label: "归档", icon: "i-archive" },
  ],
  completed: [
    { to: "active", label: "重新开始", icon: "i-play-circle" },
    { to: "archived", label: "归档", icon: "i-archive" },
  ],
  archived: [{ to: "active", label: "取消归档", icon: "i-play-circle" }],
};

// Class-name fragments come only from this table, never from the data itself.
export function dotClass(status) {
  return Object.hasOwn(statusMeta, status) ? `dot dot--${status}` : "dot";
}

function dueDays(goal, now) {
  return goal.due_date ? daysBetween(now, new Date(goal.due_date)) : null;
}

// Kind, icon and text of the due-date note, or null without a due date.
export function dueInfo(goal, now = new Date()) {
  const n = dueDays(goal, now);
  if (n === null) return null;
  const date = localDateText(new Date(goal.due_date));
  if (goal.status === "completed" || goal.status === "archived") {
    return { cls: "meta", icon: "i-calendar", text: `截止 ${date}` };
  }
  if (n < 0) return { cls: "meta meta--danger", icon: "i-warning", text: `已逾期 ${-n} 天` };
  if (n === 0) return { cls: "meta meta--warn", icon: "i-calendar", text: "今天截止" };
  if (n <= 7) return { cls: "meta meta--warn", icon: "i-calendar", text: `${n} 天后截止` };
  return { cls: "meta", icon: "i-calendar", text: `${date} 截止` };
}

export function dueMeta(goal, now = new Date()) {
  const info = dueInfo(goal, now);
  if (!info) return "";
  return `<span class="${info.cls}">${iconSvg(info.icon)} ${escapeHtml(info.text)}</span>`;
}

// Label and pill class as the status pill shows them: an active goal past its due day is overdue.
export function pillOf(goal, now = new Date()) {
  const n = dueDays(goal, now);
  if (goal.status === "active" && n !== null && n < 0) return { label: "已逾期", pill: "pill--overdue" };
  return statusMeta[goal.status] ?? { label: String(goal.status ?? ""), pill: "pill--plain" };
}

export function statusPill(goal, now = new Date()) {
  const p = pillOf(goal, now);
  return `<span class="pill ${p.pill}">${escapeHtml(p.label)}</span>`;
}
