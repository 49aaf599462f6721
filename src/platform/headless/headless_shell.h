#pragma once
// The test host: the real pages, commands and events served on 127.0.0.1 for browser tests.
// Windows are records (visibility, size, position, flags) instead of real windows; a page
// opened at /<page>?label=<label>&token=<token> plays that window. The routes come in two
// parts, what pages use (page_routes.h) and what only tests use (test_controls.h), both behind
// one gate (gate.h). Never in the shipped program.

#include <memory>

#include "runtime/shell.h"

namespace fennimar {

struct HeadlessOptions {
    int port = 0;  // 0: any free port
};

std::unique_ptr<Shell> headless_shell_create(HeadlessOptions options);

}  // namespace fennimar
