#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/console.h"
#include "platform/console_record.h"
#include "platform/interrupt.h"

namespace qvx {
namespace {

// Reads one byte from standard input; false at the end of input. Waits on the input and on
// Ctrl+C together, so a Ctrl+C pressed at any moment ends the wait.
bool readByte(char& c) {
    for (;;) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {interruptWakeFd(), POLLIN, 0}};
        if (::poll(fds, fds[1].fd >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) return false;
        throwIfInterrupted();
        if (fds[0].revents == 0) continue;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n == 1) return true;
        if (n == 0) return false;
        if (errno == EINTR) {
            throwIfInterrupted();
            continue;
        }
        return false;
    }
}

// Puts the terminal into a mode without line editing and echo for the masked password, and
// restores it however the read ends. Ctrl+C still raises the signal (ISIG stays on).
class RawTerminal {
public:
    RawTerminal() {
        if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        termios raw = saved_;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;  // keep what was typed ahead
    }
    ~RawTerminal() {
        if (active_) tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_);
    }
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

private:
    termios saved_{};
    bool active_ = false;
};

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string readMaskedFromTerminal(std::string_view prompt) {
    // The mode changes before the prompt shows, so nothing typed at the prompt is ever echoed.
    RawTerminal raw;
    writeConsole(prompt);
    std::string line;
    for (;;) {
        char c;
        if (!readByte(c)) {
            if (line.empty()) throw InputClosed();
            break;
        }
        if (c == '\n' || c == '\r') break;
        if (c == 0x04) {  // Ctrl+D
            if (line.empty()) throw InputClosed();
            continue;
        }
        if (c == 0x7F || c == 0x08) {
            if (line.empty()) continue;
            while (!line.empty() && isContinuationByte(line.back())) line.pop_back();
            if (!line.empty()) line.pop_back();
            writeConsole("\b \b");
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x20) continue;
        line += c;
        if (!isContinuationByte(c)) writeConsole("*");
    }
    writeConsole("\n");
    return line;
}

}  // namespace

void writeConsole(std::string_view text) {
    noteShown(text);
    // A console that cannot be written to (closed terminal, full pipe) must not stop the work.
    (void)std::fwrite(text.data(), 1, text.size(), stdout);
    (void)std::fflush(stdout);
}

void writeConsoleError(std::string_view text) {
    (void)std::fwrite(text.data(), 1, text.size(), stderr);
    (void)std::fflush(stderr);
}

std::string readLine(std::string_view prompt) {
    throwIfInterrupted();
    ConsoleQuestion question(prompt, false);
    writeConsole(prompt);
    std::string line;
    char c;
    for (;;) {
        if (!readByte(c)) {
            if (line.empty()) throw InputClosed();
            break;
        }
        if (c == '\n') break;
        line += c;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return question.answered(std::move(line));
}

std::string readPassword(std::string_view prompt) {
    ConsoleQuestion question(prompt, true);
    if (!stdinIsTerminal()) return question.answered(readLine(prompt));
    throwIfInterrupted();
    return question.answered(readMaskedFromTerminal(prompt));
}

bool stdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }
bool stdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

// A terminal here takes UTF-8 and the sequences as it is.
void setUpConsole() {}

ConsoleOutput consoleOutput() { return classifyConsoleOutput(stdoutIsTerminal(), true); }

void setConsoleTitle(std::string_view title) {
    if (!stdoutIsTerminal()) return;
    std::string seq = "\033]0;";
    seq += title;
    seq += '\007';
    writeConsole(seq);
}

}  // namespace qvx
