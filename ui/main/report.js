// The report view: goals, range and style wish; the streamed answer revealed by a typewriter and
// rendered as Markdown, finished blocks frozen and only the last block redrawn.
import { invoke, listen } from "../shared/bridge.js";
import { escapeHtml, iconSvg } from "../shared/format.js";
import { registerView, setPaneContent, state as pageState } from "./page.js";
import { reportModeText, reportRange, reportRangeLabel } from "./report-model.js";
import {
  REPORT_EVENTS, adoptGoals, beginRequest, canGenerate, createReportState, finish, leave,
  reportEvent, requestAnswered, requestFailed, revealMore, stop, toggleGoal,
} from "./report-state.js";
import { createReportStream } from "./report-stream.js";
import { toastError } from "./widgets.js";

const s = createReportState();
// What only the screen needs: the incremental renderer of #report-md and the element it draws
// into, the typewriter's frame, the event subscriptions and listeners.
const view = {
  stream: null,
  streamMd: null,
  frame: null,
  subs: null,
  scroller: null,
  docListeners: null,
  onError: null,
  styleTimer: null,
};

const $ = (id) => document.getElementById(id);

function chipsHtml() {
  const picked = s.goals.filter((g) => s.selection.has(g.id));
  if (!picked.length) {
    const text = s.goals.length ? "未选择目标" : "暂无进行中或挂起的目标";
    return `<span class="report-chips__empty">${text}</span>`;
  }
  return picked
    .map(
      (g) =>
        `<button class="report-chip" data-chip="${g.id}" data-tip="点击移除"><span class="dot dot--${escapeHtml(g.status)}"></span>` +
        `<span class="report-chip__name">${escapeHtml(g.title)}</span>${iconSvg("i-x", "icon report-chip__x")}</button>`,
    )
    .join("");
}

function menuHtml() {
  if (!s.goals.length) return `<div class="status-menu__label">暂无进行中或挂起的目标</div>`;
  return s.goals
    .map(
      (g) =>
        `<div class="status-menu__item report-goal-item" data-goal-toggle="${g.id}"><span class="dot dot--${escapeHtml(g.status)}"></span>` +
        `<span class="report-goal-item__name">${escapeHtml(g.title)}</span>` +
        (s.selection.has(g.id) ? iconSvg("i-check", "icon icon--sm report-goal-item__check") : "") +
        `</div>`,
    )
    .join("");
}

function genButtonHtml() {
  if (s.phase === "streaming") return `<button class="btn report-gen report-gen--stop" data-gen="1">${iconSvg("i-stop")}停止</button>`;
  if (s.phase === "pending") return `<button class="btn report-gen btn--primary" data-gen="1" disabled>生成中…</button>`;
  const label = s.phase === "empty" ? "生成" : "重新生成";
  return `<button class="btn report-gen btn--primary" data-gen="1"${canGenerate(s) ? "" : " disabled"}>${label}</button>`;
}

function bodyHtml() {
  if (s.phase === "empty") {
    return (
      `<div class="report-empty"><div class="report-empty__icon">${iconSvg("i-doc-text", "icon icon--xl")}</div>` +
      `<div class="report-empty__title">还没有生成汇报</div>` +
      `<div class="report-empty__hint">选择时间范围和目标,点击「生成」<br>AI 将根据进展记录为你自动汇总一份周报</div></div>`
    );
  }
  const note = s.truncated ? `<div class="report-card__note">${iconSvg("i-warning")} 进展较多,已截取最近部分生成</div>` : "";
  return `<div class="report-card">${note}<div class="report-md" id="report-md"></div></div>`;
}

function viewHtml() {
  const tab = (mode, label) =>
    `<button class="tab${s.mode === mode ? " tab--active" : ""}" data-mode="${mode}">${label}</button>`;
  return (
    `<div class="report-scope"><h1 class="report-title">汇报</h1>` +
    `<div class="report-head" id="report-head">` +
    `<div class="report-row1"><div class="report-tabswrap"><div class="tabs report-tabs" id="report-pills">` +
    `${tab("last7", "过去7天")}${tab("week", "本周")}</div></div>` +
    `<div class="report-range" id="report-range">${iconSvg("i-calendar")}<span id="report-range-text">${escapeHtml(reportRangeLabel(s.mode, new Date()))}</span></div></div>` +
    `<div class="report-goals"><div class="report-picker-wrap">` +
    `<button class="btn btn--sm report-picker" id="report-picker-btn" data-picker="1">${iconSvg("i-target")}目标` +
    `<span class="report-picker__count" id="report-picker-count">${s.selection.size}</span>${iconSvg("i-chevron-down")}</button>` +
    `<div class="status-menu report-goal-menu" id="report-goal-menu" hidden></div></div>` +
    `<div class="report-chips" id="report-chips">${chipsHtml()}</div></div>` +
    `<div class="report-inputrow"><input class="input report-style-input" id="report-style" placeholder="风格要求" value="${escapeHtml(s.style)}"></div>` +
    `${genButtonHtml()}</div>` +
    `<div class="report-body" id="report-body">${bodyHtml()}</div><div class="report-spacer"></div></div>`
  );
}

function refreshGenerateButton() {
  const btn = $("report-head")?.querySelector("[data-gen]");
  if (btn) btn.outerHTML = genButtonHtml();
}

function refreshReportControls() {
  for (const t of document.querySelectorAll("#report-pills [data-mode]")) {
    t.classList.toggle("tab--active", t.dataset.mode === s.mode);
  }
  const range = $("report-range-text");
  if (range) range.textContent = reportRangeLabel(s.mode, new Date());
  const menu = $("report-goal-menu");
  if (menu && !menu.hidden) menu.innerHTML = menuHtml();
  const chips = $("report-chips");
  if (chips) chips.innerHTML = chipsHtml();
  const count = $("report-picker-count");
  if (count) count.textContent = String(s.selection.size);
  refreshGenerateButton();
}

function closeMenu() {
  const menu = $("report-goal-menu");
  if (menu) menu.hidden = true;
}

function resetReportBody() {
  const body = $("report-body");
  if (body) body.innerHTML = bodyHtml();
  const md = $("report-md");
  if (md) md.innerHTML = "";
  view.stream = null;
}

function followStreamBottom() {
  const pane = $("main-pane");
  if (pane && pane.scrollHeight - pane.scrollTop - pane.clientHeight < 80) pane.scrollTop = pane.scrollHeight;
}

// Draws the stream's output into #report-md: the growing block is the active one, with the cursor
// at its end while the report streams.
function domSink(md) {
  let block = null;
  let group = null;
  let li = null;
  let tail = [];
  const cursorOf = () => (block?.lastElementChild?.classList.contains("report-cursor") ? block.lastElementChild : null);
  const active = () => {
    if (!block) {
      block = document.createElement("div");
      block.className = "report-active";
      md.appendChild(block);
    }
    return block;
  };
  return {
    begin() {
      for (const n of tail) n.remove();
      tail = [];
    },
    freezeBlock() {
      cursorOf()?.remove();
      if (block) block.className = "report-blk report-blk--in";
      block = group = li = null;
    },
    openGroup(tag, { cont = false, start = 1 } = {}) {
      if (cont && group) group.classList.add("report-cont");
      const el = document.createElement(tag);
      if (tag === "ol" && start > 1) el.start = start;
      active().insertBefore(el, cursorOf());
      group = el;
      li = null;
    },
    openLine(tag) {
      li = document.createElement(tag);
      group.appendChild(li);
    },
    closeLine() {
      li = null;
    },
    appendHtml(html) {
      (li ?? group).insertAdjacentHTML("beforeend", html);
    },
    setTail(html, where) {
      if (html) {
        const t = document.createElement("template");
        t.innerHTML = html;
        tail = [...t.content.childNodes];
        if (where === "block") active().insertBefore(t.content, cursorOf());
        else (where === "group" ? group : (li ?? group)).appendChild(t.content);
      }
      if (block && s.phase === "streaming" && !cursorOf()) {
        const cursor = document.createElement("span");
        cursor.className = "report-cursor";
        block.appendChild(cursor);
      }
    },
  };
}

function renderRevealedText(full = false) {
  const md = $("report-md");
  if (!md) return;
  if (full || !view.stream || view.streamMd !== md) {
    md.innerHTML = "";
    view.stream = createReportStream(domSink(md));
    view.streamMd = md;
  }
  view.stream.render(s.fullText, s.revealed, s.phase === "streaming");
  followStreamBottom();
}

function stopTypewriter() {
  if (view.frame !== null) cancelAnimationFrame(view.frame);
  view.frame = null;
}

function scheduleTypewriter() {
  if (view.frame === null) view.frame = requestAnimationFrame(typewriterFrame);
}

function typewriterFrame() {
  view.frame = null;
  const step = revealMore(s);
  if (step.drew) renderRevealedText();
  if (step.more) scheduleTypewriter();
  else finishReport();
}

function finishReport() {
  stopTypewriter();
  const md = $("report-md");
  if (md) {
    const active = md.querySelector(".report-active");
    if (active) {
      active.querySelector(".report-cursor")?.remove();
      active.classList.remove("report-active");
      active.classList.add("report-blk");
    }
    view.stream = null;
    if (s.error && s.fullText) {
      const line = document.createElement("div");
      line.className = "report-md__error";
      line.textContent = `生成中断:${s.error}`;
      md.appendChild(line);
    }
  }
  finish(s);
  refreshGenerateButton();
}

// What the screen does about a transition's answer.
const effects = {
  streaming() {
    refreshGenerateButton();
    scheduleTypewriter();
  },
  // A finished report that brought no text at all ends like an empty range.
  empty() {
    resetReportBody();
    renderRevealedText(true);
    refreshGenerateButton();
  },
  failed() {
    stopTypewriter();
    resetReportBody();
    refreshGenerateButton();
    view.onError?.(s.error);
  },
};
const perform = (effect) => effect && effects[effect]();

async function subscribe() {
  if (view.subs) return;
  const subs = await Promise.all(
    REPORT_EVENTS.map((name) => listen(name, (e) => perform(reportEvent(s, name, e.payload)))),
  );
  view.subs = subs;
}

function unsubscribe() {
  for (const unlisten of view.subs ?? []) unlisten?.();
  view.subs = null;
}

async function generateReport() {
  if (s.phase === "streaming") {
    invoke("report_cancel", { reqId: stop(s) }).catch(() => {});
    stopTypewriter();
    $("report-md")?.querySelector(".report-cursor")?.remove();
    refreshGenerateButton();
    return;
  }
  if (!beginRequest(s)) return;
  $("report-head")?.classList.remove("is-compact");
  $("main-pane")?.scrollTo({ top: 0, behavior: "smooth" });
  refreshGenerateButton();
  const now = new Date();
  const range = reportRange(s.mode, now);
  try {
    const start = await invoke("report_generate", {
      goalIds: [...s.selection],
      startUtc: range.startUtc,
      endUtc: range.endUtc,
      dateRangeLabel: reportRangeLabel(s.mode, now),
      mode: reportModeText(s.mode),
      style: s.style,
    });
    const answer = requestAnswered(s, start);
    if (answer.kind === "abandoned") {
      invoke("report_cancel", { reqId: answer.reqId }).catch(() => {});
      return;
    }
    if (answer.kind === "empty") return perform("empty");
    resetReportBody();
    for (const effect of answer.effects) perform(effect);
  } catch (err) {
    requestFailed(s, err);
    resetReportBody();
    refreshGenerateButton();
    view.onError?.(err);
  }
}

function saveReportStyleSoon() {
  clearTimeout(view.styleTimer);
  view.styleTimer = setTimeout(() => invoke("report_style_set", { style: s.style }).catch(() => {}), 500);
}

function updateCompactHead() {
  const pane = view.scroller;
  const head = $("report-head");
  if (!pane || !head) return;
  const top = pane.scrollTop;
  const range = pane.scrollHeight - pane.clientHeight;
  if (top > 100 && range > 360 && !head.classList.contains("is-compact")) {
    closeMenu();
    head.classList.add("is-compact");
  } else if (top < 30) head.classList.remove("is-compact");
}

async function bindReportView() {
  await subscribe();
  const chips = $("report-chips");
  // The chip row lets the pointer through so that a chip's tip can hang below it, inside the
  // row's scroll box: over the gaps between chips the wheel reaches the goal row around it.
  chips?.closest(".report-goals").addEventListener(
    "wheel",
    (e) => {
      const row = chips.getBoundingClientRect();
      if (e.clientX < row.left || e.clientX >= row.right) return;
      if (Math.abs(e.deltaY) > Math.abs(e.deltaX) && chips.scrollWidth > chips.clientWidth) {
        chips.scrollLeft += e.deltaY;
        e.preventDefault();
      }
    },
    { passive: false },
  );
  $("report-head")?.addEventListener("click", (e) => {
    const el = e.target.closest("[data-mode],[data-picker],[data-goal-toggle],[data-chip],[data-gen]");
    if (!el) return;
    if (el.dataset.mode !== undefined) {
      s.mode = el.dataset.mode;
      refreshReportControls();
    } else if (el.dataset.picker !== undefined) {
      const menu = $("report-goal-menu");
      if (menu.hidden) {
        menu.innerHTML = menuHtml();
        menu.hidden = false;
      } else menu.hidden = true;
    } else if (el.dataset.goalToggle !== undefined) {
      toggleGoal(s, Number(el.dataset.goalToggle));
      refreshReportControls();
    } else if (el.dataset.chip !== undefined) {
      s.selection.delete(Number(el.dataset.chip));
      refreshReportControls();
    } else if (el.dataset.gen !== undefined) generateReport();
  });
  removeDocListeners();
  const down = (e) => {
    const menu = $("report-goal-menu");
    if (menu && !menu.hidden && !e.target.closest(".report-picker-wrap")) closeMenu();
  };
  const key = (e) => {
    if (e.key === "Escape") closeMenu();
  };
  document.addEventListener("mousedown", down);
  document.addEventListener("keydown", key);
  view.docListeners = { down, key };
  $("report-style")?.addEventListener("input", (e) => {
    s.style = e.target.value;
    saveReportStyleSoon();
  });
  view.scroller?.removeEventListener("scroll", updateCompactHead);
  view.scroller = $("main-pane");
  view.scroller?.addEventListener("scroll", updateCompactHead, { passive: true });
  if (s.phase !== "empty") {
    renderRevealedText(true);
    if (s.phase === "streaming") scheduleTypewriter();
  }
}

function removeDocListeners() {
  if (!view.docListeners) return;
  document.removeEventListener("mousedown", view.docListeners.down);
  document.removeEventListener("keydown", view.docListeners.key);
  view.docListeners = null;
}

export async function renderReportView(paint, onError) {
  view.onError = onError;
  try {
    adoptGoals(s, await invoke("goal_list", { status: null }));
  } catch (err) {
    adoptGoals(s, []);
    onError(err);
  }
  if (!s.styleLoaded) {
    s.styleLoaded = true;
    try {
      const stored = await invoke("report_style_get");
      if (typeof stored === "string" && stored.trim()) s.style = stored;
    } catch {
      // The default wish stays.
    }
  }
  if ((await paint(viewHtml())) === false) return;
  await bindReportView();
}

export function leaveReportView() {
  const running = s.phase === "streaming" || s.phase === "pending";
  const cancel = leave(s);
  if (cancel !== null) invoke("report_cancel", { reqId: cancel }).catch(() => {});
  if (running) stopTypewriter();
  unsubscribe();
  view.scroller?.removeEventListener("scroll", updateCompactHead);
  view.scroller = null;
  removeDocListeners();
}

registerView(
  "report",
  async (ctx) => {
    pageState.paneActions = new Map();
    await renderReportView((html) => setPaneContent(html, false, ctx), toastError);
  },
  leaveReportView,
);
