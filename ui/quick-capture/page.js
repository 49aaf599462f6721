// The quick-capture card: a progress note and a few to-dos against one active goal, written
// without opening the main window. The page sizes its own window to its content.
import "../shared/theme.js";
import { getCurrentWindow, invoke, listen, LogicalSize } from "../shared/bridge.js";
import { todayText } from "../shared/calendar.js";
import { attachDatePicker } from "../shared/date-picker.js";
import { escapeHtml } from "../shared/format.js";
import { oncePerIntent } from "../shared/once.js";
import { createTickets } from "../shared/tickets.js";
import { attachOverlayScrollbar } from "../shared/overlay-scrollbar.js";
import { MAX_TODOS, ignoredText, mergeParsedTodos } from "../shared/todos.js";
import { CALENDAR_ALLOWANCE, V_MARGINS, WINDOW_WIDTH, captureContent, fittedHeight } from "./capture.js";

const $ = (id) => document.getElementById(id);
const card = $("qc-window");
const body = $("qc-body");
const text = $("qc-text");
const todoList = $("qc-todo-inputs");
const statusLine = $("qc-status");
const goalMenu = $("qc-goal-menu");
const goalTrigger = $("qc-goal-trigger");
const goalName = $("qc-goal-name");
const addTodoBtn = $("qc-add-todo");
const parseBtn = $("qc-parse");
const appWindow = getCurrentWindow();

let goals = [];
let selectedGoalId = null;
let lastHeight = 0;
let datePickerOpen = false;
// While the goal menu is open the window may be taller than the card: the menu hangs below it.
let goalMenuOpen = false;

const setStatus = (msg) => {
  statusLine.textContent = msg ?? "";
};

function fitWindowHeight() {
  if (datePickerOpen || goalMenuOpen) return;
  const sum = [...card.children].reduce((h, el) => h + el.getBoundingClientRect().height, 0);
  const height = fittedHeight(sum);
  if (height > 0 && height !== lastHeight) {
    lastHeight = height;
    appWindow.setSize(new LogicalSize(WINDOW_WIDTH, height)).catch(() => {});
  }
}

const nextFrames = (n) =>
  new Promise((resolve) => {
    const step = (k) => (k === 0 ? resolve() : requestAnimationFrame(() => step(k - 1)));
    step(n);
  });

const datePicker = attachDatePicker($("qc-date-btn"), {
  down: true,
  async onToggle(open) {
    datePickerOpen = open;
    const target = open ? lastHeight + CALENDAR_ALLOWANCE : lastHeight;
    if (target <= V_MARGINS) return;
    try {
      await appWindow.setSize(new LogicalSize(WINDOW_WIDTH, target));
      await nextFrames(2);
    } catch {
      // The calendar still opens, clipped by the old window.
    }
  },
});

function selectCaptureGoal(id) {
  selectedGoalId = id;
  const goal = goals.find((g) => g.id === id);
  goalName.textContent = goal ? goal.title : "—";
  for (const item of goalItems()) {
    const on = Number(item.dataset.goalId) === id;
    item.classList.toggle("picker__item--active", on);
    item.setAttribute("aria-selected", String(on));
  }
}

// ---- The goal menu: a list box, by mouse and by keyboard ----
const goalItems = () => [...goalMenu.querySelectorAll(".picker__item")];
const MENU_MAX = 180;
// Room kept below the menu for its shadow, as below the card.
const MENU_ROOM_BELOW = 24;
let highlighted = -1;
// Keys keep the highlighted goal in sight; the pointer scrolls the menu itself.
let byKeys = false;

function highlight(index, reveal = byKeys) {
  const items = goalItems();
  if (items.length === 0) return;
  highlighted = Math.max(0, Math.min(items.length - 1, index));
  items.forEach((item, k) => item.classList.toggle("picker__item--focus", k === highlighted));
  const item = items[highlighted];
  goalMenu.setAttribute("aria-activedescendant", item.id);
  if (!reveal) return;
  // Only the menu scrolls: scrollIntoView would also move the clipped card.
  if (item.offsetTop < goalMenu.scrollTop) goalMenu.scrollTop = item.offsetTop;
  else if (item.offsetTop + item.offsetHeight > goalMenu.scrollTop + goalMenu.clientHeight)
    goalMenu.scrollTop = item.offsetTop + item.offsetHeight - goalMenu.clientHeight;
}

// The menu never reaches past the window: what does not fit scrolls inside it.
function fitGoalMenu() {
  if (!goalMenuOpen) return;
  const room = Math.floor(window.innerHeight - goalMenu.getBoundingClientRect().top - MENU_ROOM_BELOW);
  goalMenu.style.maxHeight = `${Math.max(32, Math.min(MENU_MAX, room))}px`;
  if (highlighted >= 0 && byKeys) highlight(highlighted);  // still in sight in the new height
}
window.addEventListener("resize", fitGoalMenu);

let onOutsideClick = null;
async function openGoalMenu() {
  goalMenuOpen = true;
  card.classList.add("is-menu-open");
  goalMenu.style.maxHeight = "";
  goalMenu.hidden = false;
  goalTrigger.setAttribute("aria-expanded", "true");
  goalMenu.focus({ preventScroll: true });
  highlight(goals.findIndex((g) => g.id === selectedGoalId), true);
  setTimeout(() => {
    if (goalMenu.hidden || onOutsideClick) return;
    onOutsideClick = (ev) => {
      if (!goalMenu.contains(ev.target) && !goalTrigger.contains(ev.target)) closeGoalMenu();
    };
    document.addEventListener("click", onOutsideClick);
  }, 0);
  // The window grows downward to hold the whole menu, as it does for the calendar.
  const need = Math.ceil(goalMenu.getBoundingClientRect().bottom) + MENU_ROOM_BELOW;
  if (need > lastHeight) {
    try {
      await appWindow.setSize(new LogicalSize(WINDOW_WIDTH, need));
      await nextFrames(2);
    } catch {
      // The menu still fits the window it has.
    }
  }
  fitGoalMenu();
}

function closeGoalMenu(refocus = false) {
  const wasOpen = goalMenuOpen;
  goalMenu.hidden = true;
  goalMenuOpen = false;
  card.classList.remove("is-menu-open");
  goalTrigger.setAttribute("aria-expanded", "false");
  if (onOutsideClick) document.removeEventListener("click", onOutsideClick);
  onOutsideClick = null;
  if (refocus) goalTrigger.focus();
  // Back to the card's height, unless the calendar has just taken the window over.
  if (wasOpen && !datePickerOpen && lastHeight > V_MARGINS) {
    appWindow.setSize(new LogicalSize(WINDOW_WIDTH, lastHeight)).catch(() => {});
    requestAnimationFrame(fitWindowHeight);
  }
}

// Picked by mouse or keys, the goal is set and the next thing typed is the note.
function chooseGoal(id) {
  selectCaptureGoal(id);
  closeGoalMenu();
  text.focus();
}

// The start-up load and an opening's load can overlap: only the newest one asked is shown, or
// the start-up answer would undo the goal the opening asked for.
const goalReads = createTickets();
async function loadCaptureGoals(preselect) {
  const asked = goalReads.take();
  let list;
  try {
    list = await invoke("goal_list", { status: "active" });
  } catch (err) {
    if (goalReads.isNewest(asked)) setStatus(String(err));
    return;
  }
  if (!goalReads.isNewest(asked)) return;
  goals = (list ?? []).map((g) => ({ id: g.id, title: g.title }));
  goalMenu.innerHTML = goals
    .map(
      (g) =>
        `<div class="picker__item" role="option" aria-selected="false" id="qc-goal-opt-${escapeHtml(g.id)}" data-goal-id="${escapeHtml(g.id)}">${escapeHtml(g.title)}</div>`,
    )
    .join("");
  const chosen = goals.find((g) => g.id === preselect) ?? goals[0];
  if (chosen) selectCaptureGoal(chosen.id);
  else {
    selectedGoalId = null;
    goalName.textContent = "—";
  }
  setStatus(goals.length ? "" : "暂无进行中的目标");
}

goalMenu.addEventListener("click", (e) => {
  const item = e.target instanceof Element ? e.target.closest(".picker__item") : null;
  if (!item) return;
  e.stopPropagation();
  chooseGoal(Number(item.dataset.goalId));
});
goalMenu.addEventListener("mousemove", (e) => {
  const item = e.target instanceof Element ? e.target.closest(".picker__item") : null;
  const k = item ? goalItems().indexOf(item) : -1;
  byKeys = false;
  if (k >= 0 && k !== highlighted) highlight(k, false);
});

goalMenu.addEventListener("keydown", (e) => {
  byKeys = true;
  const last = goalItems().length - 1;
  const moves = { ArrowDown: highlighted + 1, ArrowUp: highlighted - 1, Home: 0, End: last, PageDown: highlighted + 5, PageUp: highlighted - 5 };
  if (e.key in moves) highlight(moves[e.key]);
  else if ((e.key === "Enter" && !e.ctrlKey && !e.metaKey) || e.key === " ") {
    const item = goalItems()[highlighted];
    if (item) chooseGoal(Number(item.dataset.goalId));
  } else if (e.key === "Escape") closeGoalMenu(true);
  else if (e.key === "Tab") {
    closeGoalMenu();
    return;
  } else return;
  // Keys of the open menu go no further: Escape closes the menu, not the card.
  e.preventDefault();
  e.stopPropagation();
});

goalTrigger.addEventListener("click", (e) => {
  e.stopPropagation();
  if (goals.length <= 1) return;
  byKeys = e.detail === 0;  // Enter or Space on the trigger
  if (!goalMenu.hidden) closeGoalMenu(true);
  else openGoalMenu();
});
goalTrigger.addEventListener("keydown", (e) => {
  if ((e.key === "ArrowDown" || e.key === "ArrowUp") && goals.length > 1 && goalMenu.hidden) {
    e.preventDefault();
    byKeys = true;
    openGoalMenu();
  }
});

const todoRows = () => [...todoList.querySelectorAll(".todo-input-row")];
const todoInputs = () => [...todoList.querySelectorAll(".todo-input-row > .input")];

function syncAddTodoButton() {
  addTodoBtn.disabled = todoRows().length >= MAX_TODOS;
}

function addCaptureTodo(value = "") {
  if (todoRows().length >= MAX_TODOS) return null;
  const row = document.createElement("div");
  row.className = "todo-input-row";
  row.innerHTML =
    `<input class="input" type="text" placeholder="要做的一件事…" autocomplete="off" />` +
    `<button type="button" class="btn btn--icon btn--sm" aria-label="移除">` +
    `<svg class="icon icon--sm" aria-hidden="true"><use href="#i-x"></use></svg></button>`;
  const input = row.querySelector("input");
  input.value = value;
  row.querySelector("button").addEventListener("click", () => {
    row.remove();
    syncAddTodoButton();
  });
  todoList.appendChild(row);
  syncAddTodoButton();
  return input;
}

function clearTodos() {
  todoList.replaceChildren();
  syncAddTodoButton();
}

// Closes the calendar or the goal menu, whichever is open; answers whether one was.
function closePopovers() {
  const open = datePickerOpen || goalMenuOpen;
  datePicker.close();
  closeGoalMenu();
  return open;
}

// The window hides at the card's own height, with nothing left open: the host places it by its
// size when it shows it again, and the next opening starts clean.
async function hideCapture() {
  if (closePopovers() && lastHeight > V_MARGINS) {
    await appWindow.setSize(new LogicalSize(WINDOW_WIDTH, lastHeight)).catch(() => {});
  }
  invoke("quick_capture_hide").catch(() => {});
}

const saveCapture = oncePerIntent(async () => {
  if (selectedGoalId === null) {
    setStatus("请先选择目标");
    return;
  }
  const goalId = selectedGoalId;
  const { note } = captureContent(text.value, []);
  // Rows with text, in order; each leaves the card once it is stored.
  const rows = todoRows().filter((r) => r.querySelector("input").value.trim() !== "");
  if (note === "" && rows.length === 0) {
    setStatus("请输入进展或添加待办");
    return;
  }
  try {
    // What is stored leaves the card at once, so that a save that fails half-way and is
    // tried again never stores anything twice.
    if (note !== "") {
      await invoke("progress_create", {
        goalId,
        rawText: note,
        source: "quick_capture",
        entryDate: datePicker.value || null,
      });
      text.value = "";
    }
    for (const row of rows) {
      await invoke("todo_create", { goalId, text: row.querySelector("input").value.trim() });
      row.remove();
      syncAddTodoButton();
    }
    text.value = "";
    clearTodos();
    setStatus("");
    await hideCapture();
  } catch (err) {
    setStatus(String(err));
  }
}, () => [$("qc-save")]);

async function parseCapture() {
  if (text.value.trim() === "") {
    setStatus("请先输入要解析的内容");
    return;
  }
  const label = parseBtn.innerHTML;
  parseBtn.disabled = true;
  parseBtn.innerHTML = `<svg class="icon icon--sm" aria-hidden="true"><use href="#i-sparkles"></use></svg> 解析中…`;
  setStatus("");
  try {
    const existing = captureContent("", todoInputs().map((i) => i.value)).todos;
    const answer = await invoke("progress_parse", { text: text.value, existingTodos: existing });
    text.value = answer?.progress ?? "";
    const inputs = todoInputs();
    const { rows, ignored } = mergeParsedTodos(
      inputs.map((i) => i.value),
      answer?.todos ?? [],
    );
    rows.forEach((v, k) => {
      if (k < inputs.length) inputs[k].value = v;
      else addCaptureTodo(v);
    });
    if (ignored > 0) setStatus(ignoredText(ignored));
  } catch (err) {
    setStatus(String(err));
  } finally {
    parseBtn.disabled = false;
    parseBtn.innerHTML = label;
  }
}

// Focus that went nowhere (a closed popover took it along) goes back to the note.
function refocusIfLost() {
  if (!document.activeElement || document.activeElement === document.body) text.focus();
}

listen("qc-open", async ({ payload }) => {
  closePopovers();
  setStatus("");
  text.value = "";
  clearTodos();
  datePicker.set(todayText());
  // The window shows while the goals load: what is typed meanwhile already goes to the note.
  text.focus();
  await loadCaptureGoals(payload);
  refocusIfLost();
});

document.addEventListener("keydown", (e) => {
  if (e.key === "Escape") {
    e.preventDefault();
    // An open calendar or goal menu closes alone; the draft stays.
    if (!closePopovers()) hideCapture();
    else refocusIfLost();
  } else if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
    e.preventDefault();
    saveCapture();
  }
});
$("qc-close").addEventListener("click", () => hideCapture());
$("qc-save").addEventListener("click", () => saveCapture());
parseBtn.addEventListener("click", parseCapture);
addTodoBtn.addEventListener("click", () => addCaptureTodo()?.focus());

// Any change of elements or text below the body resizes the window on the next frame; typing
// changes no element, so the text area scrolls instead.
let fitPending = false;
new MutationObserver(() => {
  if (fitPending) return;
  fitPending = true;
  requestAnimationFrame(() => {
    fitPending = false;
    fitWindowHeight();
  });
}).observe(body, { childList: true, subtree: true, characterData: true });

attachOverlayScrollbar(text);
attachOverlayScrollbar(todoList);
fitWindowHeight();
loadCaptureGoals().then(fitWindowHeight);
