// The overlay scrollbar: a thin thumb that shows while a box scrolls, in place of the native bar.

const LANE = 12;
const INSET = 3;
const EDGE = 2;
const MIN_THUMB = 28;
const FADE_MS = 850;

// A thin thumb over the box's right edge in place of its native scrollbar.
export function attachOverlayScrollbar(box) {
  if (!box || box.dataset.osb) return;
  box.dataset.osb = "1";
  box.classList.add("osb-scroll");
  const parent = box.parentElement;
  if (!parent) return;
  if (getComputedStyle(parent).position === "static") parent.classList.add("osb-host");
  const thumb = document.createElement("div");
  thumb.className = "osb-thumb";
  parent.appendChild(thumb);
  const isTextArea = box.tagName === "TEXTAREA";
  let dragging = false;
  let hovered = false;
  let hideTimer = 0;

  const geometry = () => {
    const S = box.scrollHeight;
    const C = box.clientHeight;
    const track = C - 2 * INSET;
    const len = Math.max(MIN_THUMB, (track * C) / S);
    return { S, C, track, len };
  };

  const layout = () => {
    const { S, C, track, len } = geometry();
    if (S <= C + 1) {
      thumb.style.display = "none";
      return false;
    }
    thumb.style.display = "";
    const off = ((track - len) * box.scrollTop) / (S - C);
    thumb.style.height = `${len}px`;
    thumb.style.top = `${box.offsetTop + INSET + off}px`;
    thumb.style.left = `${box.offsetLeft + box.clientWidth - LANE - EDGE}px`;
    return true;
  };

  const show = () => {
    if (!layout()) {
      thumb.classList.remove("osb--on");
      return;
    }
    thumb.classList.add("osb--on");
    if (isTextArea) return;
    clearTimeout(hideTimer);
    hideTimer = setTimeout(() => {
      if (!dragging && !hovered) thumb.classList.remove("osb--on");
    }, FADE_MS);
  };

  box.addEventListener("scroll", show, { passive: true });
  if (isTextArea) box.addEventListener("input", show);
  new ResizeObserver(() => {
    if (isTextArea || thumb.classList.contains("osb--on")) show();
  }).observe(box);
  thumb.addEventListener("pointerenter", () => {
    hovered = true;
    show();
  });
  thumb.addEventListener("pointerleave", () => {
    hovered = false;
    show();
  });
  thumb.addEventListener("wheel", (e) => (box.scrollTop += e.deltaY), { passive: true });
  thumb.addEventListener("pointerdown", (e) => {
    e.preventDefault();
    dragging = true;
    thumb.classList.add("osb--drag");
    thumb.setPointerCapture(e.pointerId);
    const grab = e.clientY - thumb.getBoundingClientRect().top;
    let y = e.clientY;
    let frame = 0;
    const step = () => {
      const { S, C, track, len } = geometry();
      const free = track - len;
      if (free > 0 && S > C) {
        const want = y - parent.getBoundingClientRect().top - (box.offsetTop + INSET) - grab;
        box.scrollTop = (Math.min(free, Math.max(0, want)) / free) * (S - C);
      }
      frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    const move = (ev) => (y = ev.clientY);
    const end = () => {
      cancelAnimationFrame(frame);
      dragging = false;
      thumb.classList.remove("osb--drag");
      thumb.removeEventListener("pointermove", move);
      thumb.removeEventListener("pointerup", end);
      thumb.removeEventListener("pointercancel", end);
      show();
    };
    thumb.addEventListener("pointermove", move);
    thumb.addEventListener("pointerup", end);
    thumb.addEventListener("pointercancel", end);
  });
}
