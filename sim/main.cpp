// konnektor-sim: a stand-in for the Konnektor's web administration, for integration and end-to-end tests.
//
//   konnektor-sim --scenario FILE [--addr 127.0.0.1] [--port 9443] [--journal FILE] [--fault KEY=JSON]...
//
// Prints "READY <port>" on stdout once it accepts connections; everything else goes to stderr.

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "admin_server.h"
#include "control_api.h"
#include "encoding.h"
#include "faults.h"
#include "http_frontend.h"
#include "journal.h"
#include "routing_targets.h"
#include "konnektor_state.h"
#include "scenario.h"
#include "stop_signal.h"
#include "tls_identity.h"

namespace qvx::sim {
namespace {

struct Options {
    std::string scenario;
    std::string addr = "127.0.0.1";
    int port = 9443;
    std::optional<std::string> journal;
    std::vector<std::pair<std::string, std::string>> faults;
};

constexpr const char* kUsage =
    "usage: konnektor-sim --scenario FILE [--addr 127.0.0.1] [--port 9443] [--journal FILE] [--fault KEY=JSON]...\n";

Options parseArguments(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
        const std::string value = argv[++i];
        if (arg == "--scenario") {
            o.scenario = value;
        } else if (arg == "--addr") {
            o.addr = value;
        } else if (arg == "--port") {
            std::size_t used = 0;
            int port = -1;
            try {
                port = std::stoi(value, &used);
            } catch (const std::exception&) {
            }
            if (used != value.size() || port < 0 || port > 65535) throw std::invalid_argument("bad port " + value);
            o.port = port;
        } else if (arg == "--journal") {
            o.journal = value;
        } else if (arg == "--fault") {
            const auto eq = value.find('=');
            if (eq == std::string::npos || eq == 0) throw std::invalid_argument("--fault wants KEY=JSON, got " + value);
            o.faults.emplace_back(value.substr(0, eq), value.substr(eq + 1));
        } else {
            throw std::invalid_argument("unknown option " + arg);
        }
    }
    if (o.scenario.empty()) throw std::invalid_argument("--scenario is required");
    return o;
}

// Only SO_REUSEADDR: the library's default also sets SO_REUSEPORT, which would let a second simulator bind the
// same address and silently share the traffic instead of failing.
void socketOptions(socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

int run(int argc, char** argv) {
    // Signals are taken synchronously by the main thread, so handlers never run inside the server's threads.
    // SIGUSR1 is how the listening thread wakes it when the server ends on its own.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    Options options;
    try {
        options = parseArguments(argc, argv);
    } catch (const std::invalid_argument& e) {
        std::cerr << "konnektor-sim: " << e.what() << "\n" << kUsage;
        return 2;
    }

    Scenario scenario;
    FaultTable faults;
    try {
        scenario = loadScenario(options.scenario);
        faults.merge(scenario.faults);
        nlohmann::ordered_json cliFaults = nlohmann::ordered_json::object();
        for (const auto& [key, text] : options.faults) {
            const auto definition = nlohmann::ordered_json::parse(text, nullptr, false);
            if (definition.is_discarded()) throw std::invalid_argument("--fault " + key + ": not JSON: " + text);
            cliFaults[key] = definition;
        }
        faults.merge(cliFaults);
    } catch (const std::exception& e) {
        std::cerr << "konnektor-sim: " << e.what() << "\n";
        return 2;
    }

    try {
        std::optional<Journal> journalFile;
        Journal noJournal;
        if (options.journal) journalFile.emplace(*options.journal);
        Journal& journal = journalFile ? *journalFile : noJournal;

        KonnektorState state(scenario.endpoints, scenario.token.value_or(randomHex(16, true)));
        StopSignal stop;

        const TlsIdentity identity = makeTlsIdentity(options.addr);
        httplib::SSLServer server(identity.certificate.get(), identity.key.get());
        if (!server.is_valid()) throw std::runtime_error("the TLS server could not be set up");
        server.set_socket_options(socketOptions);
        // Every open keep-alive connection and every injected delay holds a thread, so the library's default of
        // about one per core runs out quickly when tests keep several clients and faults going at once.
        server.new_task_queue = [] { return new httplib::ThreadPool(32); };

        Frontend frontend(server, journal, faults, stop);
        AdminServer admin(state, scenario);
        admin.addRoutes(frontend);
        addControlRoutes(frontend, state, faults);
        addRoutingTargetRoutes(frontend);
        frontend.install();

        int port = options.port;
        if (port == 0) {
            port = server.bind_to_any_port(options.addr);
            if (port < 0) throw std::runtime_error("cannot listen on " + options.addr);
        } else if (!server.bind_to_port(options.addr, port)) {
            throw std::runtime_error("cannot listen on " + options.addr + ":" + std::to_string(port));
        }

        std::promise<void> listenDone;
        auto listenFinished = listenDone.get_future();
        const pthread_t mainThread = pthread_self();
        std::thread listener([&] {
            server.listen_after_bind();
            listenDone.set_value();
            pthread_kill(mainThread, SIGUSR1);
        });

        std::cout << "READY " << port << std::endl;

        int sig = 0;
        sigwait(&signals, &sig);
        const bool stopRequested = sig != SIGUSR1;
        stop.request();
        server.stop();

        // Idle keep-alive connections hold a server thread for several seconds before the library lets go of
        // them; the journal is already on disk, so there is nothing to wait for beyond a short grace period.
        if (listenFinished.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
            std::cerr << "konnektor-sim: connections still open, leaving without waiting for them\n";
            std::fflush(nullptr);
            std::_Exit(stopRequested ? 0 : 1);
        }
        listener.join();
        if (!stopRequested) {
            std::cerr << "konnektor-sim: the server stopped unexpectedly\n";
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "konnektor-sim: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace
}  // namespace qvx::sim

int main(int argc, char** argv) { return qvx::sim::run(argc, argv); }
