#include "http_frontend.h"

#include "answer_hold.h"
#include "encoding.h"
#include "faults.h"
#include "journal.h"
#include "stop_signal.h"
#include "tls_connections.h"

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <utility>

namespace qvx::sim {

namespace {

// The library adds these to the request's headers itself; they never came over the wire.
bool isSyntheticHeader(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

nlohmann::ordered_json bytesField(std::string_view bytes) {
    return isValidUtf8(bytes) ? nlohmann::ordered_json(std::string(bytes)) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::optional<std::string> Exchange::header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        if (iequals(k, name)) return v;
    }
    return std::nullopt;
}

std::optional<std::string> Exchange::cookie(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        if (!iequals(k, "Cookie")) continue;
        std::string_view rest = v;
        while (!rest.empty()) {
            const auto semi = rest.find(';');
            const auto pair = trim(rest.substr(0, semi));
            rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
            const auto eq = pair.find('=');
            if (eq != std::string_view::npos && trim(pair.substr(0, eq)) == name) {
                return std::string(trim(pair.substr(eq + 1)));
            }
        }
    }
    return std::nullopt;
}

Reply Reply::json(const nlohmann::ordered_json& value, int status) {
    Reply r;
    r.status = status;
    r.contentType = "application/json;charset=UTF-8";
    r.body = value.dump();
    return r;
}

Reply Reply::html(std::string page, int status) {
    Reply r;
    r.status = status;
    r.contentType = "text/html;charset=UTF-8";
    r.body = std::move(page);
    return r;
}

Frontend::Frontend(httplib::Server& server, Journal& journal, FaultTable& faults, StopSignal& stop, std::string name)
    : server_(server), journal_(journal), faults_(faults), stop_(stop), name_(std::move(name)) {}

void Frontend::add(Route route) { routes_.push_back(std::move(route)); }

void Frontend::install() {
    auto plain = [this](const httplib::Request& req, httplib::Response& res) { serve(req, res, req.body); };
    auto withBody = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        // A request without either header has no body. The library would instead wait for one until the
        // connection closes or times out.
        if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
            serve(req, res, std::string());
            return;
        }
        // The library would feed a multipart body through its own part parser, which files parts by name and
        // loses the order they were sent in. With the Content-Type out of sight it hands over the raw bytes.
        // The request object is the library's own non-const one, so changing it here is sound.
        auto& headers = const_cast<httplib::Request&>(req).headers;
        HeaderList contentTypes;
        for (auto it = headers.find("Content-Type"); it != headers.end() && iequals(it->first, "Content-Type");) {
            contentTypes.emplace_back(it->first, it->second);
            it = headers.erase(it);
        }
        std::string body;
        const bool complete = reader([&body](const char* data, size_t n) {
            body.append(data, n);
            return true;
        });
        for (auto& [k, v] : contentTypes) headers.emplace(k, v);
        if (!complete) {
            res.status = 400;
            return;
        }
        serve(req, res, std::move(body));
    };
    server_.Get(".*", plain);
    server_.Options(".*", plain);
    server_.Post(".*", withBody);
    server_.Put(".*", withBody);
    server_.Patch(".*", withBody);
    server_.Delete(".*", withBody);
}

void Frontend::serve(const httplib::Request& req, httplib::Response& res, std::string body) {
    const auto arrived = std::chrono::steady_clock::now();
    Exchange ex;
    ex.method = req.method;
    // The path as sent, not percent-decoded: the journal is there to show exactly what the client asked for.
    const auto q = req.target.find('?');
    ex.path = req.target.substr(0, q);
    if (q != std::string::npos) ex.query = req.target.substr(q + 1);
    for (const auto& [k, v] : req.headers) {
        if (!isSyntheticHeader(k)) ex.headers.emplace_back(k, v);
    }
    ex.body = std::move(body);
    ex.connection = TlsConnectionCounter::connectionOf(req.ssl);
    if (const auto contentType = ex.header("Content-Type")) {
        if (const auto boundary = multipartBoundary(*contentType)) ex.parts = parseMultipart(ex.body, *boundary);
    }

    bool journaled = true;
    Reply reply;
    try {
        reply = dispatch(ex, journaled);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "konnektor-sim: %s %s failed: %s\n", ex.method.c_str(), ex.path.c_str(), e.what());
        reply = Reply::html("<html><body><h1>500 Internal Server Error</h1></body></html>", 500);
        if (journaled) record(ex, reply.status);
    }
    // The request has had its whole effect and is in the journal; only its answer waits.
    if (ex.held) hold_->waitForRelease(ex.seq);
    // A fault's delay comes on top of the server's.
    if (journaled && delay_.count() > 0) reply = lateUntil(std::move(reply), arrived + ex.faultDelay + delay_);

    if (reply.close && req.ssl) {
        // Shut the connection under the library's feet: the answer it then tries to send goes nowhere, and the client
        // sees its request taken and the connection gone without a word.
        ::shutdown(SSL_get_fd(req.ssl), SHUT_RDWR);
        return;
    }
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.headers.emplace(k, v);
    if (reply.breakAfter) {
        // The headers promise the whole answer; after the first bytes the provider reports failure and the
        // library closes the connection: the client sees the answer begin and break off.
        auto whole = std::make_shared<std::string>(std::move(reply.body));
        const std::size_t sent = std::min(*reply.breakAfter, whole->size());
        const auto contentType = reply.contentType.empty() ? std::string("application/json") : reply.contentType;
        res.set_content_provider(whole->size() + 1, contentType, [whole, sent](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset == 0 && sent > 0) sink.write(whole->data(), sent);
            return false;
        });
        return;
    }
    if (!reply.drop) {
        if (!reply.body.empty() || !reply.contentType.empty()) res.set_content(reply.body, reply.contentType);
        return;
    }
    // The provider writes what there is and then reports failure, which makes the library close the connection
    // with the promised length unmet: the client sees a broken transfer, not a short answer.
    auto partial = std::make_shared<std::string>(reply.body.empty() ? "<html><head>" : reply.body);
    const auto contentType = reply.contentType.empty() ? std::string("text/html") : reply.contentType;
    res.set_content_provider(partial->size() + 4096, contentType, [partial](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset == 0) sink.write(partial->data(), partial->size());
        return false;
    });
}

Reply Frontend::dispatch(Exchange& ex, bool& journaled) {
    for (const auto& route : routes_) {
        if (route.method != ex.method) continue;
        std::smatch m;
        if (!std::regex_match(ex.path, m, route.pattern)) continue;
        journaled = route.journaled;
        for (std::size_t i = 1; i < m.size(); ++i) ex.captures.push_back(m[i].str());

        std::optional<Fault> fault;
        if (route.faultKey) {
            if (const auto key = route.faultKey(ex); !key.empty()) fault = faults_.take(key);
        }
        if (fault && !fault->keepAnswer) return applyFault(ex, *fault, journaled);
        if (fault) ex.unappliedFields = fault->unappliedFields;
        if (fault && fault->endSession && endSessions_) endSessions_(fault->endSessionWithLoginPage);
        Reply reply = route.handle(ex);
        if (journaled) record(ex, reply.status);
        if (!fault) return reply;
        reply.breakAfter = fault->breakAfter;
        ex.faultDelay = fault->delay;
        return late(std::move(reply), fault->delay);
    }
    // Probes of the control API's namespace are the test's own business, not the client's.
    journaled = ex.path.rfind("/__sim/", 0) != 0;
    Reply reply = Reply::html("<html><body><h1>404 Not Found</h1></body></html>", 404);
    if (journaled) record(ex, reply.status);
    return reply;
}

Reply Frontend::applyFault(Exchange& ex, const Fault& fault, bool journaled) {
    Reply reply;
    reply.status = fault.status;
    reply.body = fault.body;
    reply.contentType = fault.contentType;
    reply.headers = fault.headers;
    reply.drop = fault.drop;
    reply.close = fault.close;
    // Journaled before the delay: a test whose client gave up waiting still finds the request.
    if (journaled) record(ex, reply.status);
    ex.faultDelay = fault.delay;
    return late(std::move(reply), fault.delay);
}

Reply Frontend::late(Reply reply, std::chrono::milliseconds delay) {
    if (delay.count() <= 0) return reply;
    return lateUntil(std::move(reply), std::chrono::steady_clock::now() + delay);
}

Reply Frontend::lateUntil(Reply reply, std::chrono::steady_clock::time_point deadline) {
    if (!stop_.sleepUntil(deadline)) return Reply::html("<html><body><h1>503 Service Unavailable</h1></body></html>", 503);
    return reply;
}

void Frontend::record(Exchange& ex, int status) {
    nlohmann::ordered_json entry;
    entry["method"] = ex.method;
    entry["path"] = ex.path;
    entry["query"] = ex.query;
    auto headers = nlohmann::ordered_json::array();
    for (const auto& [k, v] : ex.headers) headers.push_back({k, v});
    entry["headers"] = std::move(headers);
    entry["body"] = bytesField(ex.body);
    if (entry["body"].is_null()) entry["body_base64"] = base64Encode(ex.body);
    entry["status"] = status;
    entry["server"] = name_;
    if (ex.connection != 0) entry["connection"] = ex.connection;
    if (ex.parts) {
        auto parts = nlohmann::ordered_json::array();
        for (const auto& p : *ex.parts) {
            nlohmann::ordered_json part;
            part["name"] = p.name;
            part["filename"] = p.filename ? nlohmann::ordered_json(*p.filename) : nlohmann::ordered_json(nullptr);
            part["content_type"] = p.contentType ? nlohmann::ordered_json(*p.contentType) : nlohmann::ordered_json(nullptr);
            if (!p.filename && isValidUtf8(p.content)) {
                part["content"] = p.content;
            } else {
                part["size"] = p.content.size();
                part["content_base64"] = base64Encode(p.content);
            }
            parts.push_back(std::move(part));
        }
        entry["multipart"] = std::move(parts);
    }
    if (!ex.note.is_null()) entry["note"] = ex.note;
    ex.seq = journal_.append(entry);
    ex.held = hold_ != nullptr && hold_->claim(ex.seq, ex.method, ex.path);
}

}  // namespace qvx::sim
