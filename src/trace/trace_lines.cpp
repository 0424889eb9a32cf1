#include "trace/trace_lines.h"

#include <cstdio>

#include "net/proxy_choice.h"
#include "platform/settings.h"
#include "trace/json_redaction.h"
#include "trace/redaction.h"

namespace qvx {
namespace {

Json headerArray(const HeaderPairs& headers) {
    Json out = Json::array();
    for (const auto& [name, value] : headers) out.push_back(Json::array({name, value}));
    return out;
}

void addBody(Json& line, std::string_view body, const HeaderPairs& headers) {
    Json described = describedBody(body, headers);
    for (auto& [key, value] : described.items()) line[key] = std::move(value);
}

Json proxiesNamed() {
    Json out = Json::object();
    for (const char* url : {"https://", "http://"}) {
        for (const auto& name : proxyVariablesFor(url)) {
            if (out.contains(name)) continue;
            if (const auto value = settings::environment(name.c_str()); value && !value->empty()) out[name] = redactedUrl(*value);
        }
    }
    for (const char* name : {"no_proxy", "NO_PROXY"})
        if (const auto value = settings::environment(name); value && !value->empty()) out[name] = *value;
    return out;
}

}  // namespace

std::string serverName(ServerKind server) {
    switch (server) {
        case ServerKind::Konnektor: return "admin";
        case ServerKind::CertificateService: return "soap";
        case ServerKind::Download: return "download";
        case ServerKind::RoutingTarget: return "routing";
        case ServerKind::Unnamed: break;
    }
    return "other";
}

std::string failureKindName(WireFailureKind kind) {
    switch (kind) {
        case WireFailureKind::NoConnection: return "no_connection";
        case WireFailureKind::Unresolved: return "unresolved";
        case WireFailureKind::Tls: return "tls";
        case WireFailureKind::Proxy: return "proxy";
        case WireFailureKind::Unanswered: return "unanswered";
        case WireFailureKind::BrokenOff: return "broken_off";
        case WireFailureKind::Abandoned: return "abandoned";
        case WireFailureKind::Other: break;
    }
    return "other";
}

std::string traceTime(std::chrono::system_clock::time_point moment) {
    using namespace std::chrono;
    const auto day = floor<days>(moment);
    const year_month_day date{day};
    const hh_mm_ss time{floor<milliseconds>(moment - day)};
    char text[40];
    (void)std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                        static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                        static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return text;
}

Json startLine(std::string_view program, std::chrono::system_clock::time_point moment) {
    Json line = Json::object();
    line["t"] = traceTime(moment);
    line["kind"] = "start";
    line["format"] = kTraceFormat;
    line["program"] = std::string(program);
    line["colours"] = !settings::coloursDisabled();
    line["proxy"] = proxiesNamed();
    return line;
}

Json exchangeLine(const WireExchange& exchange) {
    Json line = Json::object();
    line["t"] = traceTime(exchange.sent);
    line["kind"] = "http";
    line["server"] = serverName(exchange.server);
    line["ms"] = exchange.took.count();
    line["connection"] = exchange.newConnection ? "new" : "kept";
    line["method"] = exchange.method;
    line["url"] = redactedUrl(exchange.url);
    Json request = Json::object();
    request["headers"] = headerArray(redactedHeaders(exchange.requestHeaders));
    addBody(request, exchange.requestBody, exchange.requestHeaders);
    line["request"] = std::move(request);
    if (exchange.status) {
        line["status"] = *exchange.status;
        line["headers"] = headerArray(redactedHeaders(exchange.headers));
        addBody(line, exchange.body, exchange.headers);
    }
    if (exchange.failure) {
        line["failure"] = Json{{"kind", failureKindName(exchange.failure->kind)}, {"reason", exchange.failure->reason}};
    }
    return line;
}

Json consoleLine(std::string_view shown, std::string_view prompt, std::string_view answer, bool masked,
                 std::chrono::system_clock::time_point moment) {
    Json line = Json::object();
    line["t"] = traceTime(moment);
    line["kind"] = "console";
    line["shown"] = redactedText(shown);
    line["prompt"] = redactedText(prompt);
    line["answer"] = masked ? std::string(kHidden) : redactedText(answer);
    if (masked) line["masked"] = true;
    return line;
}

Json endLine(std::string_view shown, std::optional<int> exitStatus, std::chrono::system_clock::time_point moment) {
    Json line = Json::object();
    line["t"] = traceTime(moment);
    line["kind"] = "end";
    line["shown"] = redactedText(shown);
    if (exitStatus) line["exit"] = *exitStatus;
    return line;
}

std::string lineText(const Json& line) { return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n"; }

}  // namespace qvx
