// konnektor-sim: a stand-in for the Konnektor's web administration, for integration and end-to-end tests.
//
//   konnektor-sim --scenario FILE [--scenario-patch FILE]... [--addr 127.0.0.1] [--port 9443] [--journal FILE]
//                 [--fault KEY=JSON]... [--download-port P] [--ca-out FILE] [--http-port P] [--soap-port P]
//                 [--delay-ms N] [--hold-answer K] [--state FILE]
//   konnektor-sim --replay TRACE [--addr A] [--port P] [--journal FILE] [--download-port P] [--ca-out FILE]
//                 [--http-port P] [--soap-port P]
//
// Prints "READY <port>" on stdout once every server accepts connections; everything else goes to stderr.

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "admin_server.h"
#include "answer_hold.h"
#include "client_certificates.h"
#include "control_api.h"
#include "download_servers.h"
#include "encoding.h"
#include "faults.h"
#include "http_frontend.h"
#include "journal.h"
#include "konnektor_state.h"
#include "listeners.h"
#include "registration_actions.h"
#include "replay_mode.h"
#include "routing_targets.h"
#include "scenario.h"
#include "smcb_actions.h"
#include "soap_service.h"
#include "state_file.h"
#include "stop_signal.h"
#include "terminal_actions.h"
#include "tls_connections.h"
#include "tls_identity.h"

namespace qvx::sim {
namespace {

struct Options {
    std::string scenario;
    std::vector<std::filesystem::path> scenarioPatches;  // JSON merge patches over the scenario, in this order
    std::string addr = "127.0.0.1";
    int port = 9443;
    int downloadPort = 0;  // 0 for these three: the server is off
    int httpPort = 0;
    int soapPort = 0;
    int delayMs = 0;                      // added to every answer of the administration
    std::optional<long long> holdAnswer;  // the journaled request of the administration whose answer waits, from 1
    std::optional<std::filesystem::path> state;
    std::optional<std::string> caOut;
    std::optional<std::string> journal;
    std::vector<std::pair<std::string, std::string>> faults;
    std::optional<std::string> replay;  // a trace whose servers to play instead of a scenario
};

constexpr const char* kUsage =
    "usage: konnektor-sim --scenario FILE [--scenario-patch FILE]... [--addr 127.0.0.1] [--port 9443]\n"
    "                     [--journal FILE] [--fault KEY=JSON]... [--download-port P] [--ca-out FILE]\n"
    "                     [--http-port P] [--soap-port P] [--delay-ms N] [--hold-answer K] [--state FILE]\n"
    "       konnektor-sim --replay TRACE [--addr 127.0.0.1] [--port 9443] [--journal FILE] [--download-port P]\n"
    "                     [--ca-out FILE] [--http-port P] [--soap-port P]\n";

int parsePort(const std::string& value, int lowest) {
    std::size_t used = 0;
    int port = -1;
    try {
        port = std::stoi(value, &used);
    } catch (const std::exception&) {}
    if (used != value.size() || port < lowest || port > 65535) throw std::invalid_argument("bad port " + value);
    return port;
}

int parseCount(const std::string& value) {
    std::size_t used = 0;
    int n = -1;
    try {
        n = std::stoi(value, &used);
    } catch (const std::exception&) {}
    if (used != value.size() || n < 0) throw std::invalid_argument("bad number " + value);
    return n;
}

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
        } else if (arg == "--scenario-patch") {
            o.scenarioPatches.push_back(value);
        } else if (arg == "--addr") {
            o.addr = value;
        } else if (arg == "--port") {
            o.port = parsePort(value, 0);
        } else if (arg == "--download-port") {
            o.downloadPort = parsePort(value, 1);
        } else if (arg == "--http-port") {
            o.httpPort = parsePort(value, 1);
        } else if (arg == "--soap-port") {
            o.soapPort = parsePort(value, 1);
        } else if (arg == "--delay-ms") {
            o.delayMs = parseCount(value);
        } else if (arg == "--hold-answer") {
            o.holdAnswer = parseCount(value);
            if (*o.holdAnswer == 0) throw std::invalid_argument("--hold-answer counts from 1");
        } else if (arg == "--state") {
            o.state = value;
        } else if (arg == "--ca-out") {
            o.caOut = value;
        } else if (arg == "--journal") {
            o.journal = value;
        } else if (arg == "--replay") {
            o.replay = value;
        } else if (arg == "--fault") {
            const auto eq = value.find('=');
            if (eq == std::string::npos || eq == 0) throw std::invalid_argument("--fault wants KEY=JSON, got " + value);
            o.faults.emplace_back(value.substr(0, eq), value.substr(eq + 1));
        } else {
            throw std::invalid_argument("unknown option " + arg);
        }
    }
    if (o.scenario.empty() && !o.replay) throw std::invalid_argument("--scenario is required");
    return o;
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

int run(int argc, char** argv) {
    // Signals are taken synchronously by the main thread, so handlers never run inside the server's threads.
    // SIGUSR1 is how a listening thread wakes it when its server ends on its own.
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

    if (options.replay) {
        return runReplay({*options.replay, options.addr, options.port, options.downloadPort, options.httpPort, options.soapPort,
                          options.caOut, options.journal});
    }

    Scenario scenario;
    FaultTable faults;
    std::optional<nlohmann::ordered_json> saved;  // the state of an earlier run, from --state
    try {
        scenario = loadScenario(options.scenario, options.scenarioPatches);
        if (options.state) saved = readStateFile(*options.state);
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
        AnswerHold hold;
        if (options.holdAnswer) hold.arm(options.holdAnswer);
        Listeners listeners;

        const TlsIdentity identity = makeTlsIdentity(options.addr);
        // Every open keep-alive connection and every injected delay holds a thread, so the library's default of
        // about one per core runs out quickly when tests keep several clients and faults going at once.
        Listener& adminListener = addListener(listeners, "admin", options.port, tlsServer(identity), journal, faults, stop, 32);
        adminListener.frontend->setDelay(std::chrono::milliseconds(options.delayMs));
        adminListener.frontend->setHold(&hold);
        AdminServer admin(state, scenario);
        admin.addRoutes(*adminListener.frontend);
        adminListener.frontend->setSessionEnd([&state](bool loginPage) {
            state.endSessions(loginPage ? KonnektorState::EndedAnswer::LoginPage : KonnektorState::EndedAnswer::Forbidden);
        });
        addRoutingTargetRoutes(*adminListener.frontend);
        addTerminalActions(admin, scenario);
        addSmcbActions(admin, state, scenario);
        addRegistrationActions(admin, state, scenario);
        addSystemActions(admin);
        addClientCertificateActions(admin);
        addTrustListUploads(admin, state);
        // The Konnektor as it comes from the scenario, before a saved state takes over: what a reset returns to.
        addControlRoutes(*adminListener.frontend, {state, faults, stop, hold,
                                                   [&listeners] {
                                                       auto counts = nlohmann::ordered_json::object();
                                                       for (const auto& l : listeners)
                                                           if (l->tls.handshakes() > 0) counts[l->name] = l->tls.handshakes();
                                                       return counts;
                                                   },
                                                   state.durableCopy()});
        // The bookkeeping's members exist by now, so a saved state replaces them rather than being overwritten.
        if (saved) state.restore(*saved);
        if (options.state) {
            state.saveWith([file = *options.state](const std::string& text) { writeStateFile(file, text); });
        }

        std::optional<TlsIdentity> testCa;
        std::optional<TlsIdentity> downloadIdentity;
        if (options.downloadPort != 0 || options.caOut) {
            testCa = makeCertificateAuthority("konnektor-sim Test-CA");
            downloadIdentity = makeTlsIdentity(options.addr, &*testCa);
        }
        if (options.downloadPort != 0) {
            Listener& l =
                addListener(listeners, "download", options.downloadPort, tlsServer(*downloadIdentity), journal, faults, stop, 8);
            addDownloadRoutes(*l.frontend);
        }
        if (options.httpPort != 0) {
            Listener& l =
                addListener(listeners, "http", options.httpPort, std::make_unique<httplib::Server>(), journal, faults, stop, 8);
            addDownloadRoutes(*l.frontend);
        }
        std::optional<SoapCertificateService> soap;
        if (options.soapPort != 0) {
            soap.emplace(scenario);
            Listener& l = addListener(listeners, "soap", options.soapPort, tlsServer(identity), journal, faults, stop, 8);
            soap->addRoutes(*l.frontend);
        }

        bindListeners(listeners, options.addr);
        if (options.caOut) writeFile(*options.caOut, pemOf(testCa->certificate.get()));

        startListeners(listeners, pthread_self());

        std::cout << "READY " << adminListener.port << std::endl;

        int sig = 0;
        sigwait(&signals, &sig);
        const bool stopRequested = sig != SIGUSR1;
        stop.request();
        hold.stop();
        for (auto& l : listeners) l->server->stop();

        // The journal is already on disk: nothing to wait for beyond a short grace period.
        if (!joinListeners(listeners)) {
            std::cerr << "konnektor-sim: connections still open, leaving without waiting for them\n";
            std::fflush(nullptr);
            std::_Exit(stopRequested ? 0 : 1);
        }
        if (!stopRequested) {
            std::cerr << "konnektor-sim: a server stopped unexpectedly\n";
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
