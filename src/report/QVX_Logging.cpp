#include "report/QVX_Logging.h"

#include <algorithm>
#include <iterator>
#include <mutex>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/settings.h"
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

// Lines reach the log one at a time; the close of the console window comes on another thread.
std::mutex& logMutex() {
    static std::mutex mutex;
    return mutex;
}

// The log holds the system's line ends, like any text file written on this system.
std::string withSystemLineEnds(std::string_view text) {
    if (kLineEnd == "\n") return std::string(text);
    return replaceAll(text, "\n", kLineEnd);
}

std::size_t g_redTexts = 0;

}  // namespace

std::size_t redTextsMade() { return g_redTexts; }

std::string coloured(std::string_view text, Colour colour) {
    if (colour == Colour::Red) ++g_redTexts;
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
    bool written = false;
    {
        const std::lock_guard lock(logMutex());
        try {
            appendToFile(kLogFile, withSystemLineEnds(line + "\n"));
            written = true;
        } catch (const std::exception&) {}
    }
    if (!written && !unwritableReported) printConsoleOnly(fileNotWrittenMessage(kLogFile));
    unwritableReported = !written;
}

void closeLogForExit() { logMutex().lock(); }  // never unlocked: the program is ending

std::string fileNotWrittenMessage(std::string_view name, std::string_view reason) {
    std::string message = "[X] Die Datei '" + std::string(name) +
                          "' kann nicht geschrieben werden! Bitte prüfen Sie die Schreibrechte im aktuellen Verzeichnis.";
    if (!reason.empty()) message += " Grund: " + std::string(reason);
    return red(message);
}

void printConsoleOnly(std::string_view text, std::string_view end) {
    std::string console(text);
    console += end;
    writeConsole(console);
}

void deleteLogCache() { deleteFileIfExists(kLogFile); }

void appendEscapedHtml(std::string& out, char c, bool quotesToo) {
    switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += quotesToo ? "&quot;" : "\""; break;
        case '\'': out += quotesToo ? "&#x27;" : "'"; break;
        default: out += c;
    }
}

std::string escapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (const char c : text) appendEscapedHtml(out, c, true);
    return out;
}

namespace {

// A colour sequence of the log and the span that takes its place on the page.
struct ColourSpan {
    std::string_view sequence;
    std::string_view html;
};
constexpr ColourSpan kColourSpans[] = {{"\033[33m", "<span style='color: yellow'>"},
                                       {"\033[32m", "<span style='color: lightgreen'>"},
                                       {"\033[31m", "<span style='color: red'>"},
                                       {"\033[0m", "</span>"}};

const ColourSpan* colourSpanAt(std::string_view text, std::size_t at) {
    for (const auto& span : kColourSpans)
        if (text.substr(at, span.sequence.size()) == span.sequence) return &span;
    return nullptr;
}

// Turns the log into page text as it is read. A line end or a colour sequence may span two pieces
// of the log: the last few bytes of a piece wait for the next one, unless the log ends there.
class LogToHtml {
public:
    explicit LogToHtml(PieceWriter& html) : html_(html) {}

    void operator()(std::string_view piece) {
        pending_ += piece;
        convert(false);
    }

    void finish() { convert(true); }

private:
    // Enough to tell any colour sequence, "\r\n", and whether more follows a line end.
    static constexpr std::size_t kLookahead = 5;
    static_assert(std::all_of(std::begin(kColourSpans), std::end(kColourSpans),
                              [](const ColourSpan& span) { return span.sequence.size() <= kLookahead; }));

    // Read back as text, every line end ("\r\n", "\r" or "\n") is a single newline, followed by
    // "<br>" unless it ends the log.
    void convert(bool atEnd) {
        const std::string_view text = pending_;
        std::string& html = html_.text();
        std::size_t i = 0;
        for (; i < text.size() && (atEnd || text.size() - i >= kLookahead); ++i) {
            const char c = text[i];
            if (c == '\r' || c == '\n') {
                if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
                html += '\n';
                if (i + 1 < text.size()) html += "<br>";
                html_.handOverIfFull();
                continue;
            }
            if (c == '\033') {
                if (const ColourSpan* span = colourSpanAt(text, i)) {
                    html += span->html;
                    i += span->sequence.size() - 1;
                    continue;
                }
            }
            appendEscapedHtml(html, c, true);
        }
        pending_.erase(0, i);
    }

    PieceWriter& html_;
    std::string pending_;
};

}  // namespace

void writeLogAsHtml(PieceWriter& html) {
    // Only a log that could never be written (a write-protected directory) is missing here.
    if (!fileExists(kLogFile)) return;
    LogToHtml convert(html);
    readFileInPieces(kLogFile, [&convert](std::string_view piece) { convert(piece); });
    convert.finish();
}

std::string getLogAsHTML() {
    return collectedText([](PieceWriter& html) { writeLogAsHtml(html); });
}

}  // namespace qvx
