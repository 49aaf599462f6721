#pragma once
// The desktop host: GTK 3 windows with WebKitGTK views, pages from the embedded asset table.

#include <memory>

#include "runtime/shell.h"

namespace fennimar {

// Cheap: GTK starts only in run(), after start-up has opened the database.
std::unique_ptr<Shell> gtk_shell_create();

}  // namespace fennimar
