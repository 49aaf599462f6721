// The goal detail view, and the goal and re-summarize sheets.
import { invoke } from "../shared/bridge.js";
import { attachDatePicker } from "../shared/date-picker.js";
import { escapeHtml, iconSvg } from "../shared/format.js";
import { oncePerIntent } from "../shared/once.js";
import { attachOverlayScrollbar } from "../shared/overlay-scrollbar.js";
import { createTickets } from "../shared/tickets.js";
import { dateTextOf } from "./dates.js";
import { detailMarkup } from "./goal-detail-markup.js";
import { captureTyped, deleteEntry, editEntryInline, restoreTyped, wireDock } from "./entry-dock.js";
import { isStale, navigate, registerView, renderView, setPaneContent, state } from "./page.js";
import { groupEntriesByWeek, renderWeekGroup, weeksPerBatch } from "./timeline.js";
import { deleteTodo, toggleTodo } from "./todo-card.js";
import { bindConfirmPopover, bindSheetDismiss, closeSheet, openSheet, toast, toastError } from "./widgets.js";

// How many week groups the timeline of one goal shows; kept across redraws of that goal.
let timelineWeeks = { goalId: null, weeks: 0 };
let observer = null;
// The view on screen: its loaded data, root element and date picker.
let current = null;

// The box the detail scrolls in: the scroll box beside the to-do card, or, in a narrow window
// where the card moves under it, the whole body.
function scrollBoxOf(root) {
  const body = root.querySelector(".dv-body");
  const overflow = body ? getComputedStyle(body).overflowY : "";
  return overflow === "auto" || overflow === "scroll" ? body : root.querySelector(".dv-scroll");
}

const onScreenRoot = (goalId) => {
  const root = document.querySelector("#main-pane > .dv");
  return root && root.dataset.goalId === String(goalId) ? root : null;
};

export async function renderGoalDetail(ctx) {
  const goalId = ctx.view.goalId;
  const shownRoot = document.querySelector("#main-pane > .dv");
  const scrollTop = shownRoot ? scrollBoxOf(shownRoot).scrollTop : 0;
  const [goal, entries, todos] = await Promise.all([
    invoke("goal_get", { id: goalId }),
    invoke("progress_list", { goalId }),
    invoke("todo_list", { goalId }),
  ]);
  const subgoals = await invoke("goal_subgoals", { parentId: goal.parent_id ?? goal.id });
  if (isStale(ctx)) return;

  const groups = groupEntriesByWeek(entries);
  let shown = timelineWeeks.goalId === goalId ? Math.max(weeksPerBatch, timelineWeeks.weeks) : weeksPerBatch;
  shown = Math.min(shown, groups.length);
  timelineWeeks = { goalId, weeks: shown };

  const html = detailMarkup({ goal, entries, todos, subgoals, groups, shown });
  // Taken right before the synchronous paint, so nothing typed in between is missed.
  const previous = onScreenRoot(goalId) ? current : null;
  const kept = previous ? captureTyped(previous.root) : null;
  const keptDate = previous?.picker.value;
  if (!(await setPaneContent(html, true, ctx))) return;
  observer?.disconnect();
  observer = null;

  const root = document.querySelector("#main-pane > .dv");
  const scroll = root.querySelector(".dv-scroll");
  if (scrollTop) scrollBoxOf(root).scrollTop = scrollTop;
  const view = {
    goal,
    entries,
    todos,
    root,
    picker: null,
    liveRoot: () => (current && current.goal.id === goal.id ? current.root : null),
    livePicker: () => (current && current.goal.id === goal.id ? current.picker : null),
  };
  current = view;
  for (const box of [scroll, root.querySelector(".dv-body"), root.querySelector("#entry-text"), root.querySelector("#todo-inputs"), root.querySelector(".dv-todos__list")]) {
    if (box) attachOverlayScrollbar(box);
  }
  view.picker = attachDatePicker(root.querySelector("#entry-date-btn"), {});
  observeTimeline(root, groups, goalId);
  wireHead(view);
  wireDock(view);
  restoreTyped(view, kept, keptDate);
  state.paneActions = new Map([
    ["gotoGoal", (id) => Number(id) !== goal.id && navigate({ kind: "detail", goalId: Number(id) })],
    ["todoCheck", (id, el) => toggleTodo(view, id, el)],
    ["todoDel", (id, el, e) => (e.stopPropagation(), deleteTodo(view, id, el))],
    [
      "editEntry",
      (id) => {
        const entry = view.entries.find((x) => String(x.id) === id);
        if (entry) editEntryInline(view, entry);
      },
    ],
    ["delEntry", (id, el, e) => (e.stopPropagation(), deleteEntry(view, id, el))],
  ]);
}

function observeTimeline(root, groups, goalId) {
  const sentinel = root.querySelector(".dv-more");
  if (!sentinel) return;
  observer = new IntersectionObserver(
    (notes) => {
      if (!notes.some((n) => n.isIntersecting)) return;
      const from = timelineWeeks.weeks;
      const next = groups.slice(from, from + weeksPerBatch);
      timelineWeeks = { goalId, weeks: from + next.length };
      sentinel.insertAdjacentHTML("beforebegin", next.map(renderWeekGroup).join(""));
      if (timelineWeeks.weeks >= groups.length) {
        observer?.disconnect();
        observer = null;
        sentinel.remove();
      }
    },
    { root: scrollBoxOf(root), rootMargin: "200px" },
  );
  observer.observe(sentinel);
  watched = { root, groups, goalId };
}

// Crossing the narrow width changes which box scrolls: watch the sentinel from the new one.
let watched = null;
matchMedia("(max-width: 820px)").addEventListener("change", () => {
  if (!observer || !watched || !watched.root.isConnected) return;
  observer.disconnect();
  observer = null;
  observeTimeline(watched.root, watched.groups, watched.goalId);
});

function wireHead(view) {
  const { goal, root } = view;
  const familyId = goal.parent_id ?? goal.id;
  root.querySelector("#back-to-list").addEventListener("click", () =>
    navigate(goal.parent_id != null ? { kind: "detail", goalId: goal.parent_id } : { kind: "list", back: true }),
  );
  root.querySelector("#btn-add-subgoal").addEventListener("click", () => openGoalSheet(null, familyId));
  root.querySelector("#btn-edit-goal").addEventListener("click", () => openGoalSheet(goal));

  const trigger = root.querySelector("#status-trigger");
  const menu = root.querySelector("#status-menu");
  trigger.addEventListener("click", (e) => {
    e.stopPropagation();
    if (!menu.hidden) {
      menu.hidden = true;
      return;
    }
    menu.hidden = false;
    setTimeout(() => document.addEventListener("click", () => (menu.hidden = true), { once: true }), 0);
  });
  for (const item of menu.querySelectorAll(".status-menu__item")) {
    item.addEventListener("click", async (e) => {
      e.stopPropagation();
      menu.hidden = true;
      try {
        await invoke("goal_set_status", { id: goal.id, status: item.dataset.status });
        toast("状态已更新");
      } catch (err) {
        toastError(err);
      }
    });
  }

  bindConfirmPopover(root.querySelector("#btn-del-goal"), "确定删除这个目标?", async () => {
    try {
      await invoke("goal_delete", { id: goal.id });
      toast("目标已删除");
      navigate({ kind: "list" });
    } catch (err) {
      toastError(err);
    }
  });

  root.querySelector("#btn-resummarize")?.addEventListener("click", () => openResummarizeSheet(goal));
  const gen = root.querySelector("#btn-generate-summary");
  gen?.addEventListener("click", async () => {
    gen.disabled = true;
    gen.textContent = "生成中…";
    try {
      const summary = await invoke("goal_summarize", { goalId: goal.id });
      await invoke("goal_summary_adopt", { goalId: goal.id, summary });
      toast("AI 总结已生成");
    } catch (err) {
      toastError(err);
      renderView();
    }
  });
}

export function openGoalSheet(goal = null, parentId = null) {
  const editing = !!goal;
  const title = editing ? "编辑目标" : parentId != null ? "新建子目标" : "新建目标";
  const placeholder = !editing && parentId != null ? "这个目标下的一个子目标" : "想长期推进的一件事";
  const overlay = openSheet(
    `<div class="overlay" id="goal-overlay"><div class="sheet" role="dialog" aria-label="${title}">` +
      `<div class="sheet__title">${title}</div>` +
      `<div class="field"><label class="label" for="gf-title">标题</label>` +
      `<input id="gf-title" class="input" placeholder="${placeholder}"></div>` +
      `<div class="field"><label class="label" for="gf-desc">描述</label><textarea id="gf-desc" class="textarea"></textarea></div>` +
      `<div class="field"><span class="label">截止日期(可选)</span>` +
      `<span class="date-pick"><button type="button" id="gf-due-btn" class="btn btn--sm">${iconSvg("i-calendar")} 选择日期</button></span></div>` +
      `<div id="gf-error" class="small c-red"></div>` +
      `<div class="sheet__actions"><button type="button" id="gf-cancel" class="btn">取消</button>` +
      `<button type="button" id="gf-save" class="btn btn--primary">${editing ? "保存" : "创建"}</button></div>` +
      `</div></div>`,
  );
  const titleInput = overlay.querySelector("#gf-title");
  const desc = overlay.querySelector("#gf-desc");
  const initialDue = editing ? dateTextOf(goal.due_date) : "";
  const picker = attachDatePicker(overlay.querySelector("#gf-due-btn"), { initial: initialDue, optional: true, down: true });
  if (editing) {
    titleInput.value = goal.title;
    desc.value = goal.description ?? "";
  }
  const opened = { title: titleInput.value, desc: desc.value, due: picker.value };
  titleInput.focus();
  bindSheetDismiss({
    overlay,
    cancelBtn: overlay.querySelector("#gf-cancel"),
    isDirty: () => titleInput.value !== opened.title || desc.value !== opened.desc || picker.value !== opened.due,
  });
  const error = overlay.querySelector("#gf-error");
  const saveBtn = overlay.querySelector("#gf-save");
  const save = oncePerIntent(async () => {
    const args = { title: titleInput.value, description: desc.value || null, dueDate: picker.value || null };
    try {
      if (editing) {
        await invoke("goal_update_meta", { id: goal.id, ...args });
        toast("目标已更新");
      } else {
        const created = await invoke("goal_create", { ...args, parentId: parentId ?? null });
        toast(parentId != null ? "子目标已创建" : "目标已创建");
        // The creation's "data-changed" may have been drawn before this answer came back (the
        // desktop host delivers it first): draw the new goal now rather than count on it.
        navigate({ kind: "detail", goalId: created.id });
      }
      closeSheet();
    } catch (err) {
      error.textContent = String(err);
    }
  }, [saveBtn]);
  saveBtn.addEventListener("click", () => save());
}

// Only the newest sheet's candidate shows: an older sheet's answer may come after it opened.
const resummaries = createTickets();

export function openResummarizeSheet(goal) {
  const ticket = resummaries.take();
  const overlay = openSheet(
    `<div class="overlay" id="rs-overlay"><div class="sheet" role="dialog" aria-label="重新总结">` +
      `<div class="sheet__title">重新总结</div>` +
      `<div class="ai-summary ai-summary--candidate"><div class="row gap-2"><span class="pill pill--plain">${iconSvg("i-sparkles")}新候选总结</span></div>` +
      `<div id="rs-body" class="mt-2 muted">正在生成候选总结…</div></div>` +
      `<div class="hint mt-3">当前总结:${goal.ai_summary ? escapeHtml(goal.ai_summary) : "(无)"}</div>` +
      `<div id="rs-error" class="small c-red mt-2"></div>` +
      `<div class="sheet__actions"><button type="button" id="rs-discard" class="btn">不采纳</button>` +
      `<button type="button" id="rs-adopt" class="btn btn--primary" disabled>采纳并覆盖</button></div>` +
      `</div></div>`,
  );
  bindSheetDismiss({ overlay, cancelBtn: overlay.querySelector("#rs-discard") });
  const body = overlay.querySelector("#rs-body");
  const error = overlay.querySelector("#rs-error");
  const adopt = overlay.querySelector("#rs-adopt");
  let candidate = null;
  invoke("goal_summarize", { goalId: goal.id }).then(
    (text) => {
      if (!resummaries.isNewest(ticket) || !overlay.isConnected) return;
      candidate = text;
      body.textContent = text;
      body.classList.remove("muted");
      adopt.disabled = false;
    },
    (err) => {
      if (!resummaries.isNewest(ticket) || !overlay.isConnected) return;
      error.textContent = String(err);
      body.textContent = "生成失败";
    },
  );
  const adoptOnce = oncePerIntent(async () => {
    try {
      await invoke("goal_summary_adopt", { goalId: goal.id, summary: candidate });
      toast("已采纳新总结");
      closeSheet();
    } catch (err) {
      error.textContent = String(err);
    }
  }, [adopt]);
  adopt.addEventListener("click", () => adoptOnce());
}

registerView("detail", renderGoalDetail);
