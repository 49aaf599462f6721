// Quick capture's rules, free of the DOM: window height, what a save sends, how a parse fills
// the to-do rows.

export const WINDOW_WIDTH = 452;
export const CONTENT_CAP = 480;
export const V_MARGINS = 36;
export const CALENDAR_ALLOWANCE = 260;
export const MAX_TODOS = 10;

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

// Puts a parse's to-dos into the rows: each new text fills the first blank row, else a new row
// while there are fewer than `max`; repeats of a row's text or of each other are dropped.
// Answers the rows' new values (longer than `values` when rows were added) and how many texts
// found no room.
export function mergeParsedTodos(values, parsedTodos, max = MAX_TODOS) {
  const rows = [...values];
  const seen = new Set(values.map((v) => String(v ?? "").trim()).filter((t) => t !== ""));
  let ignored = 0;
  for (const raw of parsedTodos ?? []) {
    const text = String(raw ?? "").trim();
    if (text === "" || seen.has(text)) continue;
    const blank = rows.findIndex((v) => String(v ?? "").trim() === "");
    if (blank >= 0) rows[blank] = text;
    else if (rows.length < max) rows.push(text);
    else {
      ignored++;
      continue;
    }
    seen.add(text);
  }
  return { rows, ignored };
}

export function ignoredText(ignored, max = MAX_TODOS) {
  return `待办最多 ${max} 条,已忽略 ${ignored} 条解析结果`;
}
