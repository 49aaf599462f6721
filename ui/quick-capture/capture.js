// Quick capture's rules, free of the DOM: window height and what a save sends.

export const WINDOW_WIDTH = 452;
export const CONTENT_CAP = 480;
export const V_MARGINS = 36;
export const CALENDAR_ALLOWANCE = 260;

// The window height for the card's rendered content height.
export function fittedHeight(contentHeight) {
  return Math.min(CONTENT_CAP, Math.ceil(contentHeight)) + V_MARGINS;
}

// What a save sends: the trimmed note (empty = none) and the non-empty trimmed to-dos, in order.
export function captureContent(noteText, todoValues) {
  return {
    note: String(noteText ?? "").trim(),
    todos: todoValues.map((v) => String(v ?? "").trim()).filter((t) => t !== ""),
  };
}
