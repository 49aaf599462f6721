#pragma once

#include <string>
#include <vector>

#include "common/result.h"

namespace fennimar {

// This process's command line, program path first, as the kernel recorded it at exec: nothing
// the toolkit strips from argv later changes it. Empty when it cannot be read.
std::vector<std::string> process_args();

// The running executable's absolute path.
Result<std::string> executable_path();

}  // namespace fennimar
