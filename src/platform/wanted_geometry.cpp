/*
 * Keeps the last requested geometry and decides, from map state and clock, whether each configure
 * event is ignored, answered or reported.
 */
#include "platform/wanted_geometry.h"

namespace fennimar {

void WantedGeometry::asked() {
    // While mapped, only the wish changes; the host applies the request itself.
    if (!mapped_) placing_ = true;
}

void WantedGeometry::want_position(Point p) {
    wish_.position = p;
    asked();
}

void WantedGeometry::want_size(PhysicalSize s) {
    wish_.size = s;
    asked();
}

void WantedGeometry::want(PhysicalSize s, Point p) {
    wish_ = GeometryWish{p, s};
    asked();
}

std::optional<GeometryWish> WantedGeometry::mapped(bool on, std::int64_t now_us) {
    mapped_ = on;
    if (!on) {
        if (wish_.position || wish_.size) placing_ = true;
        return std::nullopt;
    }
    if (!placing_) return std::nullopt;
    placing_ = false;
    // A map at 5,000,000 us settles until 6,000,000, that instant excluded.
    if (!user_resizable_) settle_until_ = now_us + kSettleUs;
    return wish_;
}

// A part never asked for matches anything, so a size-only wish accepts every position.
bool WantedGeometry::met_by(Point p, PhysicalSize s) const {
    if (wish_.position && (p.x != wish_.position->x || p.y != wish_.position->y)) return false;
    return !wish_.size || (s.width == wish_.size->width && s.height == wish_.size->height);
}

ConfigureVerdict WantedGeometry::configured(Point p, PhysicalSize s, std::int64_t now_us) const {
    if (placing_) return ConfigureVerdict::Ignore;
    if (now_us < settle_until_ && !met_by(p, s)) return ConfigureVerdict::Reapply;
    return ConfigureVerdict::Report;
}

}  // namespace fennimar
