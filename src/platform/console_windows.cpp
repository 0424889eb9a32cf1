#ifdef _WIN32
#include <conio.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "platform/console.h"
#include "platform/interrupt.h"
#include "util/utf8.h"

namespace qvx {
namespace {

std::string narrow(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::string readConsoleLine() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring line;
    wchar_t buf[256];
    for (;;) {
        DWORD got = 0;
        if (!ReadConsoleW(in, buf, 256, &got, nullptr)) throw InputClosed();
        throwIfInterrupted();
        if (got == 0) throw InputClosed();
        line.append(buf, got);
        if (!line.empty() && line.back() == L'\n') break;
    }
    while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
    if (line.size() == 1 && line[0] == 0x1A) throw InputClosed();  // Ctrl+Z
    return narrow(line);
}

std::string readPipeLine() {
    std::string line;
    int c;
    while ((c = std::getchar()) != EOF && c != '\n') line += static_cast<char>(c);
    if (c == EOF && line.empty()) throw InputClosed();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

void writeConsole(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::string readLine(std::string_view prompt) {
    throwIfInterrupted();
    writeConsole(prompt);
    return stdinIsTerminal() ? readConsoleLine() : readPipeLine();
}

std::string readPassword(std::string_view prompt) {
    if (!stdinIsTerminal()) return readLine(prompt);
    throwIfInterrupted();
    writeConsole(prompt);
    std::wstring line;
    for (;;) {
        const wint_t c = _getwch();
        throwIfInterrupted();
        if (c == L'\r' || c == L'\n') break;
        if (c == 0x1A && line.empty()) throw InputClosed();
        if (c == 0x08) {
            if (!line.empty()) {
                line.pop_back();
                writeConsole("\b \b");
            }
            continue;
        }
        if (c == 0 || c == 0xE0) {  // function and arrow keys arrive as two codes
            _getwch();
            continue;
        }
        if (c < 0x20) continue;
        line += static_cast<wchar_t>(c);
        if (c < 0xD800 || c > 0xDBFF) writeConsole("*");  // one star per character, not per surrogate
    }
    writeConsole("\n");
    return narrow(line);
}

bool stdinIsTerminal() { return _isatty(_fileno(stdin)) != 0; }
bool stdoutIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

void enableConsoleColours() {
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(out, &mode)) SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

void setConsoleTitle(std::string_view title) {
    const std::string t(title);
    const int n = MultiByteToWideChar(CP_UTF8, 0, t.c_str(), -1, nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, t.c_str(), -1, w.data(), n);
    SetConsoleTitleW(w.c_str());
}

}  // namespace qvx
#endif
