#include <windows.h>
#include <winhttp.h>

#include <memory>

#include "platform/system_proxy.h"
#include "platform/wide_text.h"

namespace qvx {
namespace {

// WinHTTP hands its strings to the caller, who frees them with GlobalFree.
class GlobalText {
public:
    explicit GlobalText(LPWSTR text) : text_(text) {}
    ~GlobalText() {
        if (text_) GlobalFree(text_);
    }
    GlobalText(const GlobalText&) = delete;
    GlobalText& operator=(const GlobalText&) = delete;

    bool empty() const { return !text_ || !*text_; }
    const wchar_t* wide() const { return text_; }
    std::string utf8() const { return text_ ? narrow(text_) : std::string(); }

private:
    LPWSTR text_;
};

// One WinHTTP session for the whole run: WinHTTP keeps in it what detection and proxy scripts
// found, so that each download does not search the network again.
HINTERNET autoProxySession() {
    static const std::unique_ptr<void, decltype(&WinHttpCloseHandle)> session(
        WinHttpOpen(L"Quorvex", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0),
        &WinHttpCloseHandle);
    return session.get();
}

// What automatic detection (WPAD) or the configured proxy script says for `url`; nothing when
// neither answers. A network without WPAD answers slowly, so a detection that found nothing is
// not tried again in this run.
std::optional<ProxySettings> autoProxyFor(const std::string& url, bool detect, const wchar_t* script) {
    static bool nothingToDetect = false;
    if (nothingToDetect) detect = false;
    if (!detect && !script) return std::nullopt;
    const HINTERNET session = autoProxySession();
    if (!session) return std::nullopt;

    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (detect) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    if (script) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = script;
    }
    const std::wstring wideUrl = widen(url);
    WINHTTP_PROXY_INFO info{};
    BOOL found = WinHttpGetProxyForUrl(session, wideUrl.c_str(), &options, &info);
    if (!found && GetLastError() == ERROR_WINHTTP_LOGIN_FAILURE) {
        // A script behind authentication: fetched again with the user's Windows logon.
        options.fAutoLogonIfChallenged = TRUE;
        found = WinHttpGetProxyForUrl(session, wideUrl.c_str(), &options, &info);
    }
    if (!found) {
        if (detect && !script && GetLastError() == ERROR_WINHTTP_AUTODETECTION_FAILED) nothingToDetect = true;
        return std::nullopt;
    }
    const GlobalText proxy(info.lpszProxy);
    const GlobalText bypass(info.lpszProxyBypass);
    if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return ProxySettings{};  // the script says DIRECT
    // The script has decided for this very URL, loopback addresses included.
    return ProxySettings{proxy.utf8(), bypass.utf8() + ";<-loopback>"};
}

}  // namespace

std::optional<ProxySettings> systemProxySettings(const std::string& url) {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return std::nullopt;
    const GlobalText script(config.lpszAutoConfigUrl);
    const GlobalText proxy(config.lpszProxy);
    const GlobalText bypass(config.lpszProxyBypass);
    if (auto automatic = autoProxyFor(url, config.fAutoDetect != FALSE, script.empty() ? nullptr : script.wide()))
        return automatic;
    // Without an answer from detection or script, the proxy entered by hand holds, as in the browsers.
    return ProxySettings{proxy.utf8(), bypass.utf8()};
}

}  // namespace qvx
