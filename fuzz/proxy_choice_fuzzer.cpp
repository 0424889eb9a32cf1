// The choice of a proxy from the system's settings: any settings and URL give one address or
// direct, the bypass list is read without regard to case, and "*" in it sends everything direct.
//
// Input: the proxy list, the bypass list and the URL, separated by line feeds.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "net/proxy_choice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = qvx::fuzz::asText(data, size);
    const auto first = std::min(input.find('\n'), input.size());
    const auto second = std::min(input.find('\n', first + 1), input.size());
    const qvx::ProxySettings settings{std::string(input.substr(0, first)),
                                      first < input.size() ? std::string(input.substr(first + 1, second - first - 1)) : ""};
    const std::string_view url = second < input.size() ? input.substr(second + 1) : std::string_view();

    const std::string chosen = qvx::chooseProxy(settings, url);
    QVX_FUZZ_CHECK(chosen.find_first_of("; \t\r\n") == std::string::npos);
    if (settings.proxy.find_first_not_of("; \t\r\n") == std::string::npos) QVX_FUZZ_CHECK(chosen.empty());
    // an HTTP proxy always has its port
    if (!chosen.empty() && chosen.find("://") == std::string::npos) QVX_FUZZ_CHECK(chosen.find(':') != std::string::npos);

    std::string upper = settings.bypass;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    QVX_FUZZ_CHECK(qvx::chooseProxy({settings.proxy, upper}, url) == chosen);
    QVX_FUZZ_CHECK(qvx::chooseProxy({settings.proxy, settings.bypass + ";*"}, url).empty());

    QVX_FUZZ_CHECK(!qvx::proxyVariablesFor(url).empty());
    return 0;
}
