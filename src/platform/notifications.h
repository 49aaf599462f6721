#pragma once
// Desktop notifications through the freedesktop notification service of the session bus
// (libnotify), as both hosts show them.

#include <memory>
#include <string>

#include "runtime/notifier.h"

namespace fennimar {

// Notifications under the application name `app_name`. Nothing is contacted until the first
// show; a missing bus or service is that show's error.
std::unique_ptr<Notifier> desktop_notifier_create(std::string app_name);

}  // namespace fennimar
