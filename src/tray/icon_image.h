#pragma once
// The program's icon as pixels: the notification-area icon and the windows use it.

#include <cstdint>
#include <vector>

namespace fennimar {

struct TrayIconImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, row by row, not premultiplied
};

// A 32 x 32 image: a target of rings on the accent colour, drawn at start-up rather than shipped
// as a file so that it can never go missing.
TrayIconImage app_icon_image();

}  // namespace fennimar
