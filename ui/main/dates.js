// Local-calendar date helpers. Stored instants are UTC texts; everything shown is local time.
import { dateText } from "../shared/calendar.js";

export const DAY_MS = 86400000;

// By Date.getDay(): Sunday first.
export const weekdayNames = ["周日", "周一", "周二", "周三", "周四", "周五", "周六"];

const pad2 = (n) => String(n).padStart(2, "0");

const asDate = (d) => (d instanceof Date ? d : new Date(d));

// Local midnight that starts the day of d.
export function dayStart(d) {
  const x = asDate(d);
  return new Date(x.getFullYear(), x.getMonth(), x.getDate());
}

// Whole local calendar days from a to b; rounding absorbs 23- and 25-hour days.
export function daysBetween(a, b) {
  return Math.round((dayStart(b) - dayStart(a)) / DAY_MS);
}

export function localDateText(d) {
  return dateText(asDate(d));
}

export function localTimeText(d) {
  const x = asDate(d);
  return `${pad2(x.getHours())}:${pad2(x.getMinutes())}`;
}

// "MM-DD" of the local date.
export function monthDayText(d) {
  const x = asDate(d);
  return `${pad2(x.getMonth() + 1)}-${pad2(x.getDate())}`;
}

// Thursday of the Monday-based week holding the local date: it decides the ISO year.
function weekThursday(y, m, day) {
  const wd = (new Date(y, m, day).getDay() + 6) % 7;
  return new Date(y, m, day - wd + 3);
}

// ISO 8601 week-numbering year and week of the local calendar date.
export function isoWeek(d) {
  const x = asDate(d);
  const thu = weekThursday(x.getFullYear(), x.getMonth(), x.getDate());
  const year = thu.getFullYear();
  const firstThu = weekThursday(year, 0, 4);
  return { year, week: 1 + Math.round((thu - firstThu) / (7 * DAY_MS)) };
}

export function dateTextOf(timeText) {
  return timeText ? localDateText(new Date(timeText)) : "";
}
