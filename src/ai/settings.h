#pragma once
// The AI assistance's keys in app_config.

#include <string_view>

namespace fennimar::config_key {

// The weekly report's free-text style wish, stored trimmed.
inline constexpr std::string_view kReportStyle = "report_style";

}  // namespace fennimar::config_key
