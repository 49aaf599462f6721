#pragma once
// The frame of an undecorated window that the user may resize: edges and corners that hand a
// press to the window manager's resize, the cursor that shows them, and GTK's client-side
// shadow where the window table asks for one and a compositor can draw it.

#include <gtk/gtk.h>

#include "runtime/shell.h"

namespace fennimar {

// Before the window is realised: the shadow (an empty client-side title bar) when the table
// asks for one and the screen is composited; nothing for windows with a native frame.
void frame_prepare(GtkWindow* window, const WindowSpec& spec);

// Connects the resize edges to the view that fills a resizable undecorated window.
void frame_attach_edges(GtkWindow* window, GtkWidget* view, const WindowSpec& spec);

}  // namespace fennimar
