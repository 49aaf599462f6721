#pragma once
// The one HTTP client of a test process, as start-up builds one for the program.

#include "net/http_client.h"

namespace fennimar::test {

const HttpClient& shared_http();

}  // namespace fennimar::test
