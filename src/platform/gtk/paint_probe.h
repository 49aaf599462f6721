#pragma once
// The first paint of a view: once it has loaded its page and painted two frames. The desktop
// host loads its hidden pages only then, so they do not hold back the main page in the shared
// web process. When FENNIMAR_REPORT_PAINT is set, the line "painted" also goes to stdout for
// the start-up benchmark, whose bare comparison window uses the same probe.

typedef struct _WebKitWebView WebKitWebView;

namespace fennimar {

// Calls done(data) once, after the view's first page has painted (or failed to load).
void when_first_painted(WebKitWebView* view, void (*done)(void*), void* data);

}  // namespace fennimar
