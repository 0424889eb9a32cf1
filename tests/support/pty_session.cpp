#include "pty_session.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace qvx::test {

namespace {

using namespace std::chrono_literals;

struct ChildError {
    enum Stage : int { Chdir, Exec } stage;
    int err;
};

std::vector<std::string> childEnvironment(const PtyOptions& o) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    auto unset = [&](std::string_view name) {
        std::erase_if(env, [&](const std::string& entry) {
            return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
        });
    };
    auto set = [&](const std::string& name, const std::string& value) {
        unset(name);
        env.push_back(name + "=" + value);
    };
    set("TERM", "xterm");
    for (const auto& name : o.unsetEnv) unset(name);
    for (const auto& [name, value] : o.env) set(name, value);
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// Runs between fork and exec, so only async-signal-safe calls: the test process may have threads.
[[noreturn]] void execChild(const char* cwd, char* const* argv, char* const* envp, int errorPipe) {
    // Dispositions and masks survive exec; a test run started from a non-interactive shell
    // may ignore SIGINT, which would make Ctrl+C do nothing.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU}) sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    // Marking instead of closing keeps errorPipe usable until exec succeeds.
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < 4096; ++fd)
            if (fd != errorPipe) close(fd);
    }

    ChildError e{ChildError::Chdir, 0};
    if (*cwd == '\0' || chdir(cwd) == 0) {
        execve(argv[0], argv, envp);
        e.stage = ChildError::Exec;
    }
    e.err = errno;
    [[maybe_unused]] auto ignored = write(errorPipe, &e, sizeof e);
    _exit(127);
}

int decodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

int millisUntil(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

}  // namespace

std::chrono::milliseconds scaledTimeout(std::chrono::milliseconds timeout) {
    double factor = 1.0;
    if (const char* s = std::getenv("QVX_TEST_TIMEOUT_SCALE")) {
        std::string_view v(s);
        double f = 0;
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), f);
        if (ec == std::errc{} && end == v.data() + v.size() && f > 0) factor = f;
    }
    double scaled = std::ceil(static_cast<double>(timeout.count()) * factor);
    return std::chrono::milliseconds(static_cast<long long>(scaled));
}

std::string stripAnsi(std::string_view s) {
    constexpr char ESC = '\x1b', BEL = '\x07';
    auto in = [](char c, int lo, int hi) { return static_cast<unsigned char>(c) >= lo && static_cast<unsigned char>(c) <= hi; };
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] != ESC) {
            out += s[i++];
            continue;
        }
        if (++i == s.size()) break;
        char kind = s[i];
        if (kind == '[') {
            ++i;
            // parameter and intermediate bytes, then the final byte
            while (i < s.size() && in(s[i], 0x20, 0x3f)) ++i;
            // A byte that cannot end a CSI (say a newline) is kept, as a terminal would act on it.
            if (i < s.size() && in(s[i], 0x40, 0x7e)) ++i;
        } else if (kind == ']' || kind == 'P' || kind == '_' || kind == '^' || kind == 'X') {
            ++i;
            while (i < s.size() && s[i] != BEL && s[i] != ESC) ++i;
            if (i < s.size() && s[i] == BEL) ++i;
            else if (i + 1 < s.size() && s[i + 1] == '\\') i += 2;
            else if (i + 1 == s.size()) i = s.size();  // ESC may be the start of the terminator
        } else {
            // intermediate bytes, then the final byte
            while (i < s.size() && in(s[i], 0x20, 0x2f)) ++i;
            if (i < s.size() && in(s[i], 0x30, 0x7e)) ++i;
        }
    }
    return out;
}

PtySession::PtySession(PtyOptions o) : program_(o.program) {
    std::vector<std::string> argStrings{o.program};
    argStrings.insert(argStrings.end(), o.args.begin(), o.args.end());
    std::vector<std::string> envStrings = childEnvironment(o);
    std::vector<char*> argv = pointers(argStrings), envp = pointers(envStrings);
    std::string cwd = o.cwd.string();

    int errorPipe[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0) throw std::runtime_error("PtySession: pipe2 failed");
    winsize size{};
    size.ws_col = o.cols;
    size.ws_row = o.rows;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) execChild(cwd.c_str(), argv.data(), envp.data(), errorPipe[1]);
    int forkErr = errno;
    close(errorPipe[1]);
    if (pid_ < 0) {
        close(errorPipe[0]);
        throw std::runtime_error(std::string("PtySession: forkpty failed: ") + std::strerror(forkErr));
    }

    // The pipe reaches EOF only at a successful exec, so afterwards the terminal is set up
    // as controlling tty and typed control characters cannot get lost.
    ChildError e{};
    ssize_t n;
    while ((n = read(errorPipe[0], &e, sizeof e)) < 0 && errno == EINTR) {}
    close(errorPipe[0]);
    if (n > 0) {
        int status;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        close(master_);
        std::string what = e.stage == ChildError::Chdir ? "change to directory " + cwd : "execute " + o.program;
        throw std::runtime_error("PtySession: cannot " + what + ": " + std::strerror(e.err));
    }

    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    // Lets poll() wake on the child's exit; without it pump() polls in slices. Called via syscall()
    // because glibc 2.36 declares pidfd_open() without C linkage.
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

PtySession::~PtySession() {
    if (!exitCode_) {
        kill(-pid_, SIGKILL);  // the child leads its own process group, so helpers it started go too
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {}
    }
    if (pidfd_ >= 0) close(pidfd_);
    close(master_);
}

void PtySession::send(std::string_view bytes) {
    auto deadline = Clock::now() + scaledTimeout(30s);
    while (!bytes.empty()) {
        ssize_t n = write(master_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EAGAIN && Clock::now() < deadline) {
            // Input buffer full: keep draining output, else a program blocked on writing never reads.
            pollfd p{master_, POLLOUT | POLLIN, 0};
            if (poll(&p, 1, millisUntil(deadline)) > 0 && (p.revents & POLLIN)) readAvailable();
        } else if (!(n < 0 && errno == EINTR)) {
            ADD_FAILURE() << "cannot type into the terminal of " << program_ << ": "
                          << (n < 0 ? std::strerror(errno) : "no progress") << transcriptForFailure();
            return;
        }
    }
}

void PtySession::sendLine(std::string_view line) { send(std::string(line) + "\r"); }

void PtySession::sendCtrlC() { send("\x03"); }
void PtySession::sendEof() { send("\x04"); }

std::string PtySession::expect(std::string_view needle, std::chrono::milliseconds timeout, std::source_location where) {
    std::string seen;
    return expectAny({std::string(needle)}, &seen, timeout, where) < 0 ? std::string() : seen;
}

int PtySession::tryExpectAny(const std::vector<std::string>& needles, std::string* seen, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const std::string text = plain();
        int first = -1;
        std::size_t firstPos = std::string::npos;
        for (std::size_t i = 0; i < needles.size(); ++i) {
            const auto pos = text.find(needles[i], mark_);
            if (pos < firstPos) {
                firstPos = pos;
                first = static_cast<int>(i);
            }
        }
        if (first >= 0) {
            const std::size_t end = firstPos + needles[static_cast<std::size_t>(first)].size();
            if (seen) *seen = text.substr(mark_, end - mark_);
            mark_ = end;
            return first;
        }
        if (outputClosed_ || Clock::now() >= deadline) return -1;
        pump(deadline);
    }
}

int PtySession::expectAny(const std::vector<std::string>& needles, std::string* seen, std::chrono::milliseconds timeout,
                          std::source_location where) {
    const int found = tryExpectAny(needles, seen, scaledTimeout(timeout));
    if (found >= 0) return found;
    std::string list;
    for (const auto& n : needles) list += (list.empty() ? "\"" : " or \"") + n + "\"";
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
        << "expected output " << list << " from " << program_ << " did not appear"
        << (outputClosed_ ? " before the program closed its terminal" : " in time") << transcriptForFailure();
    return -1;
}

std::string PtySession::raw() const { return raw_; }

std::string PtySession::plain() const {
    std::string text = stripAnsi(raw_);
    std::erase(text, '\r');
    return text;
}

int PtySession::waitExit(std::chrono::milliseconds timeout, std::source_location where) {
    auto deadline = Clock::now() + scaledTimeout(timeout);
    std::optional<Clock::time_point> lingerEnd;
    for (;;) {
        if (exitCode_) {
            // Output the child wrote just before exiting may still be in transit inside the pty;
            // end of output (EIO) says it has all arrived. A leftover process that keeps the
            // terminal open must not stall the test, hence the short limit.
            if (!lingerEnd) lingerEnd = Clock::now() + scaledTimeout(500ms);
            if (outputClosed_ || Clock::now() >= *lingerEnd) return *exitCode_;
            pump(*lingerEnd);
        } else if (Clock::now() >= deadline) {
            ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
                << program_ << " did not exit in time" << transcriptForFailure();
            return -1;
        } else {
            pump(deadline);
        }
    }
}

bool PtySession::running() {
    readAvailable();
    reapIfExited();
    return !exitCode_;
}

// Sleeps until output arrives, output ends, the child exits or the deadline passes.
void PtySession::pump(Clock::time_point deadline) {
    pollfd fds[2];
    nfds_t count = 0;
    if (!outputClosed_) fds[count++] = {master_, POLLIN, 0};
    bool watchChild = !exitCode_;
    if (watchChild && pidfd_ >= 0) fds[count++] = {pidfd_, POLLIN, 0};
    if (count == 0 && !watchChild) return;  // nothing left that could happen
    int waitMs = millisUntil(deadline);
    // without a pidfd to tell of the exit, the child is looked at every 20 ms
    if (watchChild && pidfd_ < 0) waitMs = std::min(waitMs, 20);
    int ready = poll(fds, count, waitMs);
    if (ready < 0 && errno != EINTR) throw std::runtime_error(std::string("PtySession: poll failed: ") + std::strerror(errno));
    readAvailable();
    reapIfExited();
}

void PtySession::readAvailable() {
    char buf[4096];
    while (!outputClosed_) {
        ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0) {
            raw_.append(buf, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            return;
        } else {
            outputClosed_ = true;  // Linux reports EIO once no process has the terminal open any more
        }
    }
}

void PtySession::reapIfExited() {
    if (exitCode_) return;
    int status;
    pid_t r;
    while ((r = waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {}
    if (r == pid_) exitCode_ = decodeStatus(status);
    // Someone else reaped it (SIGCHLD ignored, or a handler calling wait()): gone, status unknown.
    if (r < 0 && errno == ECHILD) exitCode_ = -1;
}

std::string PtySession::transcriptForFailure() const {
    std::string text = plain();
    std::size_t mark = std::min(mark_, text.size());
    std::string result = "\n--- terminal up to the last match ---\n" + text.substr(0, mark) +
                         "\n--- terminal since (where the search ran) ---\n" + text.substr(mark) + "\n--- end";
    if (exitCode_) result += " (program exited with " + std::to_string(*exitCode_) + ")";
    return result + " ---";
}

}  // namespace qvx::test
