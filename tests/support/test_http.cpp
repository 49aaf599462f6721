/*
 * Creates a new client per call, with a ten-second duration setting.
 */
#include "support/test_http.h"

#include <chrono>

#include "common/result.h"

namespace fennimar::test {

HttpClient test_http() {
    return FM_MUST(HttpClient::create(std::chrono::seconds(10)));
}

}  // namespace fennimar::test
