// The streamed report, rendered as it grows. Each frame reads only what was revealed since the last
// one plus the unfinished last line: finished blocks are frozen, finished lines of the growing
// block are appended once, and a long paragraph or list continues in a new element every
// `chunkLines` lines so that the page lays out only the newest part. A very long line is frozen in
// pieces too, cut where no inline mark is open. What a frame costs is bounded by what it reveals,
// whatever the shape of the answer. The output goes to a sink (the page's DOM, or a string).
import { closeOpenMarks, lineParts, renderInline } from "./markdown.js";

const TAGS = { bullet: "ul", numbered: "ol", plain: "p" };

function isBreak(c) {
  return c === 10 || c === 13;
}

// Whether a line's kind can no longer change as it grows: its first word is complete, or can no
// longer become a heading, bullet or number marker.
function kindSettled(prefix) {
  const m = /^\s*(\S+)(\s?)/.exec(prefix);
  if (!m) return false;
  return m[2] !== "" || !/^(#{1,6}|[-*•]|\d+[.)]?)$/.test(m[1]);
}

// The last place in text[from, to) where a piece can end with no `**` or backtick open inside it,
// or -1.
function safeCut(text, from, to) {
  let stars = 0;
  let ticks = 0;
  let best = -1;
  const mark = (i) => text[i] === "*" || text[i] === "`";
  for (let i = from; i < to; ) {
    if (i > from && stars % 2 === 0 && ticks % 2 === 0 && !mark(i - 1) && !mark(i)) {
      const hi = text.charCodeAt(i - 1);
      if (hi < 0xd800 || hi > 0xdbff) best = i;
    }
    if (text[i] === "*" && text[i + 1] === "*") {
      stars += 1;
      i += 2;
    } else {
      if (text[i] === "`") ticks += 1;
      i += 1;
    }
  }
  return best;
}

export function createReportStream(sink, { chunkLines = 100, segment = 2048 } = {}) {
  let pos = 0; // the text before pos is in finished lines
  let scanned = 0; // no line break in text[pos, scanned)
  let inBlock = false;
  let closed = false; // a blank line ended the block: the next content starts a new one
  let group = null; // { kind, lines, total }
  let line = null; // the unfinished line once a part of it is frozen: { cut }
  let frozen = 0;

  function ensureBlock() {
    if (closed) {
      sink.freezeBlock();
      frozen += 1;
      closed = false;
      group = null;
    }
    inBlock = true;
  }

  // Makes the element that the next line of this kind goes into.
  function groupFor(parts) {
    if (parts.kind === "heading") {
      sink.openGroup(`h${parts.level}`);
      group = { kind: "heading", lines: 0, total: 0 };
      return;
    }
    if (group && group.kind === parts.kind) {
      if (group.lines < chunkLines) return;
      sink.openGroup(TAGS[parts.kind], { cont: true, start: group.total + 1 });
      group = { kind: parts.kind, lines: 0, total: group.total };
      return;
    }
    sink.openGroup(TAGS[parts.kind]);
    group = { kind: parts.kind, lines: 0, total: 0 };
  }

  // Opens a line in its group; the line's pieces follow.
  function openLine(parts) {
    groupFor(parts);
    if (parts.kind === "bullet" || parts.kind === "numbered") sink.openLine("li");
    else if (parts.kind === "plain" && group.lines > 0) sink.appendHtml("<br>");
  }

  function closeLine() {
    group.lines += 1;
    group.total += 1;
    sink.closeLine();
  }

  function finishLine(text, start, end) {
    if (line) {
      sink.appendHtml(renderInline(text.slice(line.cut, end)));
      line = null;
      closeLine();
      return;
    }
    if (start === end) {
      if (inBlock) closed = true;
      return;
    }
    ensureBlock();
    const str = text.slice(start, end);
    const parts = lineParts(str);
    openLine(parts);
    sink.appendHtml(renderInline(str.slice(parts.start)));
    closeLine();
  }

  // Freezes pieces of a long unfinished line.
  function cutLine(text, end) {
    if (end - line.cut <= segment) return;
    let cut = safeCut(text, line.cut, end);
    if (cut <= line.cut && end - line.cut > 4 * segment) {
      // No quiet place: the line is cut anyway, and its open mark shows as typed.
      cut = end - 1;
      const hi = text.charCodeAt(cut - 1);
      if (hi >= 0xd800 && hi <= 0xdbff) cut -= 1;
    }
    if (cut <= line.cut) return;
    sink.appendHtml(renderInline(text.slice(line.cut, cut)));
    line.cut = cut;
  }

  function renderTail(text, end, streaming) {
    const mark = (s) => renderInline(streaming ? closeOpenMarks(s) : s);
    if (line) {
      cutLine(text, end);
      sink.setTail(mark(text.slice(line.cut, end)), "line");
      return;
    }
    if (end <= pos) {
      sink.setTail("", "line");
      return;
    }
    ensureBlock();
    const str = text.slice(pos, end);
    if (str.length > segment && kindSettled(str)) {
      const parts = lineParts(str);
      openLine(parts);
      line = { cut: pos + parts.start };
      renderTail(text, end, streaming);
      return;
    }
    const parts = lineParts(str);
    const html = mark(str.slice(parts.start));
    if (parts.kind === "heading") sink.setTail(`<h${parts.level}>${html}</h${parts.level}>`, "block");
    else if (group && group.kind === parts.kind) {
      sink.setTail(parts.kind === "plain" ? `<br>${html}` : `<li>${html}</li>`, "group");
    } else {
      const tag = TAGS[parts.kind];
      sink.setTail(tag === "p" ? `<p>${html}</p>` : `<${tag}><li>${html}</li></${tag}>`, "block");
    }
  }

  return {
    // Renders text[0, end): what was rendered before stays, and only the rest is read.
    render(text, end, streaming) {
      sink.begin?.();
      let stop = end;
      // A carriage return at the end may be the first half of a line break.
      if (stop > pos && text.charCodeAt(stop - 1) === 13) stop -= 1;
      for (let i = Math.max(pos, scanned); i < stop; i++) {
        const c = text.charCodeAt(i);
        if (!isBreak(c)) continue;
        finishLine(text, pos, i);
        pos = c === 13 && text.charCodeAt(i + 1) === 10 ? i + 2 : i + 1;
        i = pos - 1;
      }
      scanned = Math.max(pos, stop);
      renderTail(text, stop, streaming);
    },
    get frozen() {
      return frozen;
    },
  };
}

// A sink that builds the markup as text: for the tests and the benchmark.
export function createHtmlSink() {
  const blocks = [];
  let block = null;
  let group = null;
  let li = null;
  let tail = { html: "", where: "line" };
  const activeBlock = () => {
    if (!block) {
      block = { groups: [] };
      blocks.push(block);
    }
    return block;
  };
  const groupHtml = (g) => {
    const cls = g.cont ? ` class="report-cont"` : "";
    const start = g.start > 1 ? ` start="${g.start}"` : "";
    const parts = g.parts.map((p) => (typeof p === "string" ? p : `<li>${p.parts.join("")}</li>`)).join("");
    return `<${g.tag}${cls}${start}>${parts}</${g.tag}>`;
  };
  return {
    freezeBlock() {
      block = null;
      group = null;
      li = null;
      tail = { html: "", where: "line" };
    },
    openGroup(tag, { cont = false, start = 1 } = {}) {
      // A continued element: the one before it loses its bottom margin.
      if (cont && group) group.cont = true;
      group = { tag, parts: [], start: tag === "ol" ? start : 1 };
      activeBlock().groups.push(group);
      li = null;
    },
    openLine() {
      li = { parts: [] };
      group.parts.push(li);
    },
    closeLine() {
      li = null;
    },
    appendHtml(html) {
      (li ?? group).parts.push(html);
    },
    setTail(html, where) {
      tail = { html, where };
      if (html) activeBlock();
    },
    // Blocks joined; the tail in its place in the last one.
    html() {
      return blocks
        .map((b) => {
          const last = b === block;
          return b.groups
            .map((g, i) => {
              if (!last || i < b.groups.length - 1 || tail.where === "block") return groupHtml(g);
              const copy = { ...g, parts: [...g.parts] };
              if (tail.where === "group") copy.parts.push(tail.html);
              else if (li) copy.parts[copy.parts.length - 1] = { parts: [...li.parts, tail.html] };
              else copy.parts.push(tail.html);
              return groupHtml(copy);
            })
            .join("") + (last && tail.where === "block" ? tail.html : "");
        })
        .join("\n");
    },
  };
}
