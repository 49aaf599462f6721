// To-do rows filled from a parse, free of the DOM: quick capture and the main page's entry dock
// both offer them.

export const MAX_TODOS = 10;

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
