#pragma once
// An HTTP client for one test, as start-up builds the program's one client: its own connection
// pool, closed when its last user goes, so that no idle connection outlives the test's server
// (which would wait for it to time out).

#include "net/http_client.h"

namespace fennimar::test {

HttpClient test_http();

}  // namespace fennimar::test
