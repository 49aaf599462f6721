// The report view: goals, range and style wish; the streamed answer revealed by a typewriter and
// rendered as Markdown, finished blocks frozen and only the last block redrawn.
import { invoke, listen } from "../shared/bridge.js";
import { escapeHtml, iconSvg } from "../shared/format.js";
import { registerView, setPaneContent, state as pageState } from "./page.js";
import { reportModeText, reportRange, reportRangeLabel, revealStep } from "./report-model.js";
import { createReportStream } from "./report-stream.js";
import { toastError } from "./widgets.js";

const DEFAULT_STYLE = "生成本周进展，按天汇总";
const EMPTY_RESULT = "所选目标在该时间范围内没有进展记录。";

const s = {
  mode: "week",
  selection: new Set(),
  selectionInit: false,
  style: DEFAULT_STYLE,
  styleLoaded: false,
  goals: [],
  phase: "empty",
  fullText: "",
  revealed: 0,
  streamDone: false,
  error: "",
  truncated: false,
  reqId: 0,
  frozen: 0,
  // The incremental renderer of #report-md and the element it draws into.
  stream: null,
  streamMd: null,
  frame: null,
  subs: null,
  scroller: null,
  docListeners: null,
  paint: null,
  onError: null,
  styleTimer: null,
  // Events that came while the answer of report_generate was still on its way: the native side
  // starts the stream before it answers, so the first pieces (or an early error) can beat it.
  early: null,
  leftWhilePending: false,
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
  const none = !s.selection.size || !s.goals.length;
  if (s.phase === "streaming") return `<button class="btn report-gen report-gen--stop" data-gen="1">${iconSvg("i-stop")}停止</button>`;
  if (s.phase === "pending") return `<button class="btn report-gen btn--primary" data-gen="1" disabled>生成中…</button>`;
  const label = s.phase === "empty" ? "生成" : "重新生成";
  return `<button class="btn report-gen btn--primary" data-gen="1"${none ? " disabled" : ""}>${label}</button>`;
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
  s.frozen = 0;
  s.stream = null;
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
  if (full || !s.stream || s.streamMd !== md) {
    md.innerHTML = "";
    s.stream = createReportStream(domSink(md));
    s.streamMd = md;
  }
  s.stream.render(s.fullText, s.revealed, s.phase === "streaming");
  s.frozen = s.stream.frozen;
  followStreamBottom();
}

function stopTypewriter() {
  if (s.frame !== null) cancelAnimationFrame(s.frame);
  s.frame = null;
}

function scheduleTypewriter() {
  if (s.frame === null) s.frame = requestAnimationFrame(typewriterFrame);
}

function typewriterFrame() {
  s.frame = null;
  const remaining = s.fullText.length - s.revealed;
  if (remaining > 0) {
    s.revealed = Math.min(s.fullText.length, s.revealed + revealStep(remaining, s.streamDone));
    renderRevealedText();
  }
  if (s.revealed < s.fullText.length || !s.streamDone) scheduleTypewriter();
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
    s.frozen = 0;
    s.stream = null;
    if (s.error && s.fullText) {
      const line = document.createElement("div");
      line.className = "report-md__error";
      line.textContent = `生成中断:${s.error}`;
      md.appendChild(line);
    }
  }
  s.phase = s.error && !s.fullText ? "error" : "done";
  refreshGenerateButton();
}

// A finished report that brought no text at all ends like an empty range.
function finishEmpty() {
  s.phase = "done";
  s.fullText = EMPTY_RESULT;
  s.revealed = s.fullText.length;
  s.streamDone = true;
  resetReportBody();
  renderRevealedText(true);
  refreshGenerateButton();
}

function onChunk(p) {
  if (s.phase === "pending") {
    s.phase = "streaming";
    refreshGenerateButton();
    scheduleTypewriter();
  }
  s.fullText += p.text ?? "";
}

function onDone() {
  s.streamDone = true;
  if (s.phase === "pending" && !s.fullText) finishEmpty();
}

function onError(p) {
  s.streamDone = true;
  s.error = p.message || "生成失败";
  if (!s.fullText) {
    stopTypewriter();
    s.phase = "error";
    s.fullText = "";
    resetReportBody();
    refreshGenerateButton();
    s.onError?.(s.error);
  }
}

const handlers = { "report://chunk": onChunk, "report://done": onDone, "report://error": onError };

function onReportEvent(name, payload) {
  if (!payload) return;
  if (s.reqId === 0) {
    if (s.early) s.early.push([name, payload]);
    return;
  }
  if (payload.req_id === s.reqId) handlers[name](payload);
}

async function subscribe() {
  if (s.subs) return;
  const subs = await Promise.all(
    Object.keys(handlers).map((name) => listen(name, (e) => onReportEvent(name, e.payload))),
  );
  s.subs = subs;
}

function unsubscribe() {
  for (const unlisten of s.subs ?? []) unlisten?.();
  s.subs = null;
}

async function generateReport() {
  if (s.phase === "streaming") {
    invoke("report_cancel", { reqId: s.reqId }).catch(() => {});
    stopTypewriter();
    $("report-md")?.querySelector(".report-cursor")?.remove();
    s.phase = "done";
    refreshGenerateButton();
    return;
  }
  if (s.phase === "pending" || !s.selection.size || !s.goals.length) return;
  $("report-head")?.classList.remove("is-compact");
  $("main-pane")?.scrollTo({ top: 0, behavior: "smooth" });
  s.phase = "pending";
  s.fullText = "";
  s.revealed = 0;
  s.streamDone = false;
  s.error = "";
  s.truncated = false;
  s.frozen = 0;
  s.reqId = 0;
  s.early = [];
  s.leftWhilePending = false;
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
    const early = s.early ?? [];
    s.early = null;
    if (start.empty) {
      finishEmpty();
      return;
    }
    if (s.leftWhilePending) {
      invoke("report_cancel", { reqId: start.req_id }).catch(() => {});
      return;
    }
    s.reqId = start.req_id;
    s.truncated = !!start.truncated;
    resetReportBody();
    for (const [name, payload] of early) if (payload.req_id === s.reqId) handlers[name](payload);
  } catch (err) {
    s.early = null;
    s.phase = "error";
    s.error = String(err);
    s.fullText = "";
    resetReportBody();
    refreshGenerateButton();
    s.onError?.(err);
  }
}

function saveReportStyleSoon() {
  clearTimeout(s.styleTimer);
  s.styleTimer = setTimeout(() => invoke("report_style_set", { style: s.style }).catch(() => {}), 500);
}

function updateCompactHead() {
  const pane = s.scroller;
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
  chips?.addEventListener(
    "wheel",
    (e) => {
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
      const id = Number(el.dataset.goalToggle);
      if (s.selection.has(id)) s.selection.delete(id);
      else s.selection.add(id);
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
  s.docListeners = { down, key };
  $("report-style")?.addEventListener("input", (e) => {
    s.style = e.target.value;
    saveReportStyleSoon();
  });
  s.scroller?.removeEventListener("scroll", updateCompactHead);
  s.scroller = $("main-pane");
  s.scroller?.addEventListener("scroll", updateCompactHead, { passive: true });
  if (s.phase !== "empty") {
    s.frozen = 0;
    renderRevealedText(true);
    if (s.phase === "streaming") scheduleTypewriter();
  }
}

function removeDocListeners() {
  if (!s.docListeners) return;
  document.removeEventListener("mousedown", s.docListeners.down);
  document.removeEventListener("keydown", s.docListeners.key);
  s.docListeners = null;
}

export async function renderReportView(paint, onError) {
  s.paint = paint;
  s.onError = onError;
  try {
    const list = await invoke("goal_list", { status: null });
    s.goals = list
      .filter((g) => g.status === "active" || g.status === "paused")
      .map((g) => ({ id: g.id, title: g.title, status: g.status }));
  } catch (err) {
    s.goals = [];
    onError(err);
  }
  if (s.selectionInit) {
    const ids = new Set(s.goals.map((g) => g.id));
    for (const id of [...s.selection]) if (!ids.has(id)) s.selection.delete(id);
  } else {
    for (const g of s.goals) if (g.status === "active") s.selection.add(g.id);
    s.selectionInit = true;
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
  if (s.phase === "streaming" || s.phase === "pending") {
    if (s.phase === "streaming") invoke("report_cancel", { reqId: s.reqId }).catch(() => {});
    else s.leftWhilePending = true;
    stopTypewriter();
    s.phase = s.fullText ? "done" : "empty";
  }
  unsubscribe();
  s.scroller?.removeEventListener("scroll", updateCompactHead);
  s.scroller = null;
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
