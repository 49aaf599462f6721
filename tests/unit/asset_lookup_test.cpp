#include "platform/asset_lookup.h"

#include <gtest/gtest.h>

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
        {"/assets/theme.js", "assets/theme.js"},
        {"/nothing/here", "index.html"},  // unknown: the main page, never an error
        {"/assets/", "index.html"},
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
    EXPECT_EQ(asset_lookup("/assets/theme.js").content_type, "text/javascript; charset=utf-8");
    EXPECT_EQ(asset_lookup("/assets/theme.css").content_type, "text/css; charset=utf-8");
}

}  // namespace
}  // namespace fennimar
