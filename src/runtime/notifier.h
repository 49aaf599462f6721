#pragma once
// The desktop notification facility: a title and a body shown by the desktop's notification
// service. The platform layer provides it; tests put a recorder or a real service behind it.

#include <string>
#include <string_view>

#include "common/result.h"

namespace fennimar {

class Notifier {
  public:
    virtual ~Notifier() = default;
    // Shows one notification; the facility's error text when it could not. Any thread.
    virtual Result<void> show(std::string_view title, std::string_view body) = 0;
};

}  // namespace fennimar
