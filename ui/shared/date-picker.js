// The date picker: a button that opens a month calendar beside it.
import { monthCells, parseDateText, placeCalendar, shiftMonth, todayText } from "./calendar.js";
import { iconSvg } from "./format.js";

const DOW = ["一", "二", "三", "四", "五", "六", "日"];

// The close function of the calendar on screen, if any.
let openCalendarClose = null;

// A calendar whose button is being replaced (a repaint, a closing sheet) goes with it.
export function closeDatePickers() {
  openCalendarClose?.();
}

// Turns a button into a calendar date field whose value is a local "YYYY-MM-DD" text or "".
export function attachDatePicker(button, opts = {}) {
  let value = opts.initial !== undefined ? opts.initial : opts.optional ? "" : todayText();
  let pop = null;
  let shown = { year: 0, month: 0 };
  let onDocClick = null;
  let onMove = null;

  const relabel = () => {
    const label = !value ? opts.emptyLabel || "选择日期" : value === todayText() ? "今天" : value;
    button.innerHTML = `${iconSvg("i-calendar")} ${label}`;
  };

  const drawMonth = () => {
    const today = todayText();
    const cells = monthCells(shown.year, shown.month, today, value);
    let html =
      `<div class="cal-pop__head"><span class="cal-pop__month">${shown.year} 年 ${shown.month + 1} 月</span>` +
      `<button type="button" class="btn btn--icon btn--sm" data-cal-prev data-tip="上月" data-tip-at="start">${iconSvg("i-chevron-left")}</button>` +
      `<button type="button" class="btn btn--icon btn--sm" data-cal-next data-tip="下月" data-tip-at="end">${iconSvg("i-chevron-right")}</button></div>` +
      `<div class="cal-pop__grid">` +
      DOW.map((d) => `<span class="cal-pop__dow">${d}</span>`).join("");
    for (const c of cells) {
      const cls =
        "cal-pop__day" +
        (c.muted ? " cal-pop__day--muted" : "") +
        (c.today ? " cal-pop__day--today" : "") +
        (c.selected ? " cal-pop__day--sel" : "");
      html += `<button type="button" class="${cls}" data-date="${c.text}">${c.day}</button>`;
    }
    html +=
      `</div><div class="cal-pop__foot"><button type="button" class="btn btn--sm btn--ghost" data-cal-today>回到今天</button>` +
      (opts.optional ? `<span class="spacer"></span><button type="button" class="btn btn--sm" data-cal-clear>清除</button>` : "") +
      `</div>`;
    pop.innerHTML = html;
  };

  const place = () => {
    if (!pop) return;
    const r = button.getBoundingClientRect();
    const at = placeCalendar({
      W: document.documentElement.clientWidth,
      H: document.documentElement.clientHeight,
      btn: r,
      w: pop.offsetWidth,
      h: pop.offsetHeight,
      down: !!opts.down,
    });
    pop.classList.toggle("cal-pop--down", at.down);
    pop.style.left = `${at.left}px`;
    pop.style.top = `${at.top}px`;
    pop.style.visibility = "visible";
  };

  const close = () => {
    if (!pop) return;
    pop.remove();
    pop = null;
    if (openCalendarClose === close) openCalendarClose = null;
    if (onDocClick) document.removeEventListener("click", onDocClick);
    window.removeEventListener("resize", onMove);
    document.removeEventListener("scroll", onMove, true);
    onDocClick = null;
    opts.onToggle?.(false);
  };

  const pick = (v) => {
    value = v;
    relabel();
    close();
    opts.onChange?.(value);
  };

  button.addEventListener("click", async (e) => {
    e.stopPropagation();
    if (pop) {
      close();
      return;
    }
    const p = parseDateText(value) ?? parseDateText(todayText());
    shown = { year: p.year, month: p.month };
    closeDatePickers();
    openCalendarClose = close;
    const el = document.createElement("div");
    el.className = "cal-pop cal-pop--fixed";
    el.style.visibility = "hidden";
    el.style.left = "0px";
    el.style.top = "0px";
    pop = el;
    document.body.appendChild(el);
    drawMonth();
    el.addEventListener("click", (ev) => {
      ev.stopPropagation();
      const t = ev.target instanceof Element ? ev.target.closest("button") : null;
      if (!t) return;
      if (t.hasAttribute("data-cal-prev") || t.hasAttribute("data-cal-next")) {
        shown = shiftMonth(shown.year, shown.month, t.hasAttribute("data-cal-prev") ? -1 : 1);
        drawMonth();
      } else if (t.hasAttribute("data-cal-today")) pick(todayText());
      else if (t.hasAttribute("data-cal-clear")) pick("");
      else if (t.dataset.date) pick(t.dataset.date);
    });
    await opts.onToggle?.(true);
    if (pop !== el) return;
    place();
    onMove = () => place();
    window.addEventListener("resize", onMove);
    document.addEventListener("scroll", onMove, true);
    setTimeout(() => {
      if (pop !== el) return;
      onDocClick = (ev) => {
        if (!el.contains(ev.target) && !button.contains(ev.target)) close();
      };
      document.addEventListener("click", onDocClick);
    }, 0);
  });

  relabel();
  return {
    get value() {
      return value;
    },
    set value(v) {
      value = v ?? "";
      relabel();
    },
    set(v) {
      this.value = v;
    },
    close,
  };
}
