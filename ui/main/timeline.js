// Grouping of progress entries into ISO weeks and days, and the markup of one week group.
import { escapeHtml, iconSvg } from "../shared/format.js";
import { isoWeek, localDateText, localTimeText, monthDayText, weekdayNames } from "./dates.js";

export const weeksPerBatch = 8;

export function weekLabel(wk, now = new Date()) {
  const cur = isoWeek(now);
  const base = `${wk.year} 第 ${wk.week} 周`;
  return cur.year === wk.year && cur.week === wk.week ? `本周 · ${base}` : base;
}

// Entries come newest first; groups keep the order of first appearance.
export function groupEntriesByWeek(entries, now = new Date()) {
  const weeks = [];
  const byWeek = new Map();
  const byDay = new Map();
  for (const entry of entries) {
    const at = new Date(entry.created_at);
    const wk = isoWeek(at);
    const weekKey = `${wk.year}-W${wk.week}`;
    let week = byWeek.get(weekKey);
    if (!week) {
      week = { key: weekKey, label: weekLabel(wk, now), count: 0, days: [] };
      byWeek.set(weekKey, week);
      weeks.push(week);
    }
    week.count += 1;
    const dayKey = `${weekKey}:${localDateText(at)}`;
    let day = byDay.get(dayKey);
    if (!day) {
      day = { key: dayKey, date: at, entries: [] };
      byDay.set(dayKey, day);
      week.days.push(day);
    }
    day.entries.push(entry);
  }
  return weeks;
}

export function dayRail(date) {
  return { date: monthDayText(date), weekday: weekdayNames[date.getDay()] };
}

export function renderEntry(e) {
  const id = escapeHtml(e.id);
  return (
    `<div class="dv-entry" data-entry="${id}">` +
    `<span class="dv-entry__dot"></span>` +
    `<span class="dv-entry__time">${localTimeText(new Date(e.created_at))}</span>` +
    `<div class="dv-entry__text"><div class="raw" data-raw="${id}">${escapeHtml(e.raw_text)}</div></div>` +
    `<div class="dv-entry__actions">` +
    `<button type="button" class="dv-iconbtn dv-iconbtn--sm" data-edit-entry="${id}" aria-label="编辑">${iconSvg("i-pencil")}</button>` +
    `<span class="confirm-wrap"><button type="button" class="dv-iconbtn dv-iconbtn--sm dv-iconbtn--danger" data-del-entry="${id}" aria-label="删除">${iconSvg("i-trash")}</button></span>` +
    `</div></div>`
  );
}

export function renderWeekGroup(group) {
  let html =
    `<div class="dv-week"><span class="dv-week__label">${escapeHtml(group.label)}</span>` +
    `<span class="dv-week__line"></span><span class="dv-week__count">${group.count} 条记录</span></div>`;
  for (const day of group.days) {
    const rail = dayRail(day.date);
    html +=
      `<div class="dv-day"><div class="dv-day__rail"><span class="dv-day__date">${rail.date}</span>` +
      `<span class="dv-day__wd">${rail.weekday}</span></div><div class="dv-day__col">` +
      day.entries.map(renderEntry).join("") +
      `</div></div>`;
  }
  return html;
}
