#pragma once
// The simulator's servers (administration, downloads over HTTPS and HTTP, SOAP), each with its own
// routes: set up, bound, run and stopped alike whether they play a scenario or replay a trace.
#include <pthread.h>

#include <cstddef>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "faults.h"
#include "http_frontend.h"
#include "journal.h"
#include "stop_signal.h"
#include "tls_connections.h"
#include "tls_identity.h"

namespace qvx::sim {

struct Listener {
    std::string name;
    int port = 0;  // 0 until bound: any free port
    std::unique_ptr<httplib::Server> server;
    std::unique_ptr<Frontend> frontend;
    TlsConnectionCounter tls;  // attached when the server speaks TLS: numbers its connections
    std::thread thread;
    std::future<void> finished;
};
using Listeners = std::vector<std::unique_ptr<Listener>>;

std::unique_ptr<httplib::Server> tlsServer(const TlsIdentity& identity);

// One more server with its frontend over the shared journal, faults and stop signal, serving with
// `threads` threads.
Listener& addListener(Listeners& listeners, std::string name, int port, std::unique_ptr<httplib::Server> server, Journal& journal,
                      FaultTable& faults, StopSignal& stop, std::size_t threads);

// Installs each frontend's routes and binds its port at `addr`.
void bindListeners(Listeners& listeners, const std::string& addr);

// Runs each server on a thread of its own; a server that stops sends SIGUSR1 to `mainThread`.
void startListeners(Listeners& listeners, pthread_t mainThread);

// After the servers were told to stop: waits up to a second for their threads (idle kept-alive
// connections would hold them for seconds) and joins them; false when one is still held.
bool joinListeners(Listeners& listeners);

}  // namespace qvx::sim
