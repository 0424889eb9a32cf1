/*
 * Runs an HTTP proxy on an ephemeral port of a numeric IPv4 address and records the request line
 * of every connection. One thread accepts clients and starts a handler thread for each. Each
 * handler reads the request head, checks Basic proxy login when one is required, then does one of
 * three things: it tunnels CONNECT to a loopback target, answers origin-form paths from the served
 * files, or forwards absolute-form http requests to a loopback server in origin form. A stop pipe
 * wakes every blocking poll, and the mutex guards the recorded lines, the served files and the
 * required login.
 */
#include "recording_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace qvx::test {
namespace {

// Owns one descriptor and closes it on destruction, so every early return in handle() closes both
// the client and the server socket.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Loops because send() may write only part of the buffer. MSG_NOSIGNAL turns a write to a closed
// peer into a false result instead of a SIGPIPE to the test process. Returns false on the first
// send that moves no byte.
bool sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool sendAll(int fd, const std::string& text) { return sendAll(fd, text.data(), text.size()); }

// Waits until `fd` or the stop pipe is readable; false once the proxy stops.
bool waitReadable(int fd, int stop) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0) {
        if (errno != EINTR) return false;
    }
    // The stop pipe is never read, so once its byte is written it stays readable for every waiter.
    // It wins even when `fd` is readable too.
    return (fds[1].revents & POLLIN) == 0;
}

bool isLoopback(const sockaddr* address) {
    if (address->sa_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr) >> 24) == 127;
    if (address->sa_family == AF_INET6) return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
    return false;
}

// A connection to "host:port" when that is a loopback address; -1 otherwise.
int connectLoopback(const std::string& hostAndPort) {
    // rfind splits "[::1]:8080" at its last colon, giving host "[::1]" and port "8080".
    const auto colon = hostAndPort.rfind(':');
    if (colon == std::string::npos) return -1;
    std::string host = hostAndPort.substr(0, colon);
    // Assumes a leading '[' has a matching trailing ']' and drops both characters.
    if (host.size() > 1 && host.front() == '[') host = host.substr(1, host.size() - 2);
    const std::string port = hostAndPort.substr(colon + 1);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;  // never ask a name server
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
    int fd = -1;
    // Only the first result is tried. A non-loopback address yields -1 without any connect.
    if (isLoopback(found->ai_addr)) {
        fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    return fd;
}

// Moves bytes both ways until one side ends or the proxy stops.
void relay(int a, int b, int stop) {
    char buffer[16384];
    pollfd fds[3] = {{a, POLLIN, 0}, {b, POLLIN, 0}, {stop, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Any event on the stop pipe ends the relay, even while data is waiting.
        if (fds[2].revents) return;
        for (int i = 0; i < 2; ++i) {
            if (!fds[i].revents) continue;
            const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
            // End of stream or an error on either side ends the whole relay. Closing both sockets
            // is left to the callers' Fd objects.
            if (n <= 0 || !sendAll(fds[1 - i].fd, buffer, static_cast<size_t>(n))) return;
        }
    }
}

// The request head (up to the empty line) and whatever came after it.
std::optional<std::pair<std::string, std::string>> readHead(int fd, int stop) {
    // The size is checked before each read, so data may pass this limit by up to one 4096-byte
    // read before the request is given up.
    constexpr std::size_t kLongestHead = 65536;
    std::string data;
    char buffer[4096];
    for (;;) {
        // The second part holds bytes that arrived with the head, such as body bytes or the start
        // of a TLS handshake after CONNECT. The callers forward these before relaying.
        if (const auto end = data.find("\r\n\r\n"); end != std::string::npos)
            return std::make_pair(data.substr(0, end + 4), data.substr(end + 4));
        if (data.size() > kLongestHead || !waitReadable(fd, stop)) return std::nullopt;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return std::nullopt;
        data.append(buffer, static_cast<size_t>(n));
    }
}

// The head for the server: origin form instead of the absolute form, and the connection closed
// after the answer, so that every request comes through here with its own request line.
std::string originFormHead(const std::string& head, const std::string& method, const std::string& path,
                           const std::string& version) {
    std::string out = method + " " + path + " " + version + "\r\n";
    // Skips the request line, which is rebuilt above from its parts.
    size_t pos = head.find("\r\n") + 2;
    while (pos < head.size()) {
        const auto end = head.find("\r\n", pos);
        const std::string line = head.substr(pos, end - pos);
        pos = end + 2;
        // The empty line comes from the head's final "\r\n\r\n".
        if (line.empty()) break;
        const std::string name = line.substr(0, line.find(':'));
        // The client's connection headers are dropped in favour of the single Connection: close
        // appended below.
        if (strcasecmp(name.c_str(), "Connection") == 0 || strcasecmp(name.c_str(), "Proxy-Connection") == 0) continue;
        out += line + "\r\n";
    }
    return out + "Connection: close\r\n\r\n";
}

// The value of the header `name` in a request head; empty when it is missing.
std::string headerValue(const std::string& head, const std::string& name) {
    // Header names are matched case-insensitively and the first match wins. Leading spaces of the
    // value are trimmed, trailing ones are kept.
    size_t pos = head.find("\r\n") + 2;
    while (pos < head.size()) {
        const auto end = head.find("\r\n", pos);
        const std::string line = head.substr(pos, end - pos);
        pos = end + 2;
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        if (strcasecmp(line.substr(0, colon).c_str(), name.c_str()) != 0) continue;
        const auto value = line.find_first_not_of(' ', colon + 1);
        return value == std::string::npos ? std::string() : line.substr(value);
    }
    return "";
}

// Standard base64 with '=' padding. Three input bytes give four characters; two bytes give three
// characters and one '='; one byte gives two characters and "==".
std::string base64(const std::string& text) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 3) {
        unsigned value = static_cast<unsigned char>(text[i]) << 16;
        if (i + 1 < text.size()) value |= static_cast<unsigned char>(text[i + 1]) << 8;
        if (i + 2 < text.size()) value |= static_cast<unsigned char>(text[i + 2]);
        out += alphabet[(value >> 18) & 63];
        out += alphabet[(value >> 12) & 63];
        out += i + 1 < text.size() ? alphabet[(value >> 6) & 63] : '=';
        out += i + 2 < text.size() ? alphabet[value & 63] : '=';
    }
    return out;
}

}  // namespace

// `addr` must be a numeric IPv4 literal. Port 0 lets the kernel choose, and getsockname() reads
// the chosen port back before the acceptor thread starts.
RecordingProxy::RecordingProxy(const std::string& addr) : addr_(addr) {
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    if (listener_ < 0 || ::inet_pton(AF_INET, addr.c_str(), &address.sin_addr) != 1 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0)
        throw std::runtime_error("the recording proxy cannot listen on " + addr + ": " + std::strerror(errno));
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

RecordingProxy::~RecordingProxy() {
    const char byte = 0;
    // One byte makes the stop pipe readable for good, which wakes the acceptor and every handler.
    if (::write(stopPipe_[1], &byte, 1) != 1) std::terminate();  // the threads would never end
    // The acceptor is joined first, so connections_ no longer grows while it is being walked.
    acceptor_.join();
    for (auto& t : connections_) t.join();
    ::close(listener_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
}

std::string RecordingProxy::hostAndPort() const { return addr_ + ":" + std::to_string(port_); }
std::string RecordingProxy::url() const { return "http://" + hostAndPort(); }

// Returns a copy under the lock, so tests can read while handlers are still recording.
std::vector<std::string> RecordingProxy::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

void RecordingProxy::record(const std::string& line) {
    const std::lock_guard lock(mutex_);
    requests_.push_back(line);
}

void RecordingProxy::acceptLoop() {
    while (waitReadable(listener_, stopPipe_[0])) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // connections_ is not locked: only this thread appends, and the destructor reads it only
        // after joining this thread.
        connections_.emplace_back([this, client] { handle(client); });  // only this thread adds
    }
}

void RecordingProxy::serve(const std::string& path, const std::string& body) {
    const std::lock_guard lock(mutex_);
    files_[path] = body;
}

void RecordingProxy::requireLogin(const std::string& user, const std::string& password) {
    const std::lock_guard lock(mutex_);
    requiredAuthorization_ = "Basic " + base64(user + ":" + password);
}

void RecordingProxy::handle(int clientFd) {
    const Fd client(clientFd);
    const auto head = readHead(client.get(), stopPipe_[0]);
    if (!head) return;
    const std::string requestLine = head->first.substr(0, head->first.find("\r\n"));
    record(requestLine);
    const auto firstBlank = requestLine.find(' ');
    const auto secondBlank = requestLine.find(' ', firstBlank + 1);
    // A malformed request line gets no answer; the socket closes on return.
    if (firstBlank == std::string::npos || secondBlank == std::string::npos) return;
    const std::string method = requestLine.substr(0, firstBlank);
    const std::string target = requestLine.substr(firstBlank + 1, secondBlank - firstBlank - 1);
    const std::string version = requestLine.substr(secondBlank + 1);
    const std::string refused = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    std::string wanted;
    {
        const std::lock_guard lock(mutex_);
        wanted = requiredAuthorization_;
    }
    // An empty requirement means no login is needed. Origin-form requests to the proxy itself are
    // exempt. The header must equal "Basic " plus the encoding exactly.
    if (!wanted.empty() && !target.starts_with("/") && headerValue(head->first, "Proxy-Authorization") != wanted) {
        sendAll(client.get(),
                "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"Praxis\"\r\n"
                "Content-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }

    if (method == "CONNECT") {
        const Fd server(connectLoopback(target));
        if (server.get() < 0) {
            sendAll(client.get(), refused);
            return;
        }
        // Bytes the client sent right after the CONNECT head go to the server before the two-way
        // relay starts.
        if (!sendAll(client.get(), "HTTP/1.1 200 Connection established\r\n\r\n") || !sendAll(server.get(), head->second)) return;
        relay(client.get(), server.get(), stopPipe_[0]);
        return;
    }
    if (target.starts_with("/")) {  // a request to the proxy itself
        std::optional<std::string> body;
        {
            const std::lock_guard lock(mutex_);
            if (const auto it = files_.find(target); it != files_.end()) body = it->second;
        }
        // Served files are labelled as proxy auto-config scripts; unknown paths get 404.
        sendAll(client.get(), body ? "HTTP/1.1 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\nContent-Length: " +
                                         std::to_string(body->size()) + "\r\nConnection: close\r\n\r\n" + *body
                                   : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    // Absolute form: http://host:port/path
    constexpr std::string_view kScheme = "http://";
    if (!target.starts_with(kScheme)) {
        sendAll(client.get(), refused);
        return;
    }
    const auto pathStart = target.find('/', kScheme.size());
    std::string authority =
        target.substr(kScheme.size(), pathStart == std::string::npos ? std::string::npos : pathStart - kScheme.size());
    if (authority.find(':') == std::string::npos) authority += ":80";
    const std::string path = pathStart == std::string::npos ? "/" : target.substr(pathStart);
    const Fd server(connectLoopback(authority));
    if (server.get() < 0) {
        sendAll(client.get(), refused);
        return;
    }
    // Sends the rewritten head, then any body bytes already received.
    if (!sendAll(server.get(), originFormHead(head->first, method, path, version)) || !sendAll(server.get(), head->second))
        return;
    // The relay carries the rest of the request body to the server and the server's answer back to
    // the client.
    relay(client.get(), server.get(), stopPipe_[0]);
}

}  // namespace qvx::test
