/*
 * Runs a throwaway PostgreSQL server for tests and executes SQL on it through libpq. The
 * constructor picks an unprivileged user when running as root, runs initdb, starts postgres on a
 * free loopback port with up to three tries, and creates the role, database and schema.
 * startOnFreePort reads the server's output up to the ready line, then hands the pipe to a thread
 * that appends the rest to the log. Process's destructor stops the server and joins that thread.
 * sharedPostgres builds one server for the whole run on first use.
 */
#include "postgres_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "pty_session.h"

namespace qvx::test {
namespace fs = std::filesystem;

namespace {

// lc_messages=C keeps this line in English, so the search can find it.
constexpr const char* kReadyLine = "database system is ready to accept connections";

// Owns one file descriptor and closes it on destruction or reset; release hands it over without
// closing it.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Binding to port 0 lets the kernel choose a free port, and getsockname reads it back. The socket
// closes on return, so the port can be taken again before postgres binds to it.
int freeLoopbackPort() {
    Fd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (s.get() < 0 || ::bind(s.get(), reinterpret_cast<sockaddr*>(&a), len) != 0 ||
        ::getsockname(s.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("no free port on 127.0.0.1");
    return ntohs(a.sin_port);
}

// Starts a program with standard output and error on `outFd`, as `user` when given (through
// setpriv), in `cwd`. The program receives SIGQUIT when the calling thread ends.
pid_t spawn(std::vector<std::string> args, const fs::path& cwd, int outFd, const std::optional<std::pair<uid_t, gid_t>>& user) {
    if (user) {
        // setpriv switches the ids and sets the death signal itself, after the switch, because a
        // change of credentials clears one set earlier.
        args.insert(args.begin(), {"setpriv", "--reuid=" + std::to_string(user->first), "--regid=" + std::to_string(user->second),
                                   "--clear-groups", "--pdeathsig=QUIT", "--"});
    }
    // argv points into the local args, which stays alive in the child until exec.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string dir = cwd.string();
    // Taken before fork so that the child can tell whether the parent died before prctl took
    // effect.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        if (!user) {
            ::prctl(PR_SET_PDEATHSIG, SIGQUIT);
            // A parent that already ended means the signal would never arrive, so the child quits.
            if (::getppid() != parent) ::_exit(126);
        }
        // Standard input is read from /dev/null. Failures before exec exit with 126 and a failed
        // exec with 127, following the shell's convention.
        const int null = ::open("/dev/null", O_RDONLY);
        if (null < 0 || ::dup2(null, STDIN_FILENO) < 0 || ::dup2(outFd, STDOUT_FILENO) < 0 || ::dup2(outFd, STDERR_FILENO) < 0 ||
            ::chdir(dir.c_str()) != 0)
            ::_exit(126);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Retries on EINTR. Returns -1 when waitpid fails in another way. A signalled process gives 128
// plus the signal number, for example SIGQUIT (3) gives 131.
int waitExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Returns empty text when the log cannot be read, so that error messages can always include it.
std::string fileText(const fs::path& p) {
    try {
        return readFile(p);
    } catch (const std::exception&) {
        return "";
    }
}

}  // namespace

// Prefers the highest numbered directory under /usr/lib/postgresql that has bin/initdb, for
// example 16 over 15, and skips names that do not start with a number. Otherwise it takes the
// first PATH entry that holds both initdb and postgres. ec keeps a missing directory from
// throwing.
std::optional<fs::path> postgresBinDirectory() {
    std::optional<fs::path> best;
    int bestVersion = -1;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        const std::string name = entry.path().filename().string();
        char* end = nullptr;
        const long version = std::strtol(name.c_str(), &end, 10);
        if (end == name.c_str() || !fs::exists(entry.path() / "bin" / "initdb", ec)) continue;
        if (version > bestVersion) {
            bestVersion = static_cast<int>(version);
            best = entry.path() / "bin";
        }
    }
    if (best) return best;
    if (const char* path = std::getenv("PATH")) {
        std::string dirs(path);
        // "<=" lets the loop reach a trailing empty entry. Empty entries, as in "a::b", are
        // skipped.
        for (std::size_t start = 0; start <= dirs.size();) {
            const std::size_t end = std::min(dirs.find(':', start), dirs.size());
            const fs::path dir = dirs.substr(start, end - start);
            if (!dir.empty() && fs::exists(dir / "initdb", ec) && fs::exists(dir / "postgres", ec)) return dir;
            start = end + 1;
        }
    }
    return std::nullopt;
}

PostgresServer::PostgresServer(const fs::path& binDirectory) : bin_(binDirectory) {
    // PostgreSQL refuses to run as root, so the data directory goes to postgres, or else nobody,
    // and every server program runs as that user.
    if (::geteuid() == 0) {
        const passwd* pw = ::getpwnam("postgres");
        if (!pw) pw = ::getpwnam("nobody");
        if (!pw) throw std::runtime_error("no unprivileged user to run PostgreSQL as");
        serverUser_ = std::make_pair(pw->pw_uid, pw->pw_gid);
        if (::chown(dir_.path().c_str(), pw->pw_uid, pw->pw_gid) != 0)
            throw std::runtime_error(std::string("chown: ") + std::strerror(errno));
    }
    logFile_ = dir_ / "postgres.log";
    // trust authentication lets execute connect without a password.
    runAsServerUser({(bin_ / "initdb").string(), "-D", (dir_ / "data").string(), "-A", "trust", "-U", "postgres", "-E", "UTF8",
                     "--locale=C", "--no-sync"},
                    dir_ / "initdb.log");
    // Another process may take the port between our look and the server's bind: try again then.
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) started = startOnFreePort();
    if (!started) throw std::runtime_error("PostgreSQL found no free port:\n" + fileText(logFile_));
    // The role and database are created by the postgres superuser. The schema is then created as
    // the new owner, so that it owns the tables.
    execute("CREATE ROLE tavu_peltis_admin LOGIN", "postgres", "postgres");
    execute("CREATE DATABASE tavu_peltis_db OWNER tavu_peltis_admin", "postgres", "postgres");
    execute(
        "CREATE SCHEMA peltis;"
        "CREATE TABLE peltis.kim_clientmodules (cmid integer PRIMARY KEY, cmpath text);"
        "CREATE TABLE peltis.kim_addresses (kim_address text, active boolean, mdn bigint, iccsn text,"
        " clientmodule integer REFERENCES peltis.kim_clientmodules(cmid));",
        "tavu_peltis_db", "tavu_peltis_admin");
}

PostgresServer::Process::~Process() {
    if (pid > 0) {
        ::kill(pid, SIGQUIT);  // immediate shutdown: the data goes away with the directory
        // The log thread reads until the server's end of the pipe closes, so the server is stopped
        // and reaped before the join.
        waitExit(pid);
    }
    if (logReader.joinable()) logReader.join();
}

// The log file is truncated first. On a non-zero exit code, its text goes into the exception.
void PostgresServer::runAsServerUser(const std::vector<std::string>& args, const fs::path& logFile) {
    Fd log(::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (log.get() < 0) throw std::runtime_error("cannot write " + logFile.string());
    const int code = waitExit(spawn(args, dir_.path(), log.get(), serverUser_));
    if (code != 0) throw std::runtime_error(args[0] + " failed (" + std::to_string(code) + "):\n" + fileText(logFile));
}

// Returns false only when the chosen port was taken, so that the caller retries; any other failure
// throws.
bool PostgresServer::startOnFreePort() {
    port_ = freeLoopbackPort();
    int fds[2];
    // O_CLOEXEC keeps the pipe out of other children. dup2 in the child still gives the server its
    // own descriptors.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    Fd readEnd(fds[0]);
    Fd writeEnd(fds[1]);
    process_.pid = spawn({(bin_ / "postgres").string(), "-D", (dir_ / "data").string(), "-p", std::to_string(port_), "-c",
                          "listen_addresses=127.0.0.1", "-c", "unix_socket_directories=" + dir_.path().string(), "-c",
                          "fsync=off", "-c", "full_page_writes=off", "-c", "synchronous_commit=off", "-c", "lc_messages=C"},
                         dir_.path(), writeEnd.get(), serverUser_);
    // Closing our write end lets read see end of file once the server exits, instead of blocking.
    writeEnd.reset();

    // The server says on its standard error when it accepts connections; read up to that line.
    std::string seen;
    // The time left is recomputed on each pass, so all reads together stay within one deadline.
    const auto deadline = std::chrono::steady_clock::now() + scaledTimeout(std::chrono::seconds(60));
    bool ready = false;
    while (!ready) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{readEnd.get(), POLLIN, 0};
        // An expired deadline or a poll timeout ends the wait as not ready.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) == 0) break;
        char buf[4096];
        const ssize_t n = ::read(readEnd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // End of file means the server exited before it was ready.
        if (n <= 0) break;
        seen.append(buf, static_cast<std::size_t>(n));
        ready = seen.find(kReadyLine) != std::string::npos;
    }
    // The output seen so far is written before the thread starts appending to the log.
    writeFile(logFile_, seen);
    if (!ready) {
        ::kill(process_.pid, SIGQUIT);
        waitExit(std::exchange(process_.pid, -1));
        // A bind failure means the port was lost in the meantime, so the caller tries a new one.
        if (seen.find("could not bind") != std::string::npos || seen.find("already in use") != std::string::npos) return false;
        throw std::runtime_error("PostgreSQL did not start:\n" + seen);
    }
    // From here on the server's output goes on into the log until it ends.
    process_.logReader = std::thread([fd = readEnd.release(), file = logFile_] {
        Fd in(fd);
        std::ofstream out(file, std::ios::binary | std::ios::app);
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(in.get(), buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            out.write(buf, n);
            out.flush();
        }
    });
    return true;
}

// Lets a client program reach this server over TCP on the chosen port.
std::vector<std::pair<std::string, std::string>> PostgresServer::clientEnvironment() const {
    return {{"PGHOST", "127.0.0.1"}, {"PGPORT", std::to_string(port_)}};
}

void PostgresServer::execute(const std::string& statements) const { execute(statements, "tavu_peltis_db", "tavu_peltis_admin"); }

// Each call opens its own connection. PQexec runs several statements separated by semicolons as
// one implicit transaction. Any failure throws with the statements and the server's message.
void PostgresServer::execute(const std::string& statements, const std::string& database, const std::string& user) const {
    const std::string conninfo = "host=127.0.0.1 port=" + std::to_string(port_) + " dbname=" + database + " user=" + user;
    const std::unique_ptr<PGconn, void (*)(PGconn*)> conn(PQconnectdb(conninfo.c_str()), PQfinish);
    if (PQstatus(conn.get()) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(conn.get()));
    const std::unique_ptr<PGresult, void (*)(PGresult*)> result(PQexec(conn.get(), statements.c_str()), PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error(statements + ": " + PQerrorMessage(conn.get()));
}

PostgresServer* sharedPostgres() {
    // The static is built once, on the first call, and is null when no binaries are found. If
    // construction throws, the next call tries again.
    static const std::unique_ptr<PostgresServer> server = []() -> std::unique_ptr<PostgresServer> {
        const auto bin = postgresBinDirectory();
        return bin ? std::make_unique<PostgresServer>(*bin) : nullptr;
    }();
    return server.get();
}

}  // namespace qvx::test
