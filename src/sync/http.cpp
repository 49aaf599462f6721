/*
 * Runs one blocking HTTP request on a fresh curl handle and turns the result into a status and
 * body, or into curl's error text. The client's settings go onto the handle first, then the
 * options of this request. During the transfer curl calls back into on_body, which fills the
 * answer, and on_progress, which polls the stop token.
 */
#include "sync/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace fennimar {
namespace {

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Curl may deliver a body in several pieces, so each is appended. Returning any other count than
// the one received would make curl abort the transfer.
size_t on_body(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

// A nonzero return ends the transfer with CURLE_ABORTED_BY_CALLBACK.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<std::stop_token*>(user)->stop_requested() ? 1 : 0;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), s.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

}  // namespace

bool http_url_allowed(std::string_view url) {
    return starts_with_nocase(url, "http://") || starts_with_nocase(url, "https://");
}

std::string http_status_text(long status) {
    static constexpr struct {
        long code;
        const char* phrase;
    } kPhrases[] = {
        {400, "Bad Request"},           {401, "Unauthorized"},
        {403, "Forbidden"},             {404, "Not Found"},
        {405, "Method Not Allowed"},    {408, "Request Timeout"},
        {409, "Conflict"},              {413, "Payload Too Large"},
        {429, "Too Many Requests"},     {500, "Internal Server Error"},
        {501, "Not Implemented"},       {502, "Bad Gateway"},
        {503, "Service Unavailable"},   {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"}, {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},  {508, "Loop Detected"},
        {510, "Not Extended"},          {511, "Network Authentication Required"},
    };
    for (const auto& p : kPhrases)
        if (p.code == status) return std::to_string(status) + " " + p.phrase;
    // The table holds error codes only, so even 200 ends here, as "200 <unknown status code>".
    return std::to_string(status) + " <unknown status code>";
}

Result<HttpAnswer> http_exchange(const HttpClient& client, std::string_view method,
                                 const std::string& url, const std::optional<std::string>& token,
                                 const std::optional<std::string>& json_body,
                                 std::stop_token stop) {
    if (!http_url_allowed(url)) return fail("不支持的地址(仅限 http 与 https): " + url);
    // A stopped task sends nothing more; the same failure as a transfer stopped midway.
    if (stop.stop_requested())
        return fail(std::string(curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK)));
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return fail(std::string("curl_easy_init failed"));
    CURL* c = easy.get();
    client.apply(c);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    std::unique_ptr<curl_slist, ListDeleter> headers;
    auto add_header = [&](const std::string& h) {
        // Appending returns the list's head, usually the pointer already held; without release(),
        // reset() would free the list it has just stored.
        headers.reset(curl_slist_append(headers.release(), h.c_str()));
    };
    add_header("Accept: application/json");
    if (token) add_header("Authorization: Bearer " + *token);
    if (method == "POST") {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        const std::string& body = json_body ? *json_body : std::string();
        // The size has to be set before the copy below, because curl then copies that many bytes
        // instead of stopping at the first NUL.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, body.c_str());
        if (json_body) add_header("Content-Type: application/json");
    } else {
        // Every method other than "POST" is sent as GET, and its json_body is ignored.
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    HttpAnswer answer;
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer.body);
    // Curl skips the progress callback unless NOPROGRESS is 0, and a stop would then go unnoticed
    // mid-transfer.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &stop);
    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) return fail(std::string(curl_easy_strerror(rc)));
    // The status is passed on unjudged; telling 200 from 404 is left to the caller.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
    return answer;
}

}  // namespace fennimar
