#pragma once
// The page files embedded in the executable at build time.

#include <string_view>
#include <vector>

namespace fennimar {

struct Asset {
    std::string_view path;   // relative to ui/, forward slashes, e.g. "index.html"
    std::string_view bytes;
};

const std::vector<Asset>& embedded_assets();

}  // namespace fennimar
