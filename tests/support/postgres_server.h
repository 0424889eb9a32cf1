#pragma once
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "temp_dir.h"

namespace qvx::test {

// The bin directory of the newest PostgreSQL installed the Debian way (/usr/lib/postgresql/N/bin),
// else the directory of an initdb on PATH; nothing when there is none.
std::optional<std::filesystem::path> postgresBinDirectory();

// A private PostgreSQL server in a temporary directory, listening on 127.0.0.1 only (and on a
// socket in that directory), trusting every local login, with the practice software's role
// "tavu_peltis_admin", its database "tavu_peltis_db" and the empty KIM tables of schema "peltis".
//
// initdb and postgres refuse to run as root: as root they run as the user "postgres" (or
// "nobody"). The server receives SIGQUIT when the thread that started it ends, so a crashed test
// leaves no server behind.
class PostgresServer {
public:
    // Throws std::runtime_error (with the server's log) when the server does not come up.
    explicit PostgresServer(const std::filesystem::path& binDirectory);
    ~PostgresServer() = default;
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    int port() const { return port_; }
    // PGHOST and PGPORT for a client of this server.
    std::vector<std::pair<std::string, std::string>> clientEnvironment() const;

    // Runs statements in the practice database as its administrator role; throws with the
    // server's message when one fails.
    void execute(const std::string& statements) const;

private:
    void runAsServerUser(const std::vector<std::string>& args, const std::filesystem::path& logFile);
    bool startOnFreePort();
    void execute(const std::string& statements, const std::string& database, const std::string& user) const;

    // The running server and the thread copying its output to the log; stopped on destruction,
    // also when the constructor fails half-way.
    struct Process {
        pid_t pid = -1;
        std::thread logReader;
        Process() = default;
        Process(const Process&) = delete;
        Process& operator=(const Process&) = delete;
        ~Process();
    };

    std::filesystem::path bin_;
    TempDir dir_;
    std::optional<std::pair<uid_t, gid_t>> serverUser_;  // set when running as root
    int port_ = 0;
    std::filesystem::path logFile_;
    Process process_;
};

// One server per test process, started on first use and stopped at the process's end (ctest runs
// every test case in a process of its own, so few cases should need it). nullptr when PostgreSQL
// is not installed: the caller skips.
PostgresServer* sharedPostgres();

}  // namespace qvx::test
