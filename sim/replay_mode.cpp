#include "replay_mode.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include <httplib.h>

#include "faults.h"
#include "http_frontend.h"
#include "journal.h"
#include "replay_server.h"
#include "stop_signal.h"
#include "tls_connections.h"
#include "tls_identity.h"
#include "trace_book.h"

namespace qvx::sim {

namespace {

constexpr int kDifferedFromTheTrace = 3;

// As the scenario's servers have them (main.cpp): no SO_REUSEPORT, TCP_NODELAY.
void socketOptions(socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

struct ReplayListener {
    std::string name;
    int port = 0;
    std::unique_ptr<httplib::Server> server;
    std::unique_ptr<Frontend> frontend;
    TlsConnectionCounter tls;  // numbers the connections, so that a request on a new one is told from one on a kept one
    std::thread thread;
    std::future<void> finished;
};

std::unique_ptr<httplib::Server> tlsServer(const TlsIdentity& identity) {
    auto server = std::make_unique<httplib::SSLServer>(identity.certificate.get(), identity.key.get());
    if (!server->is_valid()) throw std::runtime_error("the TLS server could not be set up");
    return server;
}

}  // namespace

int runReplay(const ReplayOptions& options) {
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
        Journal& journal = journalFile ? *journalFile : noJournal;
        FaultTable noFaults;
        StopSignal stop;
        ReplayServer replay(std::move(book));

        const TlsIdentity identity = makeTlsIdentity(options.addr);
        std::optional<TlsIdentity> testCa;
        std::optional<TlsIdentity> downloadIdentity;
        if (options.downloadPort != 0 || options.caOut) {
            testCa = makeCertificateAuthority("konnektor-sim Test-CA");
            downloadIdentity = makeTlsIdentity(options.addr, &*testCa);
        }

        std::vector<std::unique_ptr<ReplayListener>> listeners;
        const auto add = [&](std::string name, int port, std::unique_ptr<httplib::Server> server,
                             std::vector<std::string> servers) {
            auto l = std::make_unique<ReplayListener>();
            l->name = std::move(name);
            l->port = port;
            l->server = std::move(server);
            l->server->set_socket_options(socketOptions);
            l->server->set_keep_alive_max_count(100000);
            l->server->new_task_queue = [] { return new httplib::ThreadPool(16); };
            if (auto* secure = dynamic_cast<httplib::SSLServer*>(l->server.get())) l->tls.attach(secure->ssl_context());
            l->frontend = std::make_unique<Frontend>(*l->server, journal, noFaults, stop, l->name);
            if (listeners.empty()) replay.addReportRoute(*l->frontend);
            replay.addRoutes(*l->frontend, std::move(servers));
            listeners.push_back(std::move(l));
        };
        // The routing-test targets are reached at the administration's address, as with a scenario.
        add("admin", options.port, tlsServer(identity), {"admin", "routing"});
        if (options.downloadPort != 0) add("download", options.downloadPort, tlsServer(*downloadIdentity), {"download"});
        if (options.httpPort != 0) add("http", options.httpPort, std::make_unique<httplib::Server>(), {"download"});
        if (options.soapPort != 0) add("soap", options.soapPort, tlsServer(identity), {"soap"});

        for (auto& l : listeners) {
            l->frontend->install();
            if (l->port == 0) {
                l->port = l->server->bind_to_any_port(options.addr);
                if (l->port < 0) throw std::runtime_error("cannot listen on " + options.addr);
            } else if (!l->server->bind_to_port(options.addr, l->port)) {
                throw std::runtime_error("cannot listen on " + options.addr + ":" + std::to_string(l->port) + " (" + l->name +
                                         ")");
            }
        }
        if (options.caOut) {
            std::ofstream out(*options.caOut, std::ios::binary | std::ios::trunc);
            out << pemOf(testCa->certificate.get());
            if (!out) throw std::runtime_error("cannot write " + *options.caOut);
        }
        const pthread_t mainThread = pthread_self();
        for (auto& l : listeners) {
            auto done = std::make_shared<std::promise<void>>();
            l->finished = done->get_future();
            l->thread = std::thread([server = l->server.get(), done, mainThread] {
                server->listen_after_bind();
                done->set_value();
                pthread_kill(mainThread, SIGUSR1);
            });
        }
        std::cout << "READY " << listeners.front()->port << std::endl;

        int sig = 0;
        sigwait(&signals, &sig);
        stop.request();
        for (auto& l : listeners) l->server->stop();
        const auto findings = replay.findings();
        for (const auto& f : findings) std::fprintf(stderr, "konnektor-sim: replay: %s\n", f.c_str());
        if (findings.empty()) std::fprintf(stderr, "konnektor-sim: replay: every request as traced\n");
        std::fflush(nullptr);
        const int status = sig != SIGUSR1 ? (findings.empty() ? 0 : kDifferedFromTheTrace) : 1;
        // Kept-alive connections would hold the servers' threads for seconds; the journal and the findings are out.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        for (auto& l : listeners)
            if (l->finished.wait_until(deadline) != std::future_status::ready) std::_Exit(status);
        for (auto& l : listeners) l->thread.join();
        return status;
    } catch (const std::exception& e) {
        std::cerr << "konnektor-sim: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace qvx::sim
