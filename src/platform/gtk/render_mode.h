#pragma once
// How a web view asks WebKit to draw. WebKit falls back to drawing without compositing when it
// cannot use the GPU's buffers (no DMA-BUF support, or the WEBKIT_DISABLE_DMABUF_RENDERER /
// WEBKIT_DISABLE_COMPOSITING_MODE work-arounds); then a page must not start what only the
// compositor can draw: in WebKitGTK 2.50 a view transition crashes the toolkit side, which
// enters compositing that the view has no buffers for.

typedef struct _WebKitSettings WebKitSettings;

namespace fennimar {

// Whether WebKit composites pages on this machine (it settles that once, for every view).
bool renderer_composites();

// New settings for one view (the caller owns them). Where WebKit cannot composite, the page
// goes without view transitions and changes its views without the animation.
WebKitSettings* view_settings_new();

}  // namespace fennimar
