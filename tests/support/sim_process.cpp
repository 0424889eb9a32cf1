/*
 * Starts a konnektor-sim child process in a private temporary directory, waits until its first
 * stdout line reports the port, and later stops it with SIGTERM, falling back to SIGKILL. Tests
 * read the simulator's journal file, one JSON object per line, and can block on it via inotify.
 * They steer the simulator through HTTPS control requests under /__sim sent with libcurl. The exit
 * code is recorded once, which makes stop() idempotent and tells the destructor whether a stop is
 * still owed. A non-zero exit found in the destructor fails the owning test.
 */
#include "sim_process.h"

#include "temp_dir.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string_view>

namespace qvx::test {

namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::ordered_json;

constexpr std::chrono::seconds kReadyWithin{20};
constexpr std::chrono::seconds kStopWithin{10};    // of SIGTERM
constexpr std::string_view kReadyLine = "READY ";  // followed by the port

// Milliseconds left until the deadline, clamped to 0 once it has passed, so the value can go
// straight into poll() and 0 reads as "time is up".
int msUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Shell-style exit code: the exit status as is, or 128 + signal (SIGKILL, 9, gives 137). Any other
// status, such as a stopped child, gives -1.
int decodeWaitStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Returns -1 when the kernel lacks pidfd_open; waitForExit then falls back to a blocking waitpid.
int openPidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// True once the child has exited (and is reaped into `status`); false when the deadline passed first.
bool waitForExit(pid_t pid, int pidfd, Clock::time_point deadline, int& status) {
    // A non-blocking reap comes first on each turn. The pidfd only becomes readable once the child
    // exits, so the poll just wakes the loop to reap it.
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return true;
        if (r < 0 && errno != EINTR) return true;  // someone else reaped it; nothing left to wait for
        if (pidfd < 0) {
            // Without a pidfd there is nothing to poll on; a blocking wait still ends when the child does.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            return true;
        }
        // Checked only while the child is still running, so a child that has already exited is
        // reaped even after the deadline.
        const int left = msUntil(deadline);
        if (left == 0) return false;
        pollfd p{pidfd, POLLIN, 0};
        poll(&p, 1, left);
    }
}

// libcurl write callback. Returning the full byte count tells curl everything was taken; any other
// value would abort the transfer.
std::size_t appendToString(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// curl_global_init is not thread-safe, so std::call_once runs it exactly once per process,
// whichever thread first sends a control request.
void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// The test process's pid spread over the last three octets; pid 70000 (0x11170) gives
// 127.1.17.112.
std::string uniqueLoopbackAddress() {
    const auto pid = static_cast<unsigned>(getpid());
    return "127." + std::to_string((pid >> 16) & 255) + "." + std::to_string((pid >> 8) & 255) + "." + std::to_string(pid & 255);
}

SimProcess::SimProcess(SimOptions options) { start(options); }

SimProcess::~SimProcess() {
    // A crash or a sanitizer report in the simulator shows only in its exit code, so the test owning it fails.
    if (running()) {
        // stop() returns -1 after a kill it has already reported, and 0 on a clean exit. Only a
        // positive status, an exit code or 128 + signal, is reported here.
        if (const int code = stop(); code > 0) {
            ADD_FAILURE() << "konnektor-sim exited with status " << code << "; its stderr:\n" << stderrText();
        }
    }
    if (stdout_ >= 0) close(stdout_);
    if (pidfd_ >= 0) close(pidfd_);
}

std::string SimProcess::baseUrl() const { return "https://" + addr_ + ":" + std::to_string(port_); }

// Called only from the constructor. On any failure it throws after the child is reaped and
// exitCode_ is set, so the destructor does not stop it again.
void SimProcess::start(const SimOptions& options) {
    dir_ = std::make_unique<TempDir>();
    addr_ = options.addr.empty() ? uniqueLoopbackAddress() : options.addr;

    std::string scenario = options.scenario;
    // The patch goes into a copy written to the temporary directory; the scenario file itself is
    // never changed.
    if (!options.scenarioPatch.is_null()) {
        json doc = json::parse(readFile(scenario));
        doc.merge_patch(options.scenarioPatch);
        scenario = (dir_->path() / "scenario.json").string();
        writeFile(scenario, doc.dump(2));
    }
    journalFile_ = dir_->path() / "journal.jsonl";
    writeFile(journalFile_, "");  // exists from the start, so it can be watched
    stderrFile_ = dir_->path() / "sim-stderr.log";

    // argv[0] must be a full path because execv does no PATH search.
    std::vector<std::string> args{
        QVX_SIM_BINARY, "--scenario",         scenario, "--addr", addr_, "--port", std::to_string(options.port),
        "--journal",    journalFile_.string()};
    downloadPort_ = options.downloadPort;
    httpPort_ = options.httpPort;
    soapPort_ = options.soapPort;
    // A port of 0 leaves its flag out, so that server stays off in the simulator.
    for (const auto& [flag, port] : {std::pair{"--download-port", downloadPort_}, std::pair{"--http-port", httpPort_},
                                     std::pair{"--soap-port", soapPort_}}) {
        if (port == 0) continue;
        args.push_back(flag);
        args.push_back(std::to_string(port));
    }
    if (downloadPort_ != 0) {
        caFile_ = dir_->path() / "test-ca.pem";
        args.push_back("--ca-out");
        args.push_back(caFile_.string());
    }
    if (!options.stateFile.empty()) {
        args.push_back("--state");
        args.push_back(options.stateFile.string());
    }
    if (options.holdAnswer != 0) {
        args.push_back("--hold-answer");
        args.push_back(std::to_string(options.holdAnswer));
    }
    for (const auto& [key, definition] : options.faults) {
        args.push_back("--fault");
        args.push_back(key + "=" + definition);
    }
    args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
    // argv and stderrPath are built before fork(), because the child may only make
    // async-signal-safe calls and so must not allocate. The pointers stay valid as long as `args`
    // is untouched.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string stderrPath = stderrFile_.string();

    int out[2];
    // O_CLOEXEC keeps the parent's read end out of the simulator. dup2 gives the new STDOUT_FILENO
    // a descriptor without that flag, so the child keeps its stdout across exec.
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    // Taken before fork(), so the child can detect a parent that died before prctl armed the death
    // signal; getppid() then no longer matches.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
        close(out[0]);
        close(out[1]);
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    if (pid_ == 0) {
        // Only async-signal-safe calls from here on: the test process may have other threads.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        dup2(out[1], STDOUT_FILENO);
        const int err = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (err >= 0) dup2(err, STDERR_FILENO);
        // The child inherits the forking thread's signal mask; clearing it lets SIGTERM from
        // stop() reach the simulator.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(argv[0], argv.data());
        const char msg[] = "konnektor-sim: exec failed\n";
        [[maybe_unused]] auto ignored = write(STDERR_FILENO, msg, sizeof msg - 1);
        _exit(127);
    }
    // Closing the write end here lets read() see EOF once the child exits, instead of blocking on
    // a descriptor the parent still holds.
    close(out[1]);
    stdout_ = out[0];
    pidfd_ = openPidfd(pid_);

    const auto deadline = Clock::now() + kReadyWithin;
    std::string text;
    std::string problem;
    for (;;) {
        // Only the first complete line counts. "READY 9443" sets port_ to 9443, which is how a
        // port of 0 chosen by the kernel becomes known; any other first line is a failure.
        if (const auto eol = text.find('\n'); eol != std::string::npos) {
            const std::string line = text.substr(0, eol);
            if (line.starts_with(kReadyLine)) {
                port_ = std::stoi(line.substr(kReadyLine.size()));
                return;
            }
            problem = "printed \"" + line + "\" instead of READY";
            break;
        }
        pollfd p{stdout_, POLLIN, 0};
        const int left = msUntil(deadline);
        // A deadline already passed skips the poll; poll() returning 0 means no output arrived
        // within the time left.
        if (left == 0 || poll(&p, 1, left) == 0) {
            problem = "was not ready within " + std::to_string(kReadyWithin.count()) + " s";
            break;
        }
        char buf[256];
        const ssize_t n = read(stdout_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // A read of 0 is EOF: the child closed stdout, normally by exiting.
        if (n <= 0) {
            problem = "exited before it was ready";
            break;
        }
        text.append(buf, static_cast<std::size_t>(n));
    }

    // The child is killed and reaped on every failure path, so no simulator outlives the
    // exception.
    kill(pid_, SIGKILL);
    int status = 0;
    waitForExit(pid_, -1, deadline, status);
    exitCode_ = decodeWaitStatus(status);
    close(stdout_);
    stdout_ = -1;
    if (pidfd_ >= 0) close(pidfd_);
    pidfd_ = -1;
    throw std::runtime_error("konnektor-sim on " + addr_ + ":" + std::to_string(options.port) + " " + problem + " (exit status " +
                             std::to_string(*exitCode_) + "); its stderr:\n" + stderrText());
}

int SimProcess::stop(std::source_location where) {
    // A recorded exit code means the child is already reaped; a second signal could hit an
    // unrelated process that reused the pid.
    if (exitCode_) return *exitCode_;
    kill(pid_, SIGTERM);
    int status = 0;
    if (waitForExit(pid_, pidfd_, Clock::now() + kStopWithin, status)) {
        exitCode_ = decodeWaitStatus(status);
    } else {
        kill(pid_, SIGKILL);
        // After SIGKILL, a -1 pidfd makes waitForExit block until the child is reaped, whatever
        // the deadline.
        waitForExit(pid_, -1, Clock::now(), status);
        exitCode_ = -1;
        // The failure is attributed to the caller's line via the defaulted source_location, not to
        // this file.
        ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
            << "konnektor-sim did not stop within " << kStopWithin.count() << " s of SIGTERM; its stderr:\n"
            << stderrText();
    }
    return *exitCode_;
}

std::vector<json> SimProcess::journal() const {
    const std::string text = readFile(journalFile_);
    std::vector<json> entries;
    std::size_t pos = 0;
    // A line without its newline is still being written; it shows up complete next time.
    for (auto eol = text.find('\n'); eol != std::string::npos; pos = eol + 1, eol = text.find('\n', pos)) {
        // Each complete line is parsed on its own; an empty journal yields an empty vector, and a
        // malformed line throws from json::parse.
        entries.push_back(json::parse(text.substr(pos, eol - pos)));
    }
    return entries;
}

std::vector<std::string> SimProcess::journalPaths() const {
    std::vector<std::string> paths;
    // Entries like {"method":"GET","path":"/x"} become "GET /x".
    for (const auto& e : journal()) paths.push_back(e["method"].get<std::string>() + " " + e["path"].get<std::string>());
    return paths;
}

void SimProcess::clearJournal() {
    // Truncating keeps the file (and any watch on it); the simulator appends, so it carries on at the new end.
    std::filesystem::resize_file(journalFile_, 0);
}

bool SimProcess::waitForJournal(const std::function<bool(const std::vector<json>&)>& ready,
                                std::chrono::milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    // Non-blocking, so the drain loop below ends with EAGAIN once every queued event has been
    // read.
    const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0) throw std::runtime_error(std::string("inotify_init1: ") + std::strerror(errno));
    // Watch first, then look: a line written in between still wakes the poll.
    if (inotify_add_watch(fd, journalFile_.c_str(), IN_MODIFY) < 0) {
        close(fd);
        throw std::runtime_error(std::string("inotify_add_watch: ") + std::strerror(errno));
    }
    bool satisfied = false;
    for (;;) {
        // The predicate sees the whole journal, re-read on each wake-up, and is checked once even
        // when the timeout is zero.
        if (ready(journal())) {
            satisfied = true;
            break;
        }
        const int left = msUntil(deadline);
        if (left == 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, left) > 0) {
            char events[4096];
            // The event contents are irrelevant; draining them keeps the next poll from returning
            // at once for writes already seen.
            while (read(fd, events, sizeof events) > 0) {}
        }
    }
    close(fd);
    return satisfied;
}

std::string SimProcess::control(const std::string& method, const std::string& path, const std::string& body) {
    initCurlOnce();
    // A fresh easy handle per request, cleaned up before any throw.
    CURL* h = curl_easy_init();
    if (!h) throw std::runtime_error("curl_easy_init failed");
    const std::string url = baseUrl() + path;
    std::string response;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // Proxy variables a test sets in the environment must not divert control requests.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    // The simulator's certificate is made up at start-up; there is nothing to check it against.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);  // seconds; a control request is answered at once
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendToString);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &response);
    // The header list is built for every request but attached only to POSTs. An explicit size
    // keeps curl from taking strlen of the body.
    if (method == "POST") {
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    const CURLcode code = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(h);
    curl_slist_free_all(headers);
    if (code != CURLE_OK) {
        throw std::runtime_error(method + " " + url + " failed: " + curl_easy_strerror(code));
    }
    // Any status other than 200 throws, with the simulator's response body in the message.
    if (status != 200) {
        throw std::runtime_error(method + " " + url + " answered " + std::to_string(status) + ": " + response);
    }
    return response;
}

void SimProcess::setFault(const std::string& key, const json& definition) {
    control("POST", "/__sim/faults", json{{key, definition}}.dump());
}

// The same endpoint as setFault, with the key mapped to null, e.g. {"KEY":null}.
void SimProcess::clearFault(const std::string& key) { control("POST", "/__sim/faults", json{{key, nullptr}}.dump()); }

void SimProcess::releaseDelays() { control("POST", "/__sim/release", ""); }

json SimProcess::state() { return json::parse(control("GET", "/__sim/state", "")); }

// at() throws when the state lacks one of the required counters.
// {"pairing":{"CT1":{"successes":2}}} gives pairings["CT1"] = 2.
SimCounters SimProcess::counters() {
    const json s = state();
    SimCounters c;
    c.registrations = s.at("registrations").get<long long>();
    c.deregistrations = s.at("deregistrations").get<long long>();
    const json pairings = s.value("pairing", json::object());  // none until a terminal was asked to pair
    for (const auto& [ctId, pairing] : pairings.items()) {
        c.pairings[ctId] = pairing.value("successes", 0LL);
    }
    c.pinChanges = s.at("pin_changes").get<std::map<std::string, long long>>();
    c.pinUnblocks = s.at("pin_unblocks").get<std::map<std::string, long long>>();
    return c;
}

void SimProcess::holdAnswer(int n) { control("POST", "/__sim/hold", json{{"request", n}}.dump()); }

std::optional<json> SimProcess::waitUntilHeld(std::chrono::milliseconds timeout) {
    // The simulator waits for the hold itself, in slices well inside the control request's own time limit.
    constexpr long kSliceMs = 10'000;
    const auto deadline = Clock::now() + timeout;
    // Each request asks the simulator to wait up to 10 s. A 25 s timeout gives waits of 10000,
    // 10000 and about 5000 ms. Once the deadline has passed, one last request with wait_ms=0 still
    // checks for a held answer.
    for (;;) {
        const long wait = std::min<long>(msUntil(deadline), kSliceMs);
        const json held = json::parse(control("GET", "/__sim/held?wait_ms=" + std::to_string(wait), "")).at("held");
        if (!held.is_null()) return held;
        if (msUntil(deadline) == 0) return std::nullopt;
    }
}

void SimProcess::releaseHeld() { control("POST", "/__sim/release", ""); }

void SimProcess::insertCard(const json& card) { control("POST", "/__sim/insert-card", card.dump()); }

void SimProcess::endSession(std::optional<int> after, EndedAnswer answer) {
    // Example body with `after` = 3: {"answer":"forbidden","after":3}.
    json body = {{"answer", answer == EndedAnswer::LoginPage ? "login_page" : "forbidden"}};
    if (after) body["after"] = *after;
    control("POST", "/__sim/end-session", body.dump());
}

void SimProcess::reset() { control("POST", "/__sim/reset", "{}"); }

std::string SimProcess::stderrText() const {
    // The log can be missing, for instance when the child could not open it; any error while
    // reading yields an empty string, so failure messages still come out.
    try {
        return readFile(stderrFile_);
    } catch (const std::exception&) {
        return "";
    }
}

}  // namespace qvx::test
