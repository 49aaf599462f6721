/*
 * Draws the icon by computation: for each pixel, signed distances to a rounded tile, a ring and a
 * disc are turned into coverages, the two white shapes are blended over one flat colour, and the
 * tile's coverage becomes the alpha. Nothing is kept between calls.
 */
#include "tray/icon_image.h"

#include <algorithm>
#include <cmath>

namespace fennimar {
namespace {

// Coverage of a pixel by a shape given its signed distance (negative inside), one pixel of
// anti-aliasing.
double cover(double distance) {
    return std::clamp(0.5 - distance, 0.0, 1.0);
}

double rounded_square(double px, double py, double half, double radius) {
    double qx = std::abs(px) - (half - radius);
    double qy = std::abs(py) - (half - radius);
    double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    // The corner part and the inside part are never both non-zero. With half 15.5 and radius 7,
    // the point (15.5, 0) gives 7 + 0 - 7 = 0, which is on the edge.
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

}  // namespace

TrayIconImage app_icon_image() {
    constexpr int kSize = 32;
    TrayIconImage img{kSize, kSize, std::vector<std::uint8_t>(kSize * kSize * 4)};
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            // Samples the pixel's centre: columns 0 and 31 give -15.5 and 15.5, symmetric about
            // the middle.
            double px = x + 0.5 - kSize / 2.0;
            double py = y + 0.5 - kSize / 2.0;
            double r = std::hypot(px, py);
            double tile = cover(rounded_square(px, py, 15.5, 7));
            // White ring and bull's-eye on the accent tile.
            double ring = cover(std::abs(r - 8.5) - 1.6);
            double eye = cover(r - 3.2);
            double white = std::max(ring, eye);
            std::uint8_t* p = &img.rgba[(y * kSize + x) * 4];
            p[0] = static_cast<std::uint8_t>(std::lround(0x6C + (255 - 0x6C) * white));
            p[1] = static_cast<std::uint8_t>(std::lround(0x5C + (255 - 0x5C) * white));
            p[2] = static_cast<std::uint8_t>(std::lround(0xE7 + (255 - 0xE7) * white));
            p[3] = static_cast<std::uint8_t>(std::lround(255 * tile));
        }
    }
    return img;
}

}  // namespace fennimar
