// Markup of the goal detail view, free of the DOM.
import { escapeHtml, iconSvg } from "../shared/format.js";
import { localDateText } from "./dates.js";
import { dotClass, dueMeta, pillOf, statusTransitions } from "./goal-status.js";
import { renderWeekGroup } from "./timeline.js";

const addSubgoalButton = () =>
  `<button type="button" id="btn-add-subgoal" class="dv-subpill dv-subpill--add">${iconSvg("i-plus")}子目标</button>`;

function head(goal, subgoals, now) {
  const pill = pillOf(goal, now);
  const items = (statusTransitions[goal.status] ?? [])
    .map(
      (t) =>
        `<button type="button" class="status-menu__item" data-status="${t.to}">${iconSvg(t.icon)}${t.label}</button>`,
    )
    .join("");
  let html =
    `<div class="dv-head"><div class="dv-head__row">` +
    `<button type="button" id="back-to-list" class="dv-iconbtn" aria-label="返回目标列表">${iconSvg("i-chevron-left", "icon")}</button>` +
    `<h1 class="dv-title">${escapeHtml(goal.title)}</h1>` +
    `<div class="status-menu-wrap"><button type="button" id="status-trigger" class="status-trigger ${pill.pill}">` +
    `${escapeHtml(pill.label)}${iconSvg("i-chevron-down")}</button>` +
    `<div id="status-menu" class="status-menu" hidden><div class="status-menu__label">切换状态</div>${items}</div></div>` +
    (subgoals.length ? "" : `<span class="dv-hdivider"></span>${addSubgoalButton()}`) +
    `<span class="spacer"></span>${dueMeta(goal, now)}` +
    `<span class="dv-created">创建于 ${localDateText(new Date(goal.created_at))}</span>` +
    `<div class="dv-actions"><button type="button" id="btn-edit-goal" class="dv-iconbtn" aria-label="编辑">${iconSvg("i-pencil", "icon")}</button>` +
    `<span class="confirm-wrap"><button type="button" id="btn-del-goal" class="dv-iconbtn dv-iconbtn--danger" aria-label="删除">${iconSvg("i-trash", "icon")}</button></span></div>` +
    `</div>`;
  if (subgoals.length) {
    html +=
      `<div class="dv-subrow"><span class="dv-subrow__label">子目标</span>` +
      subgoals
        .map(
          (s) =>
            `<button type="button" class="dv-subpill${s.id === goal.id ? " dv-subpill--active" : ""}" data-goto-goal="${escapeHtml(s.id)}">` +
            `<span class="${dotClass(s.status)}"></span><span>${escapeHtml(s.title)}</span></button>`,
        )
        .join("") +
      addSubgoalButton() +
      `</div>`;
  }
  return html + `</div>`;
}

export function aiSummaryBox(goal) {
  if (goal.ai_summary && goal.ai_summary_status !== "pending") {
    return (
      `<div class="dv-ai"><div class="dv-ai__head">${iconSvg("i-sparkles")}AI 总结` +
      `<button type="button" id="btn-resummarize" class="dv-ai__redo" aria-label="重新总结">${iconSvg("i-refresh")}</button>` +
      (goal.ai_summary_status === "failed" ? `<span class="hint c-red">上次更新失败</span>` : "") +
      `</div><div class="dv-ai__body">${escapeHtml(goal.ai_summary)}</div></div>`
    );
  }
  if (goal.ai_summary_status === "pending") {
    return (
      `<div class="dv-ai"><div class="dv-ai__head">${iconSvg("i-sparkles")}AI 总结</div>` +
      `<div class="dv-ai__body dv-ai__body--muted">正在生成 AI 总结…</div></div>`
    );
  }
  return "";
}

export function summaryButton(goal, entryCount) {
  if (goal.ai_summary || goal.ai_summary_status === "pending" || entryCount === 0) return "";
  const label = goal.ai_summary_status === "failed" ? "重试生成 AI 总结" : "生成 AI 总结";
  return (
    `<div class="dv-aigen"><button type="button" id="btn-generate-summary" class="dv-chip dv-chip--accent">` +
    `${iconSvg("i-sparkles")}${label}</button></div>`
  );
}

export function timelineMarkup(groups, shown) {
  if (!groups.length) return `<div class="dv-empty">还没有进展,在下方记录第一条。</div>`;
  return (
    `<div class="dv-timeline">${groups.slice(0, shown).map(renderWeekGroup).join("")}` +
    (shown < groups.length ? `<div class="dv-more" aria-hidden="true"></div>` : "") +
    `</div>`
  );
}

export function todoItem(t) {
  const id = escapeHtml(t.id);
  const done = t.status === "done";
  return (
    `<div class="todo-item${done ? " todo-item--done" : ""}" data-todo="${id}">` +
    `<span class="todo-item__check" data-todo-check="${id}">${done ? iconSvg("i-check", "icon") : ""}</span>` +
    `<span class="todo-item__text">${escapeHtml(t.text)}</span>` +
    `<span class="confirm-wrap"><button type="button" class="todo-item__del" data-todo-del="${id}" aria-label="删除">${iconSvg("i-trash")}</button></span>` +
    `</div>`
  );
}

export const openCountText = (todos) => `${todos.filter((t) => t.status === "open").length} 未完成`;

export function todoCard(todos) {
  if (!todos.length) return "";
  return (
    `<aside class="dv-todos"><div class="dv-todos__card"><div class="dv-todos__head">` +
    `<span class="dv-todos__icon">${iconSvg("i-check", "icon")}</span><span class="dv-todos__title">待办</span>` +
    `<span class="dv-todos__count">${openCountText(todos)}</span><span class="spacer"></span>` +
    `<button type="button" id="btn-add-todo-side" class="dv-todos__add" aria-label="添加待办">${iconSvg("i-plus")}</button></div>` +
    `<div class="dv-todos__list">${todos.map(todoItem).join("")}</div></div></aside>`
  );
}

const dock = () =>
  `<div class="dv-dock"><div class="dv-dock__box">` +
  `<textarea id="entry-text" class="dv-dock__ta" placeholder="记录最新进展...."></textarea>` +
  `<div id="todo-inputs" class="todo-inputs"></div>` +
  `<div class="dv-dock__bar"><span class="date-pick"><button type="button" id="entry-date-btn" class="dv-chip"></button></span>` +
  `<button type="button" id="btn-add-todo" class="dv-chip">${iconSvg("i-plus")}添加待办</button><span class="spacer"></span>` +
  `<span class="dv-dock__hint"><span class="kbd">Ctrl</span> + <span class="kbd">Enter</span> 保存</span>` +
  `<button type="button" id="btn-parse" class="dv-chip dv-chip--accent" aria-label="用 AI 把上方文本拆成进展与待办,分别回填">${iconSvg("i-sparkles")}解析</button>` +
  `<button type="button" id="btn-save-entry" class="dv-save">保存</button></div></div></div>`;

export function detailMarkup({ goal, entries, todos, subgoals, groups, shown }, now = new Date()) {
  return (
    `<div class="detail-view dv" data-goal-id="${escapeHtml(goal.id)}">` +
    head(goal, subgoals, now) +
    `<div class="dv-body"><div class="dv-scroll">` +
    (goal.description ? `<div class="dv-desc">${escapeHtml(goal.description)}</div>` : "") +
    aiSummaryBox(goal) +
    summaryButton(goal, entries.length) +
    timelineMarkup(groups, shown) +
    `</div>${todoCard(todos)}</div>` +
    dock() +
    `</div>`
  );
}
