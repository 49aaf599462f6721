/*
 * Builds one HTTP client on first use and hands every caller the same object.
 */
#include "support/shared_http.h"

#include <chrono>

#include "common/result.h"

namespace fennimar::test {

const HttpClient& shared_http() {
    static const HttpClient client = FM_MUST(HttpClient::create(std::chrono::seconds(10)));
    return client;
}

}  // namespace fennimar::test
