#pragma once
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "util/text_pieces.h"

namespace qvx {

inline constexpr const char* kLogFile = "Quorvex_Log.txt";

enum class Colour { None, Red, Green, Yellow };

// The text wrapped in its colour sequence and the closing ESC[0m. Colour::None yields the text
// with the closing sequence alone. With ANSI_COLORS_DISABLED set, the text comes back unchanged.
std::string coloured(std::string_view text, Colour colour);
inline std::string red(std::string_view text) { return coloured(text, Colour::Red); }
inline std::string green(std::string_view text) { return coloured(text, Colour::Green); }
inline std::string yellow(std::string_view text) { return coloured(text, Colour::Yellow); }

// Red texts are failure lines, made to be shown at once. Whether one was made since a point tells
// a step whether it met a failure, whether or not colours are shown.
std::size_t redTextsMade();
class RedLineWatch {
public:
    RedLineWatch() : start_(redTextsMade()) {}
    // True when a red line was shown since this watch was made.
    bool seen() const { return redTextsMade() > start_; }

private:
    std::size_t start_;
};

// Shows the texts (joined by single blanks, then `end`) and appends the same texts with a line
// end to the session log. Called with no text at all it does nothing.
void printAndLog(std::initializer_list<std::string_view> texts, std::string_view end = "\n");
inline void printAndLog(std::string_view text) { printAndLog({text}); }

// The red message for a file in the working directory that cannot be written (write-protected
// directory, full disk), with the system's reason after it where there is one. For the log itself
// it is shown on the console alone, once.
std::string fileNotWrittenMessage(std::string_view name, std::string_view reason = {});

// For the few texts that must never reach the log (the banner, passphrases, the greeting, ...).
void printConsoleOnly(std::string_view text, std::string_view end = "\n");

// Removes the session log if there is one.
void deleteLogCache();

// For the program's last seconds after its console window was closed: waits for a line being
// written to the log, and keeps every later one out, so that the log never ends in half a line.
// Each line is written and closed at once, so nothing else waits to be flushed. For the close
// actions (platform/interrupt.h); the log stays shut for the rest of the process.
void closeLogForExit();

// The whole session log as an HTML fragment: lines joined by "<br>", the logged text escaped as
// HTML, colour sequences turned into spans.
std::string getLogAsHTML();

// The same fragment written to `html` as the log is read, piece by piece: the log of a long session
// runs to megabytes.
void writeLogAsHtml(PieceWriter& html);

// Escapes &, <, >, " and ' for insertion into HTML text or attribute values.
std::string escapeHtml(std::string_view text);

// Appends one character escaped for HTML: &, < and > always, " and ' when `quotesToo` (needed in
// attribute values; element content can do without).
void appendEscapedHtml(std::string& out, char c, bool quotesToo);

}  // namespace qvx
