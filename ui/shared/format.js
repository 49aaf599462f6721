// Markup helpers of every page.

const ESCAPES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

// Every text from the user or the native side goes through this before it enters markup.
export function escapeHtml(text) {
  return String(text ?? "").replace(/[&<>"']/g, (c) => ESCAPES[c]);
}

export function iconSvg(id, cls = "icon icon--sm") {
  return `<svg class="${cls}" aria-hidden="true"><use href="#${id}"></use></svg>`;
}
