/*
 * Runs the replay. It reads the trace, reports its damaged lines and hangs one ReplayServer's
 * routes on a listener per configured port: the admin one always, the others only for a nonzero
 * port. After binding, it writes the test CA if asked to, starts the listeners and prints READY
 * with the admin port. It then waits for a signal, stops every server, prints the findings and
 * maps them to the exit status; any exception prints its message and gives 1.
 */
#include "replay_mode.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

#include <httplib.h>

#include "faults.h"
#include "http_frontend.h"
#include "journal.h"
#include "listeners.h"
#include "replay_server.h"
#include "stop_signal.h"
#include "tls_connections.h"
#include "tls_identity.h"
#include "trace_book.h"

namespace qvx::sim {

namespace {

// Exit status for a replay that SIGTERM or SIGINT ended with at least one finding; 1 is kept for
// errors and SIGUSR1.
constexpr int kDifferedFromTheTrace = 3;

}  // namespace

int runReplay(const ReplayOptions& options) {
    // The set that sigwait waits on below; these signals have to be blocked already for sigwait to
    // receive them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGUSR1);
    try {
        TraceBook book = readTrace(options.trace);
        for (const auto n : book.damagedLines)
            std::fprintf(stderr, "konnektor-sim: replay: trace line %zu is damaged and left out\n", n);
        std::optional<Journal> journalFile;
        Journal noJournal;
        if (options.journal) journalFile.emplace(*options.journal);
        // Listeners always get a journal: the file one when a path was given, else a
        // default-constructed one that lives for this whole block.
        Journal& journal = journalFile ? *journalFile : noJournal;
        FaultTable noFaults;
        StopSignal stop;
        ReplayServer replay(std::move(book));

        const TlsIdentity identity = makeTlsIdentity(options.addr);
        std::optional<TlsIdentity> testCa;
        std::optional<TlsIdentity> downloadIdentity;
        // Only this condition creates the CA and the identity it signs, and it covers both later
        // uses: *downloadIdentity for a download port and testCa for caOut.
        if (options.downloadPort != 0 || options.caOut) {
            testCa = makeCertificateAuthority("konnektor-sim Test-CA");
            downloadIdentity = makeTlsIdentity(options.addr, &*testCa);
        }

        Listeners listeners;
        const auto add = [&](std::string name, int port, std::unique_ptr<httplib::Server> server,
                             std::vector<std::string> servers) {
            // Only the first listener added, the admin one, gets the report route, and it gets it
            // before its catch-all routes, as addReportRoute asks.
            const bool first = listeners.empty();
            Listener& l = addListener(listeners, std::move(name), port, std::move(server), journal, noFaults, stop, 16);
            if (first) replay.addReportRoute(*l.frontend);
            replay.addRoutes(*l.frontend, std::move(servers));
        };
        // The routing-test targets are reached at the administration's address, as with a scenario.
        add("admin", options.port, tlsServer(identity), {"admin", "routing"});
        if (options.downloadPort != 0) add("download", options.downloadPort, tlsServer(*downloadIdentity), {"download"});
        if (options.httpPort != 0) add("http", options.httpPort, std::make_unique<httplib::Server>(), {"download"});
        if (options.soapPort != 0) add("soap", options.soapPort, tlsServer(identity), {"soap"});

        bindListeners(listeners, options.addr);
        if (options.caOut) {
            std::ofstream out(*options.caOut, std::ios::binary | std::ios::trunc);
            out << pemOf(testCa->certificate.get());
            if (!out) throw std::runtime_error("cannot write " + *options.caOut);
        }
        startListeners(listeners, pthread_self());
        std::cout << "READY " << listeners.front()->port << std::endl;

        int sig = 0;
        sigwait(&signals, &sig);
        stop.request();
        for (auto& l : listeners) l->server->stop();
        const auto findings = replay.findings();
        for (const auto& f : findings) std::fprintf(stderr, "konnektor-sim: replay: %s\n", f.c_str());
        if (findings.empty()) std::fprintf(stderr, "konnektor-sim: replay: every request as traced\n");
        std::fflush(nullptr);
        // SIGUSR1 always gives 1; otherwise no findings give 0 and any finding gives 3, e.g.
        // SIGTERM after one differing request gives 3.
        const int status = sig != SIGUSR1 ? (findings.empty() ? 0 : kDifferedFromTheTrace) : 1;
        // Kept-alive connections would hold the servers' threads for seconds; the journal and the findings are out.
        if (!joinListeners(listeners)) std::_Exit(status);
        return status;
    } catch (const std::exception& e) {
        std::cerr << "konnektor-sim: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace qvx::sim
