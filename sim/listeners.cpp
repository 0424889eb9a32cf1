#include "listeners.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <stdexcept>
#include <utility>

namespace qvx::sim {
namespace {

// No SO_REUSEPORT, which the library's default sets: it would let a second simulator bind the same address and
// silently share the traffic instead of failing. TCP_NODELAY (inherited by every accepted connection): an answer
// leaves in several writes, and without it the second waits for the client's delayed acknowledgement, some 40 ms
// per request that no Konnektor would add.
void socketOptions(socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

}  // namespace

std::unique_ptr<httplib::Server> tlsServer(const TlsIdentity& identity) {
    auto server = std::make_unique<httplib::SSLServer>(identity.certificate.get(), identity.key.get());
    if (!server->is_valid()) throw std::runtime_error("the TLS server could not be set up");
    return server;
}

Listener& addListener(Listeners& listeners, std::string name, int port, std::unique_ptr<httplib::Server> server, Journal& journal,
                      FaultTable& faults, StopSignal& stop, std::size_t threads) {
    auto listener = std::make_unique<Listener>();
    listener->name = std::move(name);
    listener->port = port;
    listener->server = std::move(server);
    listener->server->set_socket_options(socketOptions);
    // A Konnektor keeps a client's connection for the whole session; the library's default would close it
    // after five requests and make every client look as if it reconnected.
    listener->server->set_keep_alive_max_count(100000);
    if (auto* secure = dynamic_cast<httplib::SSLServer*>(listener->server.get())) listener->tls.attach(secure->ssl_context());
    listener->server->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    listener->frontend = std::make_unique<Frontend>(*listener->server, journal, faults, stop, listener->name);
    listeners.push_back(std::move(listener));
    return *listeners.back();
}

void bindListeners(Listeners& listeners, const std::string& addr) {
    for (auto& l : listeners) {
        l->frontend->install();
        if (l->port == 0) {
            l->port = l->server->bind_to_any_port(addr);
            if (l->port < 0) throw std::runtime_error("cannot listen on " + addr);
        } else if (!l->server->bind_to_port(addr, l->port)) {
            throw std::runtime_error("cannot listen on " + addr + ":" + std::to_string(l->port) + " (" + l->name + ")");
        }
    }
}

void startListeners(Listeners& listeners, pthread_t mainThread) {
    for (auto& l : listeners) {
        auto done = std::make_shared<std::promise<void>>();
        l->finished = done->get_future();
        l->thread = std::thread([server = l->server.get(), done, mainThread] {
            server->listen_after_bind();
            done->set_value();
            pthread_kill(mainThread, SIGUSR1);
        });
    }
}

bool joinListeners(Listeners& listeners) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (auto& l : listeners)
        if (l->finished.wait_until(deadline) != std::future_status::ready) return false;
    for (auto& l : listeners) l->thread.join();
    return true;
}

}  // namespace qvx::sim
