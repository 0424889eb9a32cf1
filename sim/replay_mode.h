#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace qvx::sim {

struct ReplayOptions {
    std::filesystem::path trace;
    std::string addr;
    int port = 0;          // the web administration, with the routing-test targets; 0: the kernel picks one
    int downloadPort = 0;  // 0 for these three: the server is off
    int httpPort = 0;
    int soapPort = 0;
    std::optional<std::string> caOut;
    std::optional<std::string> journal;
};

// konnektor-sim --replay TRACE: the servers of the trace on loopback, each answering as traced. Prints "READY <admin
// port>" once every server accepts connections; on SIGTERM every request that differed from the trace, was not in it
// or never came goes to stderr, and the exit status is 0 only when there was none (3 otherwise). Expects the signals
// SIGTERM, SIGINT and SIGUSR1 blocked, as run() leaves them.
int runReplay(const ReplayOptions& options);

}  // namespace qvx::sim
