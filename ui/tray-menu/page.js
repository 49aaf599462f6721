// The tray menu page: one card of active goals and the program's global actions. The native
// side sends "tray-open" while the window is hidden; the page draws, waits for the paint,
// measures the card and reports its size, and only then is the window placed and shown.
import "../shared/theme.js";
import { invoke, listen, waitForPaint } from "../shared/bridge.js";
import { createTickets } from "../shared/tickets.js";
import { ACTION_COMMANDS, MENU_GOALS, menuWindowSize, trayMenuHtml } from "./menu.js";

const menu = document.getElementById("menu");

const clearHover = () => {
  for (const row of menu.querySelectorAll(".tray-menu__item.is-hover")) {
    row.classList.remove("is-hover");
  }
};

// Every action hides the menu on the native side first; failures show nothing.
function onRowClick(row) {
  clearHover();
  if (row.dataset.goal !== undefined) {
    invoke("quick_capture_open", { goalId: Number(row.dataset.goal) }).catch(() => {});
    return;
  }
  const cmd = ACTION_COMMANDS[row.dataset.act];
  if (cmd) invoke(cmd).catch(() => {});
}

export function renderTrayMenu(goals, pinVisible = false) {
  menu.innerHTML = trayMenuHtml(goals, pinVisible);
  for (const row of menu.querySelectorAll(".tray-menu__item")) {
    // Highlight by script, not :hover: a hover state would linger while the window is hidden
    // and flash when the menu reopens.
    row.addEventListener("pointerenter", () => row.classList.add("is-hover"));
    row.addEventListener("pointerleave", () => row.classList.remove("is-hover"));
    row.addEventListener("click", () => onRowClick(row));
  }
}

// The start-up fill and every "tray-open" take one: the fill must not replace what an opening drew.
const fills = createTickets();

listen("tray-open", async ({ payload }) => {
  fills.take();
  renderTrayMenu(payload?.goals ?? [], !!payload?.pin_visible);
  await waitForPaint();
  const size = menuWindowSize(menu.getBoundingClientRect());
  invoke("tray_menu_show", size).catch(() => {});
});

document.addEventListener("keydown", (e) => {
  if (e.key === "Escape") invoke("tray_menu_hide").catch(() => {});
});

// Prepares the hidden page; every "tray-open" replaces this before the menu is first shown.
async function firstFill() {
  const asked = fills.take();
  const pin = invoke("pin_visible_get").then((v) => v === true, () => false);
  try {
    const goals = await invoke("goal_list", { status: "active" });
    const pinVisible = await pin;
    if (fills.isNewest(asked)) renderTrayMenu((goals ?? []).slice(0, MENU_GOALS), pinVisible);
  } catch {
    if (fills.isNewest(asked)) renderTrayMenu([], false);
  }
}

firstFill();
