// Markup of the goal list, free of the DOM.
import { escapeHtml, iconSvg } from "../shared/format.js";
import { isoWeek } from "./dates.js";
import { dotClass, dueMeta, statusFilterLabels, statusPill } from "./goal-status.js";

function cardBody(g) {
  if (g.ai_summary && g.ai_summary_status !== "pending") {
    return (
      `<div class="goal-card__ai">${iconSvg("i-sparkles")}<span class="goal-card__ai-label">AI 总结</span>` +
      `<span class="goal-card__ai-text">${escapeHtml(g.ai_summary)}</span></div>`
    );
  }
  if (g.latest_text) return `<div class="goal-card__excerpt">${escapeHtml(g.latest_text)}</div>`;
  return `<div class="goal-card__excerpt faint">还没有进展记录</div>`;
}

function subgoalRows(subgoals) {
  if (!subgoals?.length) return "";
  const rows = subgoals
    .map(
      (s) =>
        `<div class="subgoal-row" role="button" tabindex="0" data-subgoal-goal="${escapeHtml(s.id)}"><span class="${dotClass(s.status)}"></span>` +
        `<span class="subgoal-row__title">${escapeHtml(s.title)}</span>` +
        `<span class="subgoal-row__meta">${escapeHtml(s.entry_count)} 条进展</span></div>`,
    )
    .join("");
  return `<div class="goal-card__subgoals">${rows}</div>`;
}

export function goalCard(g, now = new Date()) {
  return (
    `<div class="goal-card goal-card--click${g.status === "archived" ? " goal-card--dim" : ""}" role="button" tabindex="0" data-goal="${escapeHtml(g.id)}">` +
    `<div class="goal-card__head"><div class="goal-card__title">${escapeHtml(g.title)}</div>${statusPill(g, now)}</div>` +
    (g.description ? `<div class="goal-card__desc">${escapeHtml(g.description)}</div>` : "") +
    cardBody(g) +
    subgoalRows(g.subgoals) +
    `<div class="goal-card__meta"><span class="meta">${iconSvg("i-doc-text")} ${escapeHtml(g.entry_count)} 条进展</span>${dueMeta(g, now)}</div>` +
    `</div>`
  );
}

export function goalListMarkup(goals, filter, now = new Date()) {
  const label = statusFilterLabels[filter] ?? statusFilterLabels.all;
  const wk = isoWeek(now);
  let html =
    `<div class="page-head"><h1>${escapeHtml(label)}</h1>` +
    `<span class="muted small list-week">${wk.year} 第 ${wk.week} 周 · ${goals.length} 个目标</span></div>`;
  if (!goals.length) {
    const line = filter === "all" ? "还没有目标" : `没有「${escapeHtml(label)}」的目标`;
    return (
      html +
      `<div class="empty card"><div class="empty__icon">${iconSvg("i-target", "icon icon--xl")}</div>` +
      `<div class="strong mt-2">${line}</div>` +
      `<div class="muted small mt-2">点右上角「新建目标」开始追踪一个长期目标。</div></div>`
    );
  }
  return html + `<div class="goal-list">${goals.map((g) => goalCard(g, now)).join("")}</div>`;
}
