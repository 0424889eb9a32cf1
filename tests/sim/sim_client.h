/*
 * Sends HTTP requests to the simulator through one libcurl easy handle, whose in-memory cookie jar
 * carries the session from call to call. get, post and upload each call prepare to set the URL,
 * the redirect policy and a fresh header list. The private perform then gathers the transfer code,
 * the status, the body and the final response's header lines into an HttpResult, and frees the
 * header list. logIn must run before the token helpers (perform with an action, read and
 * uploadTo), because it stores the X-TOKEN cookie value that they send as a header.
 */
#pragma once
// A libcurl client for the simulator's self-tests: one handle with its own cookie jar, like one client session.

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvx::test {

// Form-encoded body that logIn posts to the login endpoint.
inline constexpr const char* kLoginForm = "j_username=admin&j_password=Konnektor-Demo-1";

// code is libcurl's transfer result. status is 0 when no response was read. headerLines holds the
// raw lines of the last response, each still ending in CR LF.
struct HttpResult {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    std::vector<std::string> headerLines;

    // Values of every header with this name, in order.
    std::vector<std::string> headers(const std::string& name) const {
        std::vector<std::string> values;
        for (const auto& line : headerLines) {
            // Status lines and the blank closing line have no colon, so they are skipped. The name
            // is matched without regard to case.
            const auto colon = line.find(':');
            if (colon == std::string::npos || !strcaseEqual(line.substr(0, colon), name)) continue;
            auto value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            // Example: "Set-Cookie:  X-TOKEN=abc; Path=/\r\n" yields "X-TOKEN=abc; Path=/". A
            // value made only of CR LF becomes empty, because npos + 1 is 0.
            value.erase(value.find_last_not_of("\r\n") + 1);
            values.push_back(value);
        }
        return values;
    }

    // Casting to unsigned char keeps tolower defined for bytes above 127. Strings of different
    // lengths fail before std::equal reads past the end of b.
    static bool strcaseEqual(const std::string& a, const std::string& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
               });
    }
};

// data is passed with its length, so it may contain NUL bytes. Setting filename turns the part
// into a file part.
struct MimePart {
    std::string name;
    std::string data;
    std::string filename{};     // empty: a plain form field
    std::string contentType{};  // empty: none sent
};

class Client {
public:
    // The proxy is bypassed for every host, and certificate checks stay off until verifyPeer is
    // called. An empty COOKIEFILE turns on the cookie engine without reading a file, so cookies
    // set at login are sent on later requests. The 90-second limit covers each whole transfer.
    explicit Client(std::string baseUrl) : base_(std::move(baseUrl)), h_(curl_easy_init()) {
        curl_easy_setopt(h_, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(h_, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(h_, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(h_, CURLOPT_COOKIEFILE, "");  // cookies live in the handle, as in the client
        curl_easy_setopt(h_, CURLOPT_TIMEOUT, 90L);
    }
    // Frees the handle and any header list left by a prepare whose transfer never ran.
    ~Client() {
        curl_easy_cleanup(h_);
        curl_slist_free_all(headers_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    HttpResult get(const std::string& path, const std::vector<std::string>& headers = {}) {
        prepare(path, headers);
        // HTTPGET switches the method back after an earlier post or upload on the same handle.
        curl_easy_setopt(h_, CURLOPT_HTTPGET, 1L);
        return perform();
    }

    // headers is taken by value so that the Content-Type line can be appended without touching the
    // caller's list.
    HttpResult post(const std::string& path, const std::string& body, const std::string& contentType,
                    std::vector<std::string> headers = {}) {
        headers.push_back("Content-Type: " + contentType);
        prepare(path, headers);
        // The size must be set before COPYPOSTFIELDS so that libcurl copies exactly this many
        // bytes. An empty body goes out with length 0.
        curl_easy_setopt(h_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(h_, CURLOPT_COPYPOSTFIELDS, body.c_str());
        return perform();
    }

    HttpResult upload(const std::string& path, const std::vector<MimePart>& parts, const std::vector<std::string>& headers = {}) {
        prepare(path, headers);
        curl_mime* mime = curl_mime_init(h_);
        for (const auto& p : parts) {
            curl_mimepart* part = curl_mime_addpart(mime);
            curl_mime_name(part, p.name.c_str());
            curl_mime_data(part, p.data.data(), p.data.size());
            if (!p.filename.empty()) curl_mime_filename(part, p.filename.c_str());
            if (!p.contentType.empty()) curl_mime_type(part, p.contentType.c_str());
        }
        // The mime structure lives for this request only.
        curl_easy_setopt(h_, CURLOPT_MIMEPOST, mime);
        HttpResult r = perform();
        // MIMEPOST is unset before curl_mime_free so that the handle never points at freed parts.
        curl_easy_setopt(h_, CURLOPT_MIMEPOST, nullptr);
        curl_mime_free(mime);
        return r;
    }

    // Applies from the next prepare on and stays on for the life of the client.
    void followRedirects() { follow_ = true; }

    // Checks the server's certificate like a real client: against the system's store, or only against `caFile`.
    void verifyPeer(const std::string& caFile = "") {
        curl_easy_setopt(h_, CURLOPT_SSL_VERIFYPEER, 1L);
        // Level 2 also checks the host name against the certificate. Without caFile, libcurl's
        // default CA store stays in use.
        curl_easy_setopt(h_, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!caFile.empty()) curl_easy_setopt(h_, CURLOPT_CAINFO, caFile.c_str());
    }

    // Form login and token request, as the client does them.
    void logIn() {
        const auto login = post("/j_security_check", kLoginForm, "application/x-www-form-urlencoded");
        // An ASSERT inside a void helper returns only from logIn and leaves token_ empty; the
        // failure is still recorded in the test.
        ASSERT_EQ(login.status, 200);
        // This request is accepted on the session cookie that the login put in the handle's jar.
        const auto token = post("/administration/json-retrieve/infoservice", "", "application/json");
        ASSERT_EQ(token.status, 200);
        constexpr std::string_view kTokenCookie = "X-TOKEN=";
        // The token is the cookie value up to the first ';'. Example: "X-TOKEN=abc; Path=/" gives
        // "abc". Without a ';', npos makes substr take the rest. A later X-TOKEN cookie replaces
        // an earlier one.
        for (const auto& cookie : token.headers("Set-Cookie")) {
            if (cookie.starts_with(kTokenCookie))
                token_ = cookie.substr(kTokenCookie.size(), cookie.find(';') - kTokenCookie.size());
        }
    }

    // A logged-in request under /administration/, JSON body as the client sends it.
    HttpResult perform(const std::string& action, const std::string& body) {
        // Without a prior logIn, the header carries an empty token.
        return post("/administration/perform/" + action, body, "application/json", {"X-TOKEN: " + token_});
    }
    HttpResult read(const std::string& familyAndEntity) {
        return get("/administration/" + familyAndEntity, {"X-TOKEN: " + token_});
    }
    HttpResult uploadTo(const std::string& entity, const std::vector<MimePart>& parts) {
        return upload("/administration/upload/" + entity, parts, {"X-TOKEN: " + token_});
    }

private:
    // The previous request's list is freed and HTTPHEADER is set every time, so a request with no
    // headers sends none of the last request's headers.
    void prepare(const std::string& path, const std::vector<std::string>& headers) {
        const std::string url = base_ + path;
        curl_easy_setopt(h_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h_, CURLOPT_FOLLOWLOCATION, follow_ ? 1L : 0L);
        curl_slist_free_all(headers_);
        headers_ = nullptr;
        for (const auto& hdr : headers) headers_ = curl_slist_append(headers_, hdr.c_str());
        curl_easy_setopt(h_, CURLOPT_HTTPHEADER, headers_);
    }

    // The lambdas are turned into plain function pointers with unary plus, as libcurl's C
    // interface requires. Returning s*n reports every byte as taken; any other value aborts the
    // transfer. WRITEDATA and HEADERDATA point into the local r, which is used only during
    // curl_easy_perform.
    HttpResult perform() {
        HttpResult r;
        curl_easy_setopt(
            h_, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* out) {
                static_cast<std::string*>(out)->append(d, s * n);
                return s * n;
            });
        curl_easy_setopt(h_, CURLOPT_WRITEDATA, &r.body);
        curl_easy_setopt(
            h_, CURLOPT_HEADERFUNCTION, +[](char* d, size_t s, size_t n, void* out) {
                auto* lines = static_cast<std::vector<std::string>*>(out);
                // After a followed redirect, each response begins with its own status line.
                const std::string line(d, s * n);
                if (line.rfind("HTTP/", 0) == 0) lines->clear();  // only the final response's headers count
                lines->push_back(line);
                return s * n;
            });
        curl_easy_setopt(h_, CURLOPT_HEADERDATA, &r.headerLines);
        r.code = curl_easy_perform(h_);
        // This stays 0 when no response arrived, for example when the connection fails.
        curl_easy_getinfo(h_, CURLINFO_RESPONSE_CODE, &r.status);
        curl_slist_free_all(headers_);
        headers_ = nullptr;
        return r;
    }

    std::string base_;
    CURL* h_;
    // Owned header list of the request in flight; it is null between requests.
    curl_slist* headers_ = nullptr;
    bool follow_ = false;
    // Empty until logIn finds an X-TOKEN cookie.
    std::string token_;
};

}  // namespace qvx::test
