// The session log shown as HTML: whatever the log holds, the only markup in the fragment is ours
// (line breaks and colour spans), and taking that markup back off gives the log's text.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "report/QVX_Logging.h"
#include "work_directory.h"

namespace {

struct Markup {
    std::string_view html;
    std::string_view text;  // what it stands for in the log
};

constexpr Markup kTags[] = {
    {"<br>", ""},
    {"<span style='color: yellow'>", "\033[33m"},
    {"<span style='color: lightgreen'>", "\033[32m"},
    {"<span style='color: red'>", "\033[31m"},
    {"</span>", "\033[0m"},
};
constexpr Markup kEntities[] = {
    {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#x27;", "'"},
};

const Markup* markupAt(std::string_view html, std::size_t at, const auto& forms) {
    for (const auto& form : forms)
        if (html.substr(at).starts_with(form.html)) return &form;
    return nullptr;
}

// The log's text back from the fragment; every '<' and '&' must open one of our forms, and no
// character that needs escaping may stand outside them.
std::string textOf(std::string_view html) {
    std::string text;
    for (std::size_t i = 0; i < html.size();) {
        const char c = html[i];
        const Markup* form = nullptr;
        if (c == '<') {
            form = markupAt(html, i, kTags);
            QVX_FUZZ_CHECK(form != nullptr);
            QVX_FUZZ_CHECK(form->html != "<br>" || (i > 0 && html[i - 1] == '\n'));
        } else if (c == '&') {
            form = markupAt(html, i, kEntities);
            QVX_FUZZ_CHECK(form != nullptr);
        } else {
            QVX_FUZZ_CHECK(c != '>' && c != '"' && c != '\'');
            text += c;
            ++i;
            continue;
        }
        text += form->text;
        i += form->html.size();
    }
    return text;
}

}  // namespace

// The log is read from the working directory.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qvx::fuzz::enterWorkDirectory("qvx_log_html_fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view log = qvx::fuzz::asText(data, size);
    qvx::fuzz::writeFile(qvx::kLogFile, log);
    const std::string html = qvx::getLogAsHTML();

    // Every line end, whatever its form, is one "\n"; a line break follows each but the last.
    std::string expected;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i] == '\r') {
            expected += '\n';
            if (i + 1 < log.size() && log[i + 1] == '\n') ++i;
        } else {
            expected += log[i];
        }
    }
    QVX_FUZZ_CHECK(textOf(html) == expected);
    return 0;
}
