#pragma once
// The shell's asset service: a page path in, an embedded file out.

#include <string_view>

namespace fennimar {

struct AssetAnswer {
    std::string_view path;  // the table entry that answers, e.g. "index.html"
    std::string_view bytes;
    std::string_view content_type;
};

// path: the URL path as requested (leading "/" optional, percent-encoded). Unknown paths are
// answered with the main page, never with an error.
AssetAnswer asset_lookup(std::string_view path);

std::string_view content_type_for(std::string_view path);

}  // namespace fennimar
