/*
 * Answers a page request from the embedded table. The path loses one trailing slash, is decoded,
 * loses its leading slashes and is tried as a file, then as a folder with an index.html, and at
 * last gives way to the main page. The answer holds views of table entries and string literals,
 * not of the decoded local path.
 */
#include "platform/asset_lookup.h"

#include <algorithm>
#include <optional>
#include <string>

#include "platform/assets.h"

namespace fennimar {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        // "%2F" gives 2 * 16 + 15 = 47, a slash. An incomplete or non-hex escape such as "%zz"
        // stays as it stands, and decoded text is not decoded again.
        if (in[i] == '%' && i + 2 < in.size()) {
            int hi = hex_value(in[i + 1]);
            int lo = hex_value(in[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += in[i];
    }
    return out;
}

// The generated table is sorted by path.
std::optional<Asset> find(std::string_view path) {
    const auto& table = embedded_assets();
    auto it = std::ranges::lower_bound(table, path, {}, &Asset::path);
    if (it == table.end() || it->path != path) return std::nullopt;
    return *it;
}

AssetAnswer answer(const Asset& a) {
    return {a.path, a.bytes, content_type_for(a.path)};
}

}  // namespace

std::string_view content_type_for(std::string_view path) {
    // Case counts: "a.PNG" is sent as plain bytes, like a name without a dot.
    auto dot = path.rfind('.');
    std::string_view ext = dot == std::string_view::npos ? "" : path.substr(dot + 1);
    if (ext == "html") return "text/html; charset=utf-8";
    if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
    if (ext == "css") return "text/css; charset=utf-8";
    if (ext == "json") return "application/json";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "png") return "image/png";
    if (ext == "ico") return "image/x-icon";
    if (ext == "woff2") return "font/woff2";
    return "application/octet-stream";
}

AssetAnswer asset_lookup(std::string_view raw) {
    if (raw.ends_with('/')) raw.remove_suffix(1);
    std::string path = percent_decode(raw);
    while (path.starts_with('/')) path.erase(0, 1);
    if (path.empty()) path = "index.html";
    if (auto a = find(path)) return answer(*a);
    if (auto a = find(path + "/index.html")) return answer(*a);
    if (auto a = find("index.html")) return answer(*a);
    // Reached only when the table has no main page: an empty body with the HTML type.
    return {"index.html", {}, content_type_for("index.html")};
}

}  // namespace fennimar
