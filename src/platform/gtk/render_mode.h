#pragma once
// What a web view may ask of WebKit's renderer. WebKit falls back to drawing without
// compositing when it cannot use the GPU's buffers (no DMA-BUF support, or the
// WEBKIT_DISABLE_DMABUF_RENDERER / WEBKIT_DISABLE_COMPOSITING_MODE work-arounds); then a page
// must not start what only the compositor can draw.

typedef struct _WebKitWebView WebKitWebView;

namespace fennimar {

// True when WebKit composites this view's page (it reports its policy as never otherwise).
// Read before the program sets a policy of its own.
bool renderer_composites(WebKitWebView* view);

// Where WebKit draws without compositing, a view transition crashes the toolkit side (it
// enters compositing that the view has no buffers for): the page then goes without them, and
// its views change without the animation.
void fit_page_to_renderer(WebKitWebView* view);

}  // namespace fennimar
