#include "net/http_session.h"

#include <curl/curl.h>

#include <mutex>

#include "net/proxy_choice.h"
#include "net/wire_recording.h"
#include "platform/interrupt.h"
#include "platform/progress.h"
#include "platform/settings.h"
#include "platform/system_proxy.h"
#include "platform/system_trust.h"

#ifdef _WIN32
#include <openssl/ssl.h>
#include <openssl/x509.h>
#endif

namespace qvx {
namespace {

void globalInitOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct HeaderCollector {
    const std::atomic<bool>* abandoned = nullptr;
    HeaderList headers;
    bool requestStarted = false;  // a connection stood and the request began to go out on it
    bool answerBegan = false;     // a status line came back
};

// Called once the connection stands, just before the request goes out on it: the last moment to
// keep a given-up request from leaving.
int onRequestReady(void* user, char*, char*, int, int) {
    auto* collector = static_cast<HeaderCollector*>(user);
    if (collector->abandoned && collector->abandoned->load()) return CURL_PREREQFUNC_ABORT;
    collector->requestStarted = true;
    return CURL_PREREQFUNC_OK;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* collector = static_cast<HeaderCollector*>(user);
    const size_t n = size * count;
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        collector->answerBegan = true;
        collector->headers.clear();  // a new answer (after a redirect or 100 Continue) begins
    } else if (const auto colon = line.find(':'); colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        const auto first = value.find_first_not_of(" \t");
        value = first == std::string::npos ? std::string() : value.substr(first);
        collector->headers.emplace_back(line.substr(0, colon), value);
    }
    return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// What the library's progress calls reach: the indicator to tick, and whether the transfer was given up.
struct ProgressWatch {
    WaitIndicator* indicator = nullptr;
    const std::atomic<bool>* abandoned = nullptr;
};

int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    const auto* watch = static_cast<const ProgressWatch*>(user);
    if (interruptRequested() || (watch->abandoned && watch->abandoned->load())) return 1;
    if (watch->indicator) {
        const curl_off_t moved = downloaded > 0 ? downloaded : uploaded;
        watch->indicator->tick(moved > 0 ? readableBytes(moved) : std::string());
    }
    return 0;
}

// The proxy for `url` from the system's settings ("" for direct), or nothing when the environment
// names one for it: libcurl reads those variables, and NO_PROXY, itself, so they keep precedence.
std::optional<std::string> systemProxyFor(const std::string& url) {
    for (const auto& name : proxyVariablesFor(url)) {
        const auto value = settings::environment(name.c_str());
        if (value && !value->empty()) return std::nullopt;
    }
    const auto system = systemProxySettings(url);
    if (!system) return std::nullopt;
    return chooseProxy(*system, url);
}

class HeaderSList {
public:
    HeaderSList(const HeaderList& headers, const std::vector<std::string>& suppressed) {
        for (const auto& [name, value] : headers) {
            // "Name;" is how the library is told to send a header with an empty value.
            std::string line = name;
            line += value.empty() ? ";" : ": ";
            line += value;
            list_ = curl_slist_append(list_, line.c_str());
        }
        for (const auto& name : suppressed) list_ = curl_slist_append(list_, (name + ":").c_str());
    }
    ~HeaderSList() { curl_slist_free_all(list_); }
    HeaderSList(const HeaderSList&) = delete;
    HeaderSList& operator=(const HeaderSList&) = delete;
    curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

// Whether a failed request counts as one its peer left unanswered, a time-out of the transport:
// - the library's own time limit;
// - a request that went out on a standing connection, saw no answer begin, and then lost the
//   connection: the peer stopped acknowledging (the keep-alive probes went unanswered, or sent data
//   was never acknowledged), or, as the library does when a kept-alive connection dies under a
//   request before any answer, a second try on a fresh connection could not connect any more.
//   The system's error number would tell a vanished peer from one that reset the connection, but
//   the library overwrites it while it closes the dead TLS connection (a send that fails); and a
//   peer that takes a request and drops the connection without a word has not answered either.
bool leftUnanswered(CURLcode rc, const HeaderCollector& exchange) {
    if (rc == CURLE_OPERATION_TIMEDOUT) return true;
    const bool lostTheConnection =
        rc == CURLE_RECV_ERROR || rc == CURLE_SEND_ERROR || rc == CURLE_COULDNT_CONNECT || rc == CURLE_GOT_NOTHING;
    return lostTheConnection && exchange.requestStarted && !exchange.answerBegan;
}

#ifdef _WIN32
constexpr bool kSystemBuildsChains = true;

std::string derOf(X509* certificate) {
    unsigned char* der = nullptr;
    const int size = i2d_X509(certificate, &der);
    if (size <= 0) return {};
    std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(size));
    OPENSSL_free(der);
    return bytes;
}

// Takes OpenSSL's place in judging the server's chain: OpenSSL knows only the certificates it is
// given, and a copy of the "ROOT" store misses what Windows itself would trust (roots it fetches
// when first needed, a proxy's issuer deployed as an intermediate). libcurl checks the host name
// afterwards, as it always does.
int verifyWithTheSystem(X509_STORE_CTX* context, void*) {
    X509* server = X509_STORE_CTX_get0_cert(context);
    std::vector<std::string> chain{derOf(server)};
    if (STACK_OF(X509)* sent = X509_STORE_CTX_get0_untrusted(context))
        for (int i = 0; i < sk_X509_num(sent); ++i)
            if (X509* certificate = sk_X509_value(sent, i); X509_cmp(certificate, server) != 0)
                chain.push_back(derOf(certificate));
    const bool trusted = !chain.front().empty() && systemTrustsServerChain(chain);
    X509_STORE_CTX_set_error(context, trusted ? X509_V_OK : X509_V_ERR_CERT_UNTRUSTED);
    return trusted ? 1 : 0;
}

CURLcode useTheSystemsChainBuilding(CURL*, void* sslContext, void*) {
    SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(sslContext), verifyWithTheSystem, nullptr);
    return CURLE_OK;
}
#else
constexpr bool kSystemBuildsChains = false;
#endif

// Whether libcurl can answer a proxy's 407 with the logged-on Windows user (SSPI).
bool offersTheLogonToProxies() { return (curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_SSPI) != 0; }

}  // namespace

ServerTrust serverTrustFor(const SessionOptions& options, bool systemBuildsChains) {
    if (!options.verifyPeer) return ServerTrust::NotChecked;
    if (!options.caFile.empty()) return ServerTrust::CaFile;
    return systemBuildsChains ? ServerTrust::SystemChain : ServerTrust::SystemStore;
}

TransportError::TransportError(int curlCode, const std::string& message, long proxyStatus, bool answerBegan, bool leftUnanswered)
    : std::runtime_error(message),
      code_(curlCode),
      proxyStatus_(proxyStatus),
      answerBegan_(answerBegan),
      leftUnanswered_(leftUnanswered) {}

bool TransportError::timedOut() const { return code_ == CURLE_OPERATION_TIMEDOUT || leftUnanswered_; }

struct HttpSession::Impl {
    CURL* curl = nullptr;
    SessionOptions options;
    std::string progressLabel;

    // Options that hold for every request of the session. Set once: the handle keeps its
    // connections and cookies between requests (a full reset of the handle would also cost a
    // leak in the cookie engine of the library version we build against).
    void configure() {
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 30L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, options.verifyPeer ? 1L : 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, options.verifyPeer ? 2L : 0L);
        switch (serverTrustFor(options, kSystemBuildsChains)) {
            case ServerTrust::CaFile: curl_easy_setopt(curl, CURLOPT_CAINFO, options.caFile.c_str()); break;
#ifdef _WIN32
            case ServerTrust::SystemChain: curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, useTheSystemsChainBuilding); break;
#endif
            default: break;
        }
        if (!options.useProxy) {
            curl_easy_setopt(curl, CURLOPT_PROXY, "");
            curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
        } else if (offersTheLogonToProxies()) {
            // A proxy that asks who we are (407) is offered the Windows logon: Negotiate or NTLM
            // through SSPI, where empty credentials stand for the logged-on user. Credentials in
            // the proxy's URL take precedence. A proxy that asks for nothing gets nothing.
            curl_easy_setopt(curl, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
            curl_easy_setopt(curl, CURLOPT_PROXYUSERPWD, ":");
        }
        if (options.keepAlive) {
            curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
            curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, static_cast<long>(options.keepAlive->idle.count()));
            curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, static_cast<long>(options.keepAlive->interval.count()));
        }
    }

    HttpResponse perform(const std::string& url, const HeaderList& headers, TransferLimits limits,
                         const std::vector<std::string>& suppressed = {}) {
        HttpResponse response;
        HeaderCollector collector;
        collector.abandoned = options.abandoned;
        HeaderSList list(headers, suppressed);
        std::optional<WaitIndicator> indicator;
        if (!progressLabel.empty()) indicator.emplace(progressLabel);
        const ProgressWatch watch{indicator ? &*indicator : nullptr, options.abandoned};
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &watch);
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        if (options.useProxy) {
            // Chosen for each URL, as the system's rules may send hosts different ways; no value
            // gives the choice back to the environment's variables.
            const auto proxy = systemProxyFor(url);
            curl_easy_setopt(curl, CURLOPT_PROXY, proxy ? proxy->c_str() : nullptr);
        }
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.get());
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &collector);
        curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, onRequestReady);
        curl_easy_setopt(curl, CURLOPT_PREREQDATA, &collector);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
        // 0 restores the library's defaults: no limit beyond its own connection time-out.
        const long secs = limits.connectAndStall ? static_cast<long>(limits.connectAndStall->count()) : 0L;
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, secs);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, secs > 0 ? 1L : 0L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, secs);
        WireRecording recording(curl, options.server);
        const CURLcode rc = curl_easy_perform(curl);
        if (rc == CURLE_ABORTED_BY_CALLBACK && interruptRequested()) {
            recording.interrupted();
            throw Interrupted();
        }
        if (rc != CURLE_OK) {
            long tunnelStatus = 0;
            curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &tunnelStatus);
            // A tunnel the proxy refused has been answered, by the proxy.
            const long refusal = tunnelStatus >= 300 ? tunnelStatus : 0;
            const bool unanswered = refusal == 0 && leftUnanswered(rc, collector);
            TransportError error(static_cast<int>(rc), std::string(curl_easy_strerror(rc)) + " (" + url + ")", refusal,
                                 collector.answerBegan, unanswered);
            recording.failed(error);
            throw error;
        }
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
        response.headers = std::move(collector.headers);
        recording.answered(response);
        return response;
    }
};

HttpSession::HttpSession(SessionOptions options) : impl_(std::make_unique<Impl>()) {
    globalInitOnce();
    impl_->curl = curl_easy_init();
    if (!impl_->curl) throw std::runtime_error("HTTP-Sitzung konnte nicht angelegt werden");
    impl_->options = std::move(options);
    impl_->configure();
}

HttpSession::~HttpSession() {
    if (impl_ && impl_->curl) curl_easy_cleanup(impl_->curl);
}

HttpResponse HttpSession::get(const std::string& url, const HeaderList& headers, TransferLimits limits) {
    curl_easy_setopt(impl_->curl, CURLOPT_HTTPGET, 1L);
    return impl_->perform(url, headers, limits);
}

HttpResponse HttpSession::post(const std::string& url, const std::string& body, const HeaderList& headers, TransferLimits limits,
                               const std::vector<std::string>& suppressed) {
    curl_easy_setopt(impl_->curl, CURLOPT_POST, 1L);
    curl_easy_setopt(impl_->curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(impl_->curl, CURLOPT_POSTFIELDS, body.data());
    return impl_->perform(url, headers, limits, suppressed);
}

HttpResponse HttpSession::postForm(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
                                   TransferLimits limits) {
    const std::string body = formUrlEncode(fields);
    return post(url, body, {}, limits);
}

HttpResponse HttpSession::postMultipart(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
                                        const MultipartFile& file, const HeaderList& headers, TransferLimits limits,
                                        const std::vector<std::string>& suppressed) {
    curl_mime* mime = curl_mime_init(impl_->curl);
    // The handle must not point at the form once it is freed.
    struct MimeGuard {
        CURL* curl;
        curl_mime* m;
        ~MimeGuard() {
            curl_easy_setopt(curl, CURLOPT_MIMEPOST, nullptr);
            curl_mime_free(m);
        }
    } guard{impl_->curl, mime};
    for (const auto& [name, value] : fields) {
        curl_mimepart* part = curl_mime_addpart(mime);
        curl_mime_name(part, name.c_str());
        curl_mime_data(part, value.data(), value.size());
    }
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_name(part, file.fieldName.c_str());
    curl_mime_filename(part, file.fileName.c_str());
    curl_mime_data(part, file.content.data(), file.content.size());
    curl_easy_setopt(impl_->curl, CURLOPT_MIMEPOST, mime);
    return impl_->perform(url, headers, limits, suppressed);
}

void HttpSession::setProgressLabel(std::string label) { impl_->progressLabel = std::move(label); }

std::string formUrlEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const auto encode = [](const std::string& s) {
        std::string out;
        for (const char ch : s) {
            const auto c = static_cast<unsigned char>(ch);
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-' ||
                c == '~') {
                out += ch;
            } else if (c == ' ') {
                out += '+';
            } else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 0xF];
            }
        }
        return out;
    };
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty()) body += '&';
        body += encode(name) + "=" + encode(value);
    }
    return body;
}

}  // namespace qvx
