/*
 * Checks how request paths map to the embedded page files, and that the mapping covers what the
 * pages refer to. Two tests feed fixed paths to asset_lookup and compare the served path or the
 * content type. The last one reads the embedded HTML and script text, pulls out the quoted
 * references and looks them up, so a file missing from the table shows as a mismatched path.
 */
#include "platform/asset_lookup.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/assets.h"
#include "support/source_scan.h"

namespace fennimar {
namespace {

TEST(AssetLookup, PathsResolveInTheirOrder) {
    struct Case {
        const char* request;
        const char* served;
    };
    const Case cases[] = {
        {"", "index.html"},
        {"/", "index.html"},
        {"/index.html", "index.html"},
        {"/pin.html", "pin.html"},
        {"/pin.html/", "pin.html"},               // one trailing slash is dropped
        {"/tray%2Dmenu.html", "tray-menu.html"},  // percent-decoded
        {"/shared/bridge.js", "shared/bridge.js"},
        {"/nothing/here", "index.html"},  // unknown: the main page, never an error
        {"/shared/", "index.html"},
        {"/%zz", "index.html"},
    };
    for (const auto& c : cases) {
        AssetAnswer a = asset_lookup(c.request);
        EXPECT_EQ(a.path, c.served) << c.request;
        EXPECT_FALSE(a.bytes.empty()) << c.request;
    }
}

TEST(AssetLookup, ContentTypeFollowsTheExtension) {
    EXPECT_EQ(asset_lookup("/").content_type, "text/html; charset=utf-8");
    EXPECT_EQ(asset_lookup("/shared/bridge.js").content_type, "text/javascript; charset=utf-8");
    EXPECT_EQ(asset_lookup("/shared/theme.css").content_type, "text/css; charset=utf-8");
}

// What the pages load is served by its own table entry, never by the main-page fallback; page
// scripts import only their own folder and shared/, and shared/ only itself.
TEST(AssetLookup, EveryFileThePagesLoadIsEmbedded) {
    // Counts the references checked in HTML and scripts alike. Without the final check on it, a
    // scan that matched nothing would pass.
    int refs = 0;
    for (const Asset& a : embedded_assets()) {
        const std::string path(a.path);
        if (path.ends_with(".html")) {
            for (const char* attr : {"src", "href"}) {
                for (std::string ref : test::quoted_after(a.bytes, attr, "=")) {
                    if (!ref.starts_with('/')) continue;  // in-page links such as href="#i-x"
                    ++refs;
                    // An unknown path is answered with index.html, so only comparing the served
                    // path exposes a missing file.
                    EXPECT_EQ(asset_lookup(ref).path, ref.substr(1)) << path << " loads " << ref;
                }
            }
        }
        if (!path.ends_with(".js")) continue;
        const std::filesystem::path dir = std::filesystem::path(path).parent_path();
        // For "shared/bridge.js" this is "shared". A path without a slash gives the whole file
        // name, because find returns npos.
        const std::string folder = path.substr(0, path.find('/'));
        for (const char* keyword : {"from", "import"}) {
            for (const std::string& spec : test::quoted_after(a.bytes, keyword)) {
                if (!spec.starts_with("./") && !spec.starts_with("../")) continue;
                ++refs;
                // Import specifiers are relative to the importing script: "../shared/bridge.js" in
                // folder "pin" becomes "shared/bridge.js".
                const std::string target = (dir / spec).lexically_normal().generic_string();
                EXPECT_EQ(asset_lookup(target).path, target) << path << " imports " << spec;
                const std::string target_folder = target.substr(0, target.find('/'));
                EXPECT_TRUE(target_folder == folder || target_folder == "shared")
                    << path << " imports from another page's folder: " << target;
            }
        }
    }
    EXPECT_GT(refs, 0);
}

}  // namespace
}  // namespace fennimar
