#include "platform/gtk/render_mode.h"

#include <webkit2/webkit2.h>

#include <cstring>

namespace fennimar {

bool renderer_composites(WebKitWebView* view) {
    return webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(view)) !=
           WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
}

void fit_page_to_renderer(WebKitWebView* view) {
    if (renderer_composites(view)) return;
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        const char* id = webkit_feature_get_identifier(feature);
        if (std::strcmp(id, "ViewTransitions") == 0 || std::strcmp(id, "CrossDocumentViewTransitions") == 0)
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
    webkit_feature_list_unref(features);
}

}  // namespace fennimar
