#include "report/QVX_Logging.h"

#include "platform/console.h"
#include "platform/files.h"
#include "util/settings.h"
#include "util/strings.h"

namespace qvx {
namespace {

#ifdef _WIN32
constexpr std::string_view kLineEnd = "\r\n";
#else
constexpr std::string_view kLineEnd = "\n";
#endif

std::string joined(std::initializer_list<std::string_view> texts) {
    std::string out;
    bool first = true;
    for (const auto t : texts) {
        if (!first) out += ' ';
        first = false;
        out += t;
    }
    return out;
}

// The log holds the system's line ends, like any text file written on this system.
std::string withSystemLineEnds(std::string_view text) {
    if (kLineEnd == "\n") return std::string(text);
    return replaceAll(text, "\n", kLineEnd);
}

}  // namespace

std::string coloured(std::string_view text, Colour colour) {
    if (settings::coloursDisabled()) return std::string(text);
    std::string out;
    switch (colour) {
        case Colour::Red: out = "\033[31m"; break;
        case Colour::Green: out = "\033[32m"; break;
        case Colour::Yellow: out = "\033[33m"; break;
        case Colour::None: break;
    }
    out += text;
    out += "\033[0m";
    return out;
}

void printAndLog(std::initializer_list<std::string_view> texts, std::string_view end) {
    if (texts.size() == 0) return;
    const std::string line = joined(texts);
    std::string console = line;
    console += end;
    writeConsole(console);
    // The console has the message already; a log that cannot be written must not stop the work.
    // The technician hears of it once, and again only after the log could be written in between.
    static bool unwritableReported = false;
    try {
        appendToFile(kLogFile, withSystemLineEnds(line + "\n"));
        unwritableReported = false;
    } catch (const std::exception&) {
        if (!unwritableReported) printConsoleOnly(fileNotWrittenMessage(kLogFile));
        unwritableReported = true;
    }
}

std::string fileNotWrittenMessage(std::string_view name) {
    return red("[X] Die Datei '" + std::string(name) +
               "' kann nicht geschrieben werden! Bitte prüfen Sie die Schreibrechte im aktuellen Verzeichnis.");
}

void printConsoleOnly(std::string_view text, std::string_view end) {
    std::string console(text);
    console += end;
    writeConsole(console);
}

void deleteLogCache() { deleteFileIfExists(kLogFile); }

namespace {

std::string escapeMarkup(std::string_view text, bool quotesToo) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += quotesToo ? "&quot;" : "\""; break;
            case '\'': out += quotesToo ? "&#x27;" : "'"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

std::string escapeHtml(std::string_view text) { return escapeMarkup(text, true); }
std::string escapeHtmlText(std::string_view text) { return escapeMarkup(text, false); }

std::string getLogAsHTML() {
    // Only a log that could never be written (a write-protected directory) is missing here.
    if (!fileExists(kLogFile)) return "";
    std::string text = readWholeFile(kLogFile);
    // Read back as text: every line end becomes a single newline.
    text = replaceAll(text, "\r\n", "\n");
    text = replaceAll(text, "\r", "\n");

    std::string html;
    html.reserve(text.size() + text.size() / 8);
    const std::string escaped = escapeHtml(text);
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        html += escaped[i];
        if (escaped[i] == '\n' && i + 1 < escaped.size()) html += "<br>";
    }
    html = replaceAll(html, "\033[33m", "<span style='color: yellow'>");
    html = replaceAll(html, "\033[32m", "<span style='color: lightgreen'>");
    html = replaceAll(html, "\033[31m", "<span style='color: red'>");
    html = replaceAll(html, "\033[0m", "</span>");
    return html;
}

}  // namespace qvx
