// The timeline's in-place edits and deletions, and the entry dock below the goal detail.
import { invoke } from "../shared/bridge.js";
import { todayText } from "../shared/calendar.js";
import { escapeHtml, iconSvg } from "../shared/format.js";
import { oncePerIntent } from "../shared/once.js";
import { MAX_TODOS, ignoredText, mergeParsedTodos } from "../shared/todos.js";
import { ownEdit, renderView } from "./page.js";
import { renderEntry } from "./timeline.js";
import { showConfirmPopover, toast, toastError } from "./widgets.js";

const todoInputs = (root) => [...root.querySelectorAll("#todo-inputs .todo-input-row input")];

function syncAddButtons(root) {
  const full = root.querySelectorAll("#todo-inputs .todo-input-row").length >= MAX_TODOS;
  for (const id of ["btn-add-todo", "btn-add-todo-side"]) {
    const b = root.querySelector(`#${id}`);
    if (b) b.disabled = full;
  }
}

export function addTodoRow(root, text = "") {
  const list = root.querySelector("#todo-inputs");
  if (!list || list.children.length >= MAX_TODOS) return null;
  const row = document.createElement("div");
  row.className = "todo-input-row";
  row.innerHTML =
    `<input class="input" placeholder="要做的一件事…">` +
    `<button type="button" class="btn btn--icon btn--sm" aria-label="移除">${iconSvg("i-x")}</button>`;
  const input = row.querySelector("input");
  input.value = text;
  row.querySelector("button").addEventListener("click", () => {
    row.remove();
    syncAddButtons(root);
  });
  list.appendChild(row);
  syncAddButtons(root);
  return input;
}

export function removeTimelineEntry(entryEl) {
  const day = entryEl.closest(".dv-day");
  const timeline = entryEl.closest(".dv-timeline");
  let header = day?.previousElementSibling;
  while (header && !header.classList.contains("dv-week")) header = header.previousElementSibling;
  entryEl.remove();
  if (day && !day.querySelector(".dv-entry")) day.remove();
  if (header) {
    let n = 0;
    for (let el = header.nextElementSibling; el && !el.classList.contains("dv-week"); el = el.nextElementSibling) {
      n += el.querySelectorAll(".dv-entry").length;
    }
    if (n === 0) header.remove();
    else header.querySelector(".dv-week__count").textContent = `${n} 条记录`;
  }
  if (timeline && !timeline.querySelector(".dv-entry, .dv-more")) {
    timeline.outerHTML = `<div class="dv-empty">还没有进展,在下方记录第一条。</div>`;
  }
}

const entryElement = (root, id) => root.querySelector(`.dv-entry[data-entry="${CSS.escape(String(id))}"]`);

// Puts the entry back as text, ending its editor (the saved or the original text).
function endEdit(root, entry) {
  const el = entryElement(root, entry.id);
  if (el) el.outerHTML = renderEntry(entry);
}

export function editEntryInline(view, entry, text = entry.raw_text, focus = true) {
  const root = view.root;
  const el = entryElement(root, entry.id);
  const textPart = el?.querySelector(".dv-entry__text");
  const actions = el?.querySelector(".dv-entry__actions");
  if (!el || !textPart || !actions || el.classList.contains("dv-entry--editing")) return;
  const id = escapeHtml(entry.id);
  el.classList.add("dv-entry--editing");
  textPart.innerHTML =
    `<textarea id="edit-text-${id}" class="dv-edit__ta"></textarea>` + `<div class="dv-edit__hint">编辑原文会重新生成 AI 总结</div>`;
  actions.innerHTML =
    `<button type="button" id="edit-cancel-${id}" class="dv-iconbtn dv-iconbtn--sm" aria-label="取消">${iconSvg("i-x")}</button>` +
    `<button type="button" id="edit-save-${id}" class="dv-iconbtn dv-iconbtn--sm dv-iconbtn--save" aria-label="保存">${iconSvg("i-check")}</button>`;
  const ta = textPart.querySelector("textarea");
  ta.value = text;
  if (focus) {
    ta.focus();
    ta.setSelectionRange(ta.value.length, ta.value.length);
  }
  const cancel = () => {
    endEdit(root, entry);
    renderView();
  };
  const save = oncePerIntent(async () => {
    const typed = ta.value;
    if (!typed.trim()) {
      toastError("进展内容不能为空");
      return;
    }
    try {
      await invoke("progress_update_text", { id: entry.id, rawText: typed });
      entry.raw_text = typed.trim();
      // Close the editor now, so the redraw that follows does not carry it over.
      endEdit(view.liveRoot(), entry);
      toast("进展已更新");
    } catch (err) {
      toastError(err);
    }
  }, () => [actions.querySelector(`#edit-save-${id}`)]);
  actions.querySelector(`#edit-cancel-${id}`).addEventListener("click", cancel);
  actions.querySelector(`#edit-save-${id}`).addEventListener("click", save);
  ta.addEventListener("keydown", (e) => {
    if (e.key === "Escape") {
      e.preventDefault();
      cancel();
    } else if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      save();
    }
  });
}

export function deleteEntry(view, id, button) {
  showConfirmPopover(button, "确定删除这条进展?", () => {
    const el = entryElement(view.root, id);
    if (el) removeTimelineEntry(el);
    view.entries = view.entries.filter((e) => String(e.id) !== id);
    ownEdit(() => invoke("progress_delete", { id: Number(id) }), "进展已删除");
  });
}

// What the user typed into this goal's view: it survives every redraw of the same goal.
export function captureTyped(root) {
  if (!root) return null;
  const active = document.activeElement;
  const inputs = todoInputs(root);
  let focus = null;
  if (active && root.contains(active) && (active.tagName === "TEXTAREA" || active.tagName === "INPUT")) {
    focus = { id: active.id, row: inputs.indexOf(active), start: active.selectionStart, end: active.selectionEnd };
  }
  return {
    text: root.querySelector("#entry-text")?.value ?? "",
    rows: inputs.map((i) => i.value),
    editors: [...root.querySelectorAll(".dv-entry--editing")].map((el) => ({
      id: el.dataset.entry,
      text: el.querySelector(".dv-edit__ta")?.value ?? "",
    })),
    focus,
  };
}

export function restoreTyped(view, kept, date) {
  if (!kept) return;
  const root = view.root;
  root.querySelector("#entry-text").value = kept.text;
  if (date !== undefined) view.picker.set(date);
  for (const text of kept.rows) addTodoRow(root, text);
  for (const ed of kept.editors) {
    const entry = view.entries.find((e) => String(e.id) === ed.id);
    if (entry) editEntryInline(view, entry, ed.text, false);
  }
  const f = kept.focus;
  if (!f) return;
  const el = f.row >= 0 ? todoInputs(root)[f.row] : f.id ? root.querySelector(`#${CSS.escape(f.id)}`) : null;
  if (!el) return;
  el.focus({ preventScroll: true });
  try {
    el.setSelectionRange(f.start, f.end);
  } catch {
    // Inputs without a selection (none here today) keep the caret where focus put it.
  }
}

async function parseCapture(view, button) {
  const root = view.root;
  const ta = root.querySelector("#entry-text");
  if (!ta.value.trim()) {
    toastError("请先在进展框输入要解析的内容");
    return;
  }
  const former = button.innerHTML;
  button.disabled = true;
  button.innerHTML = `${iconSvg("i-sparkles")}解析中…`;
  try {
    const known = todoInputs(root)
      .map((i) => i.value.trim())
      .filter(Boolean);
    const answer = await invoke("progress_parse", { text: ta.value, existingTodos: known });
    ta.value = answer.progress ?? "";
    // The same merge as quick capture's: blank rows first, then new rows up to the limit.
    const inputs = todoInputs(root);
    const values = inputs.map((i) => i.value);
    const { rows, ignored } = mergeParsedTodos(values, answer.todos, MAX_TODOS);
    let added = 0;
    rows.forEach((text, k) => {
      if (k < inputs.length && text === values[k]) return;
      if (k < inputs.length) inputs[k].value = text;
      else addTodoRow(root, text);
      added += 1;
    });
    if (ignored > 0) toastError(ignoredText(ignored, MAX_TODOS));
    else toast(`解析完成:进展 + ${added} 条待办`);
  } catch (err) {
    toastError(err);
  } finally {
    button.disabled = false;
    button.innerHTML = former;
  }
}

// One for the whole dock, whichever render of the goal is on screen: a redraw while the save
// runs must not let a second Ctrl+Enter store the note twice.
const saveEntry = oncePerIntent(
  async (view) => {
    const root = view.root;
    const typed = root.querySelector("#entry-text").value;
    const text = typed.trim();
    const todos = todoInputs(root)
      .map((i) => i.value.trim())
      .filter(Boolean);
    if (!text && !todos.length) {
      toastError("请输入进展或添加待办");
      return;
    }
    const goalId = view.goal.id;
    try {
      if (text) {
        await invoke("progress_create", {
          goalId,
          rawText: text,
          source: "main_window",
          entryDate: view.picker.value || null,
        });
        // Stored: take it out of the dock (of whichever render of this goal is on screen now).
        const live = view.liveRoot();
        const ta = live?.querySelector("#entry-text");
        if (ta && ta.value === typed) ta.value = "";
        view.livePicker()?.set(todayText());
      }
      if (todos.length) {
        await invoke("todo_create_batch", { goalId, texts: todos });
        const live = view.liveRoot();
        if (live) {
          const left = [...todos];
          for (const input of todoInputs(live)) {
            const v = input.value.trim();
            const at = left.indexOf(v);
            if (!v || at >= 0) {
              if (at >= 0) left.splice(at, 1);
              input.closest(".todo-input-row").remove();
            }
          }
          syncAddButtons(live);
        }
      }
      toast(text ? "进展已保存" : "待办已保存");
    } catch (err) {
      toastError(err);
    }
  },
  () => [document.querySelector("#main-pane #btn-save-entry")],
);

export function wireDock(view) {
  const root = view.root;
  const ta = root.querySelector("#entry-text");
  ta.addEventListener("keydown", (e) => {
    if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      saveEntry(view);
    }
  });
  root.querySelector("#btn-add-todo").addEventListener("click", () => addTodoRow(root)?.focus());
  root.querySelector("#btn-add-todo-side")?.addEventListener("click", (e) => {
    e.stopPropagation();
    addTodoRow(root)?.focus();
  });
  const parse = root.querySelector("#btn-parse");
  parse.addEventListener("click", () => parseCapture(view, parse));
  root.querySelector("#btn-save-entry").addEventListener("click", () => saveEntry(view));
}
