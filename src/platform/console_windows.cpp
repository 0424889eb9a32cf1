#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/console.h"
#include "platform/console_record.h"
#include "platform/interrupt.h"
#include "platform/wide_text.h"

namespace qvx {
namespace {

constexpr wchar_t kCtrlZ = 0x1A;
constexpr wchar_t kBackspace = 0x08;
// Ctrl+C reaches the handler on a thread of its own, possibly just after the console read it cut
// short has returned: that read waits this long for it before taking the end of input as real.
constexpr DWORD kInterruptGraceMs = 500;

HANDLE stdinHandle() { return GetStdHandle(STD_INPUT_HANDLE); }

bool isConsole(HANDLE h) {
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

// What setUpConsole found and changed, so that the end of the program can put it back. The code
// pages belong to the console window, not to the program: a cmd window that started Quorvex would
// otherwise stay on UTF-8, and its own programs would show umlauts garbled.
struct ConsoleModes {
    ConsoleOutput output = ConsoleOutput::Redirected;
    bool outputSaved = false;
    DWORD outputMode = 0;
    bool inputSaved = false;
    DWORD inputMode = 0;
    bool codePagesSaved = false;
    UINT outputCodePage = 0;  // 0: the process had no console
    UINT inputCodePage = 0;
};
ConsoleModes g_console;

void restoreConsoleModes() {
    if (g_console.outputSaved) SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), g_console.outputMode);
    if (g_console.inputSaved) SetConsoleMode(stdinHandle(), g_console.inputMode);
    if (g_console.outputCodePage != 0) SetConsoleOutputCP(g_console.outputCodePage);
    if (g_console.inputCodePage != 0) SetConsoleCP(g_console.inputCodePage);
}

// QuickEdit lets a click start a selection, and the console then stops the program at its next
// output until a key is pressed: while a phase runs on its own that looks like a hang. It is on
// only while the program waits for input, and only when the technician's console had it on.
class InputAwaited {
public:
    InputAwaited() {
        if (!g_console.inputSaved || (g_console.inputMode & ENABLE_QUICK_EDIT_MODE) == 0) return;
        DWORD mode = 0;
        if (!GetConsoleMode(stdinHandle(), &mode)) return;
        active_ = SetConsoleMode(stdinHandle(), mode | ENABLE_EXTENDED_FLAGS | ENABLE_QUICK_EDIT_MODE) != 0;
    }
    ~InputAwaited() {
        DWORD mode = 0;
        if (active_ && GetConsoleMode(stdinHandle(), &mode))
            SetConsoleMode(stdinHandle(), (mode | ENABLE_EXTENDED_FLAGS) & ~ENABLE_QUICK_EDIT_MODE);
    }
    InputAwaited(const InputAwaited&) = delete;
    InputAwaited& operator=(const InputAwaited&) = delete;

private:
    bool active_ = false;
};

// A console read that returned nothing: Ctrl+C or the end of input.
[[noreturn]] void endOfConsoleRead() {
    if (HANDLE wake = interruptWakeEvent()) WaitForSingleObject(wake, kInterruptGraceMs);
    throwIfInterrupted();
    throw InputClosed();
}

// One UTF-16 unit from the console (line input and echo as the console mode says).
wchar_t readConsoleUnit() {
    wchar_t c = 0;
    DWORD got = 0;
    if (!ReadConsoleW(stdinHandle(), &c, 1, &got, nullptr) || got == 0) endOfConsoleRead();
    throwIfInterrupted();
    return c;
}

// The console hands out UTF-16; the program works in UTF-8.
std::string readConsoleLine() {
    std::wstring line;
    for (;;) {
        const wchar_t c = readConsoleUnit();
        if (c == L'\n') break;
        if (c != L'\r') line += c;
    }
    if (line.size() == 1 && line[0] == kCtrlZ) throw InputClosed();
    return narrow(line);
}

// Redirected input (a pipe or a file) carries the bytes as they are; CR LF line ends lose the CR.
std::string readPipeLine() {
    std::string line;
    int c;
    while ((c = std::getchar()) != EOF && c != '\n') line += static_cast<char>(c);
    if (c == EOF && line.empty()) throw InputClosed();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// The console without line editing and echo while the password is typed; Ctrl+C still reaches
// the handler. The previous mode comes back however the read ends.
class MaskedInputMode {
public:
    MaskedInputMode() : in_(stdinHandle()) {
        if (!GetConsoleMode(in_, &saved_)) return;
        const DWORD masked = (saved_ | ENABLE_PROCESSED_INPUT) & ~(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
        active_ = SetConsoleMode(in_, masked) != 0;
    }
    ~MaskedInputMode() {
        if (active_) SetConsoleMode(in_, saved_);
    }
    MaskedInputMode(const MaskedInputMode&) = delete;
    MaskedInputMode& operator=(const MaskedInputMode&) = delete;

private:
    HANDLE in_;
    DWORD saved_ = 0;
    bool active_ = false;
};

bool isHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Older consoles refuse a single write much beyond 64 KB, so long texts go in pieces, each ending
// on a whole character (never between the two halves of a surrogate pair).
constexpr std::size_t kConsoleWriteUnits = 8192;

void writeConsoleUtf16(HANDLE out, std::wstring_view text) {
    while (!text.empty()) {
        std::size_t n = std::min(text.size(), kConsoleWriteUnits);
        if (n < text.size() && isHighSurrogate(text[n - 1])) --n;
        DWORD written = 0;
        if (!WriteConsoleW(out, text.data(), static_cast<DWORD>(n), &written, nullptr) || written == 0) return;
        text.remove_prefix(std::min<std::size_t>(written, text.size()));
    }
}

std::string readMaskedFromConsole(std::string_view prompt) {
    const InputAwaited awaited;
    const MaskedInputMode mode;  // before the prompt shows, so nothing typed at it is echoed
    writeConsole(prompt);
    std::wstring line;
    for (;;) {
        const wchar_t c = readConsoleUnit();
        if (c == L'\r' || c == L'\n') break;
        if (c == kCtrlZ && line.empty()) throw InputClosed();
        if (c == kBackspace) {
            if (line.empty()) continue;
            line.pop_back();
            if (!line.empty() && isHighSurrogate(line.back())) line.pop_back();  // the whole character
            writeConsole("\b \b");
            continue;
        }
        if (c < 0x20) continue;
        line += c;
        if (!isLowSurrogate(c)) writeConsole("*");  // one star per character, not per surrogate
    }
    writeConsole("\n");
    return narrow(line);
}

void writeTo(DWORD which, FILE* stream, std::string_view text) {
    const HANDLE out = GetStdHandle(which);
    if (!isConsole(out)) {
        // A file or a pipe gets the UTF-8 bytes as they are.
        std::fwrite(text.data(), 1, text.size(), stream);
        std::fflush(stream);
        return;
    }
    // Bytes written through the C runtime reach a console re-encoded (umlauts twice over, colour
    // sequences without their ESC in some consoles); the console's own UTF-16 call shows both as
    // meant. Whatever the runtime still holds goes first.
    std::fflush(stream);
    if (g_console.output == ConsoleOutput::Plain) writeColourless(out, text);
    else writeConsoleUtf16(out, widen(text));
}

}  // namespace

void writeColourless(void* console, std::string_view text) { writeConsoleUtf16(console, widen(withoutControlSequences(text))); }

void writeConsole(std::string_view text) {
    noteShown(text);
    writeTo(STD_OUTPUT_HANDLE, stdout, text);
}

void writeConsoleError(std::string_view text) { writeTo(STD_ERROR_HANDLE, stderr, text); }

std::string readLine(std::string_view prompt) {
    throwIfInterrupted();
    ConsoleQuestion question(prompt, false);
    writeConsole(prompt);
    if (!stdinIsTerminal()) return question.answered(readPipeLine());
    const InputAwaited awaited;
    return question.answered(readConsoleLine());
}

std::string readPassword(std::string_view prompt) {
    ConsoleQuestion question(prompt, true);
    if (!stdinIsTerminal()) return question.answered(readLine(prompt));
    throwIfInterrupted();
    return question.answered(readMaskedFromConsole(prompt));
}

bool stdinIsTerminal() { return isConsole(stdinHandle()); }
bool stdoutIsTerminal() { return isConsole(GetStdHandle(STD_OUTPUT_HANDLE)); }

// The calls fail when input or output is redirected, which is normal: the bytes then go on
// unchanged.
void setUpConsole() {
    if (!g_console.codePagesSaved) {
        g_console.codePagesSaved = true;
        g_console.outputCodePage = GetConsoleOutputCP();
        g_console.inputCodePage = GetConsoleCP();
    }
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    const bool console = GetConsoleMode(out, &mode) != 0;
    if (console && !g_console.outputSaved) {
        g_console.outputSaved = true;
        g_console.outputMode = mode;
    }
    // Consoles before Windows 10 1511 refuse the flag (ERROR_INVALID_PARAMETER).
    const bool sequences = console && SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    g_console.output = classifyConsoleOutput(console, sequences);
    if (!g_console.inputSaved && GetConsoleMode(stdinHandle(), &mode)) {
        g_console.inputSaved = true;
        g_console.inputMode = mode;
        SetConsoleMode(stdinHandle(), (mode | ENABLE_EXTENDED_FLAGS) & ~ENABLE_QUICK_EDIT_MODE);
    }
    static const bool restoredAtExit = std::atexit(restoreConsoleModes) == 0;
    (void)restoredAtExit;
}

ConsoleOutput consoleOutput() { return g_console.output; }

void setConsoleTitle(std::string_view title) { SetConsoleTitleW(widen(title).c_str()); }

}  // namespace qvx
