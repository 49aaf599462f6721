#pragma once
// Test flavour only: lets a desktop test act inside the real pages. When FENNIMAR_PAGE_DRIVER
// names a Unix socket path, the host listens there on the main loop. Each request is one JSON
// line {"label": "main", "script": "..."}; the script runs in that window's web view as the
// body of an async function (it may `await`), and the answer is one JSON line
// {"ok": true, "value": ...} or {"ok": false, "error": "..."}.

#include <webkit2/webkit2.h>

#include <functional>
#include <string_view>

namespace fennimar {

// The web view of a window label, or null when there is none.
using PageViewLookup = std::function<WebKitWebView*(std::string_view label)>;

// Main thread; does nothing when the variable is unset. Listens until the process ends.
void page_driver_start(PageViewLookup views);

}  // namespace fennimar
