// The to-do card beside the timeline: ticks and deletions show at once and are stored behind.
import { invoke } from "../shared/bridge.js";
import { iconSvg } from "../shared/format.js";
import { openCountText } from "./goal-detail-markup.js";
import { ownEdit } from "./page.js";
import { showConfirmPopover } from "./widgets.js";

function setCount(view) {
  const count = view.root.querySelector(".dv-todos__count");
  if (count) count.textContent = openCountText(view.todos);
}

export function toggleTodo(view, id, check) {
  const todo = view.todos.find((t) => String(t.id) === id);
  if (!todo) return;
  const done = todo.status !== "done";
  todo.status = done ? "done" : "open";
  check.closest(".todo-item")?.classList.toggle("todo-item--done", done);
  check.innerHTML = done ? iconSvg("i-check", "icon") : "";
  setCount(view);
  ownEdit(() => invoke("todo_set_status", { id: todo.id, done }), null);
}

export function deleteTodo(view, id, button) {
  showConfirmPopover(button, "确定删除这条待办?", () => {
    const idx = view.todos.findIndex((t) => String(t.id) === id);
    if (idx < 0) return;
    const [todo] = view.todos.splice(idx, 1);
    button.closest(".todo-item")?.remove();
    if (!view.todos.length) view.root.querySelector(".dv-todos")?.remove();
    else setCount(view);
    ownEdit(() => invoke("todo_delete", { id: todo.id }), "待办已删除");
  });
}
