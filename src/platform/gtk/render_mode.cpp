/*
 * Reads WebKit's compositing decision from freshly made settings and adapts each view's settings
 * to it. Both public functions go through composites, so they agree on the answer.
 */
#include "platform/gtk/render_mode.h"

#include <webkit2/webkit2.h>

#include <cstring>

namespace fennimar {
namespace {

void disable_view_transitions(WebKitSettings* settings) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        const char* id = webkit_feature_get_identifier(feature);
        // Matching by identifier means a WebKit that lacks either feature is simply left alone.
        if (std::strcmp(id, "ViewTransitions") == 0 || std::strcmp(id, "CrossDocumentViewTransitions") == 0)
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
    webkit_feature_list_unref(features);
}

// New settings carry the policy WebKit settled on: never, when it cannot composite.
bool composites(WebKitSettings* fresh) {
    return webkit_settings_get_hardware_acceleration_policy(fresh) != WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
}

}  // namespace

bool renderer_composites() {
    WebKitSettings* settings = webkit_settings_new();
    const bool result = composites(settings);
    g_object_unref(settings);
    return result;
}

// The policy is read before anything else touches the settings; a policy set by the program would
// be mistaken for WebKit's own decision.
WebKitSettings* view_settings_new() {
    WebKitSettings* settings = webkit_settings_new();
    if (!composites(settings)) disable_view_transitions(settings);
    return settings;
}

}  // namespace fennimar
