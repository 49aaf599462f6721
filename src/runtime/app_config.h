#pragma once
// The compiled application configuration: identity, the window table and the capability.
// Constant data; nothing here is read from disk.

#include "runtime/shell.h"

namespace fennimar {

const AppConfig& app_config();

}  // namespace fennimar
