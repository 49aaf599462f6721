// The pin page's rules without the DOM: payload parsing, strip sizes, the selection list and
// the markup of the card, the strip and the selection screen.

import { escapeHtml, iconSvg } from "../shared/format.js";

export const MAX_PINNED = 3;
export const MARGIN = 36;
export const PIN_MODES = ["expanded", "collapsed", "docked_left", "docked_right"];

const safeId = (v) => Number.isSafeInteger(v) && v >= 0;

export function parsePinState(v) {
  if (v === null || typeof v !== "object" || !PIN_MODES.includes(v.mode)) return null;
  return { mode: v.mode, dragSessionId: safeId(v.drag_session_id) ? v.drag_session_id : undefined };
}

export function parseDockPreview(v) {
  if (v === null || typeof v !== "object" || typeof v.active !== "boolean") return null;
  if (!Number.isSafeInteger(v.session_id) || v.session_id <= 0) return null;
  const side = v.active && (v.side === "left" || v.side === "right") ? v.side : null;
  return { sessionId: v.session_id, active: v.active, side };
}

export const isDocked = (mode) => mode === "docked_left" || mode === "docked_right";
export const sideOfMode = (mode) =>
  mode === "docked_left" ? "left" : mode === "docked_right" ? "right" : null;

export function dockStripHeight(n) {
  const k = Math.max(0, Math.floor(Number(n) || 0));
  return k === 0 ? 40 : 40 + 46 * k + 6 * (k - 1);
}

// A preview is for a drag that has not ended and is not older than the newest seen.
export function previewAccepted(p, lastStateSession, lastPreviewSession) {
  return !!p && p.sessionId > lastStateSession && p.sessionId >= lastPreviewSession;
}

export function firstChar(title) {
  const t = String(title ?? "").trim();
  return t ? Array.from(t)[0] : "?";
}

export function todoCount(n) {
  return typeof n === "number" && Number.isFinite(n) ? Math.max(0, n) : 0;
}

// Active goals first, then pinned goals that are not among them; ticks start as the pinned ids.
export function selectionCandidates(active, pinned) {
  const seen = new Set();
  const out = [];
  for (const g of [...(active ?? []), ...(pinned ?? [])]) {
    if (seen.has(g.id)) continue;
    seen.add(g.id);
    out.push({ id: g.id, title: g.title, status: g.status });
  }
  return out;
}

// A click unticks a ticked goal, else ticks it while fewer than three are ticked.
export function togglePick(ids, id) {
  if (ids.includes(id)) return ids.filter((x) => x !== id);
  if (ids.length >= MAX_PINNED) return ids;
  return [...ids, id];
}

export function headerHtml(count, collapsed) {
  const btn = (act, tip, label, icon, extra = "") =>
    `<button type="button" class="pin-iconbtn${extra}" data-act="${act}" data-tip="${tip}" data-tip-at="end" aria-label="${label}">${iconSvg(icon, "icon")}</button>`;
  const fold = collapsed ? "展开 Pin 小窗" : "折叠 Pin 小窗";
  return (
    `<div class="pin-header"><span class="pin-header__title">${iconSvg("i-pin", "icon")} ${count}个目标</span>` +
    `<button type="button" class="pin-iconbtn" data-act="select" data-tip="选择要 Pin 的目标" data-tip-at="end" aria-label="选择目标">${iconSvg("i-ellipsis", "icon")}</button>` +
    `<div class="spacer"></div>` +
    btn("collapse", fold, fold, collapsed ? "i-chevron-up" : "i-chevron-down", " pin-collapse-btn") +
    btn("main", "显示主窗口", "显示主窗口", "i-expand") +
    btn("hide", "收起 Pin 小窗", "收起 Pin 小窗", "i-x") +
    `</div>`
  );
}

export function todoHtml(t, pending) {
  const cls = pending ? " pin-todo--done pin-todo--pending" : "";
  return (
    `<div class="pin-todo${cls}" data-todo="${t.id}"><span class="pin-todo__check" data-check="${t.id}">${pending ? iconSvg("i-check") : ""}</span>` +
    `<span class="pin-todo__text">${escapeHtml(t.text)}</span><span class="pin-todo__bar"></span>` +
    `<button type="button" class="pin-todo__undo" data-undo="${t.id}">撤销</button></div>`
  );
}

export function goalHtml(g, expanded, todos, pendingIds) {
  const toggle =
    g.open_todos > 0
      ? `<button type="button" class="pin-todo-toggle${expanded ? " pin-todo-toggle--on" : ""}" data-toggle="${g.id}" data-tip="${expanded ? "收起待办" : "展开待办"}">${iconSvg("i-list")} ${g.open_todos}</button>`
      : "";
  let body = "";
  if (expanded) {
    body = todos && todos.length
      ? `<div class="pin-todos">${todos.map((t) => todoHtml(t, pendingIds.has(t.id))).join("")}</div>`
      : `<div class="pin-todos"><div class="pin-todos__empty">没有未完成待办</div></div>`;
  }
  return (
    `<div class="pin-goal" data-goal="${g.id}"><div class="pin-goal__row" data-open-goal="${g.id}" data-tip="双击打开目标详情">` +
    `<span class="dot" style="background: var(--st-${escapeHtml(g.status)})"></span>` +
    `<span class="pin-goal__title">${escapeHtml(g.title)}</span>${toggle}` +
    `<button type="button" class="pin-add" data-add="${g.id}" data-tip="记录进展" data-tip-at="end" aria-label="记录进展">${iconSvg("i-plus")}</button></div>${body}</div>`
  );
}

export function emptyHtml() {
  return (
    `<div class="pin-empty">${iconSvg("i-pin", "icon icon--xl")}<div class="pin-empty__t">还没有 Pin 住的目标</div>` +
    `<div class="pin-empty__d">选择要常驻显示的目标，最多 ${MAX_PINNED} 个</div>` +
    `<button type="button" class="btn btn--sm btn--primary mt-3" data-act="select">${iconSvg("i-target")} 选择目标</button></div>`
  );
}

export function dockStripHtml(goals, side, preview) {
  const items = goals
    .map((g) => {
      const n = todoCount(g.open_todos);
      return `<span class="pin-dock-goal" aria-label="${escapeHtml(g.title)}，${n} 个未完成待办"><b>${escapeHtml(firstChar(g.title))}</b><small>${n}</small></span>`;
    })
    .join("");
  return (
    `<div class="pin-dock-strip pin-dock-strip--${side}" data-dock-strip${preview ? " data-dock-preview" : ""} role="button" tabindex="0" aria-label="点击恢复 Pin 小窗或拖出">` +
    `<span class="pin-dock-brand">${iconSvg("i-pin", "icon")}</span>` +
    `<span class="pin-dock-goals" aria-label="已 Pin 目标与未完成待办数">${items}</span></div>`
  );
}

export function selectHtml(candidates, ids) {
  const full = ids.length >= MAX_PINNED;
  const rows = candidates.length
    ? candidates
        .map((c) => {
          const on = ids.includes(c.id);
          const cls = on ? " pin-pick--on" : full ? " pin-pick--disabled" : "";
          return `<div class="pin-pick${cls}" data-pick="${c.id}"><span class="pin-pick__box">${on ? iconSvg("i-check") : ""}</span><span class="dot" style="background: var(--st-${escapeHtml(c.status)})"></span><span class="pin-pick__title">${escapeHtml(c.title)}</span></div>`;
        })
        .join("")
    : `<div class="pin-empty"><div class="pin-empty__d">暂无进行中的目标</div></div>`;
  return (
    `<div class="pin-header"><button type="button" class="pin-iconbtn" data-back data-tip="返回" data-tip-at="start" aria-label="返回">${iconSvg("i-chevron-left", "icon")}</button>` +
    `<span class="pin-header__title">选择要 Pin 的目标</span><div class="spacer"></div></div>` +
    `<div class="pin-body">${rows}</div>` +
    `<div class="pin-foot"><span class="hint${full ? " c-orange" : ""}">已选 ${ids.length} / ${MAX_PINNED}${full ? " · 已达上限" : ""}</span><div class="spacer"></div>` +
    `<button type="button" class="btn btn--sm btn--primary" data-done>完成</button></div>`
  );
}
