#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvx::test {

// Every member has an initializer so that designated initializers may leave any of them out
// without tripping -Wmissing-field-initializers.
struct PtyOptions {
    std::string program{};                                   // path of the executable; PATH is not searched
    std::vector<std::string> args{};                         // argv[1..]
    std::filesystem::path cwd{};                             // empty: the test's working directory
    std::vector<std::pair<std::string, std::string>> env{};  // set on top of the test's environment (after unsetEnv)
    std::vector<std::string> unsetEnv{};                     // removed from the child's environment
    unsigned short cols = 120, rows = 40;
};

// Runs a program on a pseudo-terminal and plays the technician at its keyboard.
// The child is a session leader with the terminal as its controlling tty, so typed
// control characters act as they would for a person (0x03 raises SIGINT, 0x04 ends input).
// TERM=xterm unless PtyOptions::env says otherwise.
class PtySession {
public:
    // Returns once the program runs; throws std::runtime_error if it cannot be started.
    explicit PtySession(PtyOptions options);
    ~PtySession();  // SIGKILLs the child's process group if the child still runs
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    void send(std::string_view bytes);
    void sendLine(std::string_view line);  // Enter is "\r" on a terminal, not "\n"
    void sendCtrlC();
    void sendEof();  // only ends input at the start of a line, as Ctrl+D does

    // Waits until plain() output after the mark contains `needle`, returns the plain text from the
    // mark up to and including the needle and moves the mark behind it. Fails the test (at the
    // caller's line, with the transcript) and returns "" on time-out or once the program has closed
    // its terminal without printing the needle; the mark then stays.
    std::string expect(std::string_view needle, std::chrono::milliseconds timeout = std::chrono::seconds(30),
                       std::source_location where = std::source_location::current());

    // expect() for several needles: waits until one of them appears after the mark, moves the mark
    // behind the one that appears first and returns its index; `seen` (when given) gets the plain
    // text from the old mark up to and including it. Fails the test and returns -1 (the mark stays)
    // on time-out or once the program has closed its terminal without printing any of them.
    int expectAny(const std::vector<std::string>& needles, std::string* seen = nullptr,
                  std::chrono::milliseconds timeout = std::chrono::seconds(30),
                  std::source_location where = std::source_location::current());

    // expectAny() for a wait that may end without any of the needles: -1 then, and no failure.
    int tryExpectAny(const std::vector<std::string>& needles, std::string* seen, std::chrono::milliseconds timeout);
    // Whether the program has closed its terminal.
    bool outputClosed() const { return outputClosed_; }

    std::string raw() const;    // every byte received so far, unchanged
    std::string plain() const;  // raw() without escape sequences and without '\r'

    // Waits for the child to exit while collecting its remaining output; returns its exit code,
    // or 128 + signal number. Fails the test and returns -1 on time-out.
    int waitExit(std::chrono::milliseconds timeout = std::chrono::seconds(30),
                 std::source_location where = std::source_location::current());
    bool running();
    pid_t pid() const { return pid_; }

private:
    using Clock = std::chrono::steady_clock;
    void pump(Clock::time_point deadline);
    void readAvailable();
    void reapIfExited();
    std::string transcriptForFailure() const;

    std::string program_;
    pid_t pid_ = -1;
    int master_ = -1;
    int pidfd_ = -1;
    bool outputClosed_ = false;
    std::optional<int> exitCode_;
    std::string raw_;
    std::size_t mark_ = 0;  // offset into plain()
};

// Removes CSI (ESC [ ... final), OSC/DCS-like strings (ESC ] ... BEL or ESC \) and other ESC
// sequences. An unfinished sequence at the end is dropped, so stripping a growing stream never
// changes text already returned.
std::string stripAnsi(std::string_view text);

// Time-outs exist to catch hangs; sanitizer builds are slower, so QVX_TEST_TIMEOUT_SCALE
// (a factor, default 1) stretches them all.
std::chrono::milliseconds scaledTimeout(std::chrono::milliseconds timeout);

}  // namespace qvx::test
