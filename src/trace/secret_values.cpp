#include "trace/secret_values.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "net/http_session.h"
#include "trace/json_redaction.h"
#include "util/json.h"
#include "util/json_text.h"
#include "util/strings.h"

namespace qvx {
namespace {

struct Kept {
    std::mutex mutex;
    std::vector<std::string> forms;  // longest first, so that no shorter form cuts into a longer one
};

Kept& kept() {
    static Kept instance;
    return instance;
}

std::string quotedInner(const std::string& json) { return json.size() >= 2 ? json.substr(1, json.size() - 2) : json; }

std::vector<std::string> formsOf(std::string_view value) {
    const std::string text(value);
    std::vector<std::string> forms = {text, formUrlEncode({{"", text}}).substr(1),
                                      quotedInner(Json(text).dump(-1, ' ', false, Json::error_handler_t::replace)),
                                      quotedInner(toCompactJson(Json(text)))};
    return forms;
}

}  // namespace

void keepOutOfTrace(std::string_view value) {
    if (value.size() < kShortestSearchedSecret) return;
    Kept& k = kept();
    const std::lock_guard lock(k.mutex);
    for (auto& form : formsOf(value))
        if (std::find(k.forms.begin(), k.forms.end(), form) == k.forms.end()) k.forms.push_back(std::move(form));
    std::stable_sort(k.forms.begin(), k.forms.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string withoutSecretValues(std::string_view text) {
    Kept& k = kept();
    const std::lock_guard lock(k.mutex);
    std::string out(text);
    for (const auto& form : k.forms)
        if (out.find(form) != std::string::npos) out = replaceAll(out, form, kHidden);
    return out;
}

}  // namespace qvx
