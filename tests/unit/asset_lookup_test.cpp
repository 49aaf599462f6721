#include "platform/asset_lookup.h"

#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "platform/assets.h"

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
    static const std::regex html_ref(R"re((?:src|href)="(/[^"#?]+)")re");
    static const std::regex js_import(R"re((?:import|from)\s*["'](\.{1,2}/[^"']+)["'])re");
    int refs = 0;
    for (const Asset& a : embedded_assets()) {
        const std::string text(a.bytes);
        const std::string path(a.path);
        if (path.ends_with(".html")) {
            for (auto it = std::sregex_iterator(text.begin(), text.end(), html_ref);
                 it != std::sregex_iterator(); ++it, ++refs) {
                const std::string ref = (*it)[1];
                EXPECT_EQ(asset_lookup(ref).path, ref.substr(1)) << path << " loads " << ref;
            }
        }
        if (!path.ends_with(".js")) continue;
        const std::filesystem::path dir = std::filesystem::path(path).parent_path();
        const std::string folder = path.substr(0, path.find('/'));
        for (auto it = std::sregex_iterator(text.begin(), text.end(), js_import);
             it != std::sregex_iterator(); ++it, ++refs) {
            const std::string target = (dir / std::string((*it)[1])).lexically_normal().generic_string();
            EXPECT_EQ(asset_lookup(target).path, target) << path << " imports " << (*it)[1];
            const std::string target_folder = target.substr(0, target.find('/'));
            EXPECT_TRUE(target_folder == folder || target_folder == "shared")
                << path << " imports from another page's folder: " << target;
        }
    }
    EXPECT_GT(refs, 0);
}

}  // namespace
}  // namespace fennimar
