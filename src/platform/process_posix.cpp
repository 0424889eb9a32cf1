#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/command_line.h"
#include "platform/descriptor.h"
#include "platform/interrupt.h"
#include "platform/process.h"
#include "platform/program_output.h"

extern char** environ;

namespace qvx {
namespace fs = std::filesystem;

namespace {

// Where the program's output goes. Captured: standard output into the given pipe (or nowhere
// without one), standard input from the null device and error output discarded (system tools must
// never wait for a password).
enum class Output { Inherited, Discarded, Captured };

bool isExecutableFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
public:
    SpawnAttributes() { posix_spawnattr_init(&attributes_); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

[[noreturn]] void failWith(const char* what, int error) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(error));
}

pid_t spawn(const fs::path& program, const std::vector<std::string>& args, Output output, int captureFd = -1) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    SpawnActions actions;
    if (output == Output::Discarded) {
        if (const int rc = posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0))
            failWith("posix_spawn_file_actions_addopen", rc);
        if (const int rc = posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO))
            failWith("posix_spawn_file_actions_adddup2", rc);
    } else if (output == Output::Captured) {
        if (const int rc = posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0))
            failWith("posix_spawn_file_actions_addopen", rc);
        if (const int rc = captureFd >= 0
                               ? posix_spawn_file_actions_adddup2(actions.get(), captureFd, STDOUT_FILENO)
                               : posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0))
            failWith("posix_spawn_file_actions (standard output)", rc);
        if (const int rc = posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0))
            failWith("posix_spawn_file_actions_addopen", rc);
    }
    // Our Ctrl+C handler and the ignored SIGPIPE are ours alone: the program gets the defaults.
    SpawnAttributes attributes;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(attributes.get(), &defaults);
    posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGDEF);

    (void)std::fflush(stdout);  // our output first; a console that cannot take it changes nothing here
    pid_t pid = -1;
    if (const int rc = posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), environ))
        throw std::runtime_error("Programm '" + args[0] + "' konnte nicht gestartet werden: " + std::strerror(rc));
    return pid;
}

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

int reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) failWith("waitpid", errno);
    }
    return status;
}

int exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Waits for the child and for Ctrl+C together, so a Ctrl+C pressed just before the wait begins
// is not missed. Without process descriptors (old kernels) the signal cutting waitpid short has
// to do.
int waitForExit(pid_t pid) {
    const Descriptor pidfd(openPidfd(pid));
    int wake = interruptWakeFd();
    int status = 0;
    for (;;) {
        if (interruptRequested()) {
            ::kill(pid, SIGTERM);
            reap(pid);
            throw Interrupted();
        }
        if (pidfd.get() < 0) {
            if (::waitpid(pid, &status, 0) == pid) break;
            if (errno != EINTR) failWith("waitpid", errno);
            continue;
        }
        pollfd fds[2] = {{pidfd.get(), POLLIN, 0}, {wake, POLLIN, 0}};
        if (::poll(fds, wake >= 0 ? 2 : 1, -1) < 0) {
            if (errno != EINTR) failWith("poll", errno);
            continue;
        }
        // A wake-up left over without a pending Ctrl+C must not turn the wait into a busy loop.
        if (wake >= 0 && fds[1].revents != 0 && !interruptRequested()) wake = -1;
        if (fds[0].revents != 0 && !interruptRequested()) {
            status = reap(pid);
            break;
        }
    }
    return exitCodeOf(status);
}

std::optional<fs::path> findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string dirs(path);
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && isExecutableFile(fs::path(dir) / name)) return fs::path(dir) / name;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return std::nullopt;
}

// A system tool is taken from PATH only, never from the working directory (which belongs to the
// practice software).
fs::path systemTool(const std::vector<std::string>& args) {
    if (args.empty() || args[0].empty()) throw std::invalid_argument("system tool: no program given");
    const auto program = args[0].find('/') == std::string::npos ? findOnPath(args[0]) : std::optional<fs::path>(args[0]);
    if (!program || !isExecutableFile(*program)) throw std::runtime_error("Programm '" + args[0] + "' nicht gefunden");
    return *program;
}

int run(const std::vector<std::string>& args, Output output) {
    if (args.empty() || args[0].empty()) throw std::invalid_argument("runProgram: no program given");
    throwIfInterrupted();
    const auto program = findProgram(args[0]);
    if (!program) throw std::runtime_error("Programm '" + args[0] + "' nicht gefunden");
    return waitForExit(spawn(*program, args, output));
}

}  // namespace

std::optional<fs::path> findProgram(const std::string& name) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string::npos) {
        if (isExecutableFile(name)) return fs::path(name);
        return std::nullopt;
    }
    if (isExecutableFile(fs::current_path() / name)) return fs::current_path() / name;
    return findOnPath(name);
}

std::optional<fs::path> findSystemProgram(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    return findOnPath(name);
}

int runProgram(const std::vector<std::string>& args) { return run(args, Output::Inherited); }

int runProgramDiscardingOutput(const std::vector<std::string>& args) { return run(args, Output::Discarded); }

int runCommandLineDiscardingOutput(const std::string& commandLine) {
    return run(splitWindowsCommandLine(commandLine), Output::Discarded);
}

// System tools are always waited for to the end, Ctrl+C or not: a service half stopped or
// started must not be left behind by an interrupted wait.
ProgramOutput captureProgramOutput(const std::vector<std::string>& args) {
    const fs::path program = systemTool(args);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) failWith("pipe", errno);
    const Descriptor readEnd(fds[0]);
    pid_t pid = -1;
    {
        const Descriptor writeEnd(fds[1]);
        pid = spawn(program, args, Output::Captured, writeEnd.get());
    }  // our copy of the write end closed: the end of output is seen once the program's closes too
    std::string output;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(readEnd.get(), buf, sizeof buf);
        if (n > 0) {
            output.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    return ProgramOutput{exitCodeOf(reap(pid)), std::move(output)};
}

int runProgramQuietly(const std::vector<std::string>& args) {
    return exitCodeOf(reap(spawn(systemTool(args), args, Output::Captured)));
}

fs::path executableDirectory() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path();
    return self.parent_path();
}

}  // namespace qvx
