// Report text from the model as HTML: the whole text is escaped first, then only the tags of
// a small subset are made (h2–h4, ul, ol, li, p, br, code, b). Built for streaming: blocks are
// split at blank lines so finished blocks render once, and the growing last block gets its open
// inline marks closed so bare marks do not flash up mid-stream. Depends on nothing.

function escapeMarkup(text) {
  return text
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;");
}

export function splitBlocks(text) {
  return String(text)
    .replace(/\r\n?/g, "\n")
    .split(/\n{2,}/)
    .map((b) => b.replace(/^\n+|\n+$/g, ""))
    .filter((b) => b.length > 0);
}

export function closeOpenMarks(block) {
  let out = block;
  if ((out.match(/\*\*/g) || []).length % 2 === 1) out += "**";
  if ((out.match(/`/g) || []).length % 2 === 1) out += "`";
  return out;
}

export function renderInline(line) {
  return escapeMarkup(line)
    .replace(/`([^`]+)`/g, "<code>$1</code>")
    .replace(/\*\*([^*]+?)\*\*/g, "<b>$1</b>");
}

const HEADING = /^(#{1,6})\s+(.*)$/;
const BULLET = /^\s*[-*•]\s+(.*)$/;
const NUMBERED = /^\s*\d+[.)]\s+(.*)$/;

function lineKind(line) {
  if (HEADING.test(line)) return "heading";
  if (BULLET.test(line)) return "bullet";
  if (NUMBERED.test(line)) return "numbered";
  return "plain";
}

// One line as the block renderer reads it: its kind, the heading level (2–4) and where its text
// starts after the marker.
export function lineParts(line) {
  let m = HEADING.exec(line);
  if (m) return { kind: "heading", level: Math.min(Math.max(m[1].length, 2), 4), start: line.length - m[2].length };
  m = BULLET.exec(line) ?? NUMBERED.exec(line);
  if (m) return { kind: BULLET.test(line) ? "bullet" : "numbered", level: 0, start: line.length - m[1].length };
  return { kind: "plain", level: 0, start: 0 };
}

function renderBlock(block) {
  const lines = block.split("\n");
  let out = "";
  let i = 0;
  while (i < lines.length) {
    const kind = lineKind(lines[i]);
    if (kind === "heading") {
      const m = HEADING.exec(lines[i]);
      const level = Math.min(Math.max(m[1].length, 2), 4);
      out += `<h${level}>${renderInline(m[2])}</h${level}>`;
      i += 1;
    } else if (kind === "bullet" || kind === "numbered") {
      const pattern = kind === "bullet" ? BULLET : NUMBERED;
      const tag = kind === "bullet" ? "ul" : "ol";
      let items = "";
      while (i < lines.length && lineKind(lines[i]) === kind) {
        items += `<li>${renderInline(pattern.exec(lines[i])[1])}</li>`;
        i += 1;
      }
      out += `<${tag}>${items}</${tag}>`;
    } else {
      const para = [];
      while (i < lines.length && lineKind(lines[i]) === "plain") {
        para.push(renderInline(lines[i]));
        i += 1;
      }
      out += `<p>${para.join("<br>")}</p>`;
    }
  }
  return out;
}

export function renderMarkdown(text, streaming = false) {
  const blocks = splitBlocks(text);
  return blocks
    .map((b, i) => renderBlock(streaming && i === blocks.length - 1 ? closeOpenMarks(b) : b))
    .join("");
}
