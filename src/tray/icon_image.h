#pragma once
// The program's icon as pixels: the notification-area icon and the windows use it.

#include "runtime/tray_types.h"

namespace fennimar {

// A 32 x 32 image: a target of rings on the accent colour, drawn at start-up rather than shipped
// as a file so that it can never go missing.
TrayIconImage app_icon_image();

}  // namespace fennimar
