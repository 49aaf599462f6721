// The date picker's calendar arithmetic, free of the DOM. Dates are local "YYYY-MM-DD" texts.

export const CAL_GAP = 6;
export const CAL_MARGIN = 8;
export const CAL_CELLS = 42;

const pad2 = (n) => String(n).padStart(2, "0");

export function dateText(d) {
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

export function todayText() {
  return dateText(new Date());
}

// Reads the text as a local calendar date (never as UTC, which would shift it west of Greenwich).
export function parseDateText(text) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text ?? "");
  return m ? { year: +m[1], month: +m[2] - 1, day: +m[3] } : null;
}

export function shiftMonth(year, month, delta) {
  const t = year * 12 + month + delta;
  return { year: Math.floor(t / 12), month: ((t % 12) + 12) % 12 };
}

// 42 days from the Monday on or before the 1st of the month (month 0..11).
export function monthCells(year, month, today = todayText(), selected = "") {
  const offset = (new Date(year, month, 1).getDay() + 6) % 7;
  const cells = [];
  for (let k = 0; k < CAL_CELLS; k++) {
    const d = new Date(year, month, 1 + k - offset);
    const text = dateText(d);
    cells.push({
      text,
      day: d.getDate(),
      muted: d.getMonth() !== month,
      today: text === today,
      selected: text === selected,
    });
  }
  return cells;
}

// Where the calendar goes: W x H window, btn = {left, top, right, bottom}, w x h the calendar.
export function placeCalendar({ W, H, btn, w, h, down }) {
  let left = btn.left;
  if (left + w > W - CAL_MARGIN) left = btn.right - w;
  left = Math.max(CAL_MARGIN, Math.min(left, W - CAL_MARGIN - w));
  const up = btn.top - CAL_GAP - h;
  const below = btn.bottom + CAL_GAP;
  const roomAbove = up >= CAL_MARGIN;
  const roomBelow = below + h <= H - CAL_MARGIN;
  const isDown = down ? roomBelow || !roomAbove : !roomAbove && roomBelow;
  const top = Math.max(CAL_MARGIN, Math.min(isDown ? below : up, H - CAL_MARGIN - h));
  return { left: Math.round(left), top: Math.round(top), down: isDown };
}
