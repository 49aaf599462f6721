// The tray menu's markup and size report, free of the DOM.
import { escapeHtml, iconSvg } from "../shared/format.js";

// The body's transparent padding around the card: 12 above + 24 below, 18 at each side.
export const MENU_MARGIN = 36;
export const MENU_GOALS = 7;

const actionRow = (act, icon, text) =>
  `<div class="tray-menu__item" data-act="${act}">${icon} ${text}</div>`;

export function trayMenuHtml(goals, pinVisible = false) {
  const rows = (goals ?? []).map(
    (g) =>
      `<div class="tray-menu__item" data-goal="${escapeHtml(g.id)}">` +
      `<span class="dot" style="background: var(--st-active)"></span>` +
      `<span class="tm-title">${escapeHtml(g.title)}</span></div>`,
  );
  // An empty span of the icon's size keeps the pin text where the check mark would push it.
  const pinMark = pinVisible ? iconSvg("i-check") : `<span class="icon icon--sm"></span>`;
  return [
    `<div class="tray-menu__label">快速记录进展</div>`,
    ...(rows.length ? rows : [`<div class="tray-menu__label">(暂无进行中的目标)</div>`]),
    `<div class="tray-menu__sep"></div>`,
    actionRow("pin", pinMark, "显示 Pin 小窗"),
    `<div class="tray-menu__sep"></div>`,
    actionRow("open", iconSvg("i-list"), "打开主窗口"),
    actionRow("settings", iconSvg("i-gear"), "设置"),
    `<div class="tray-menu__sep"></div>`,
    actionRow("quit", iconSvg("i-power"), "退出 Fennimar"),
  ].join("");
}

// The window size to ask for: the card rounded up to whole pixels, plus the margins.
export function menuWindowSize(rect) {
  return {
    width: Math.ceil(rect.width) + MENU_MARGIN,
    height: Math.ceil(rect.height) + MENU_MARGIN,
  };
}

export const ACTION_COMMANDS = {
  pin: "pin_toggle",
  open: "tray_open_main",
  settings: "tray_open_settings",
  quit: "app_quit",
};
