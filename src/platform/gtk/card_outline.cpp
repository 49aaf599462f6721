/*
 * A script in the page measures the card and the popovers that reach past it and posts them as
 * text; the parser turns that text back into rectangles. Both sides rely on one format, five
 * integers split by spaces and rectangles split by semicolons, so a change to one needs the same
 * change to the other. The script posts only when the text differs from the last one, and an
 * undrawn card gives an empty text, which parses to an empty list.
 */
#include "platform/gtk/card_outline.h"

#include <charconv>

namespace fennimar {

// The card is the body's first element that is not the icon sprite. Popovers are the positioned
// opaque elements that reach beyond it. Measured once per frame at most after anything changes
// (a timer stands in for frames while the window is hidden), and on every frame while an
// animation runs, so a morphing card is followed as it moves.
const char kOutlineScript[] = R"JS((() => {
  let last = null, frame = 0, timer = 0;
  const opaque = (s) => s.backgroundColor.startsWith("rgb(") && s.visibility !== "hidden";
  const rect = (e, s) => {
    const r = e.getBoundingClientRect();
    if (r.width < 1 || r.height < 1) return null;
    const x = Math.floor(r.left), y = Math.floor(r.top);
    const radius = Math.round(parseFloat(s.borderTopLeftRadius) || 0);
    return { x, y, w: Math.ceil(r.right) - x, h: Math.ceil(r.bottom) - y, radius, r };
  };
  const measure = () => {
    const card = [...document.body.children].find((e) => !(e instanceof SVGElement));
    if (!card || card.childElementCount === 0) return "";
    const base = rect(card, getComputedStyle(card));
    if (!base) return "";
    const parts = [base];
    for (const e of document.body.querySelectorAll("*")) {
      if (e === card || e instanceof SVGElement) continue;
      const s = getComputedStyle(e);
      if ((s.position !== "absolute" && s.position !== "fixed") || !opaque(s)) continue;
      const p = rect(e, s);
      if (!p) continue;
      const inside = p.r.left >= base.r.left && p.r.top >= base.r.top &&
                     p.r.right <= base.r.right && p.r.bottom <= base.r.bottom;
      if (!inside) parts.push(p);
    }
    return parts.map((p) => `${p.x} ${p.y} ${p.w} ${p.h} ${p.radius}`).join(";");
  };
  const run = () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
    frame = timer = 0;
    const text = measure();
    if (text !== last) {
      last = text;
      window.webkit.messageHandlers.fmoutline.postMessage(text);
    }
    if (document.getAnimations && document.getAnimations().some((a) => a.playState === "running")) queue();
  };
  const queue = () => {
    if (frame || timer) return;
    frame = requestAnimationFrame(run);
    timer = setTimeout(run, 50);
  };
  const start = () => {
    new MutationObserver(queue).observe(document.body, { subtree: true, childList: true, attributes: true });
    const sizes = new ResizeObserver(queue);
    sizes.observe(document.body);
    for (const e of document.body.children) sizes.observe(e);
    for (const type of ["resize", "animationstart", "transitionrun", "animationend", "transitionend"])
      addEventListener(type, queue, true);
    queue();
  };
  if (document.body) start();
  else addEventListener("DOMContentLoaded", start, { once: true });
})();)JS";

namespace {

// Takes one integer off the front of text and leaves the rest, so successive calls walk through
// the fields. On failure out keeps its value, though leading spaces are already gone.
bool number(std::string_view& text, int& out) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    // A minus sign is accepted, as a popover may start left of or above the window; a number too
    // large for int is an error.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (error != std::errc{}) return false;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return true;
}

}  // namespace

std::vector<RoundedRect> card_outline_parse(std::string_view text) {
    std::vector<RoundedRect> out;
    while (!text.empty()) {
        // Without another semicolon cut is npos: part takes the whole rest and text becomes empty,
        // which ends the loop.
        const size_t cut = text.find(';');
        std::string_view part = text.substr(0, cut);
        text = cut == std::string_view::npos ? std::string_view{} : text.substr(cut + 1);
        RoundedRect r;
        // The first field that fails ends the chain. "0 0 300 200 12;5 5 0 40 0" gives one
        // rectangle: the second has width 0 and is dropped, as one with a sixth field would be.
        if (number(part, r.rect.x) && number(part, r.rect.y) && number(part, r.rect.width) &&
            number(part, r.rect.height) && number(part, r.radius) &&
            part.find_first_not_of(' ') == std::string_view::npos && r.rect.width > 0 &&
            r.rect.height > 0 && r.radius >= 0)
            out.push_back(r);
    }
    return out;
}

}  // namespace fennimar
