#pragma once
// A window is never mapped before its page has painted: until then its web view paints in an
// offscreen window, and the toplevel takes the page's background colour, so that the first
// frame the user sees is the page's, never the toolkit's grey.

#include <gtk/gtk.h>

typedef struct _WebKitWebView WebKitWebView;

namespace fennimar {

// Puts the view into a shown offscreen window of the given size, where it renders as if it
// were on screen. Answers that offscreen window.
GtkWidget* stage_offscreen(GtkWidget* view, int width, int height);

// Moves the view from its offscreen window into the toplevel and drops the offscreen window.
void unstage(GtkWidget* staging, GtkWindow* window, GtkWidget* view);

// Reads the page's background colour and gives it to the view and the toplevel, then calls
// done(data) (also when the page answers nothing usable).
void adopt_page_background(GtkWindow* window, WebKitWebView* view, void (*done)(void*), void* data);

// A transparent window that cannot be drawn transparent (WebKit draws without compositing, and
// its frames would pile up where the page moves; or no compositing manager blends it, and its
// transparent pixels would show black) is opaque instead: it takes the colour of its page's
// card, so whatever of its margin still shows blends into the card.
void adopt_card_background(GtkWindow* window, WebKitWebView* view);

}  // namespace fennimar
