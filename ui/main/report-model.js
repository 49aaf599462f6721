// The report view's pure rules: the date range of a mode, its label and the typewriter's step.
import { localDateText } from "./dates.js";

function localMidnight(d, plusDays = 0) {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + plusDays);
}

// "week": this Monday to this Sunday; "last7": today and the six days before. The end is the
// local midnight after the last day, so the range is half-open.
export function reportRange(mode, now) {
  const today = localMidnight(now);
  let first;
  let last;
  if (mode === "week") {
    first = localMidnight(today, -((today.getDay() + 6) % 7));
    last = localMidnight(first, 6);
  } else {
    last = today;
    first = localMidnight(today, -6);
  }
  const end = localMidnight(last, 1);
  return { first, last, startUtc: first.toISOString(), endUtc: end.toISOString() };
}

export function reportRangeLabel(mode, now) {
  const { first, last } = reportRange(mode, now);
  return `${localDateText(first)} - ${localDateText(last)}`;
}

export const reportModeText = (mode) => (mode === "week" ? "本周" : "过去7天");

// Characters to reveal in one frame: an eighth of the backlog (at least 2), a third once the
// stream has ended, never more than what is waiting.
export function revealStep(remaining, streamDone) {
  if (remaining <= 0) return 0;
  let step = Math.max(2, Math.floor(remaining / 8));
  if (streamDone) step = Math.max(step, Math.ceil(remaining / 3));
  return Math.min(step, remaining);
}
