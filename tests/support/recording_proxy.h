#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvx::test {

// A small HTTP proxy on loopback that notes the request line of every request it is asked to
// pass on: "CONNECT host:port HTTP/1.1" for a tunnel (HTTPS), "GET http://host:port/path HTTP/1.1"
// for plain HTTP in absolute form. It passes them on to loopback targets only; any other target
// is refused with 403, so that nothing of a test leaves the machine. Requests for a path, made to
// the proxy itself, get the files given to serve() (a proxy script) and are noted too.
class RecordingProxy {
public:
    // Listens on `addr` at a port the kernel picks.
    explicit RecordingProxy(const std::string& addr = "127.0.0.1");
    ~RecordingProxy();  // closes every connection and waits for the threads
    RecordingProxy(const RecordingProxy&) = delete;
    RecordingProxy& operator=(const RecordingProxy&) = delete;

    int port() const { return port_; }
    std::string hostAndPort() const;  // "addr:port"
    std::string url() const;          // "http://addr:port"

    // The request lines so far, oldest first.
    std::vector<std::string> requests() const;

    // Answers a request for `path` made to the proxy itself (as for a proxy script) with `body`.
    void serve(const std::string& path, const std::string& body);

    // From now on every request to be passed on needs these credentials (Basic); one without
    // them is answered with 407 and a Proxy-Authenticate header, and is noted all the same.
    void requireLogin(const std::string& user, const std::string& password);

private:
    void acceptLoop();
    void handle(int client);
    void record(const std::string& line);

    std::string addr_;
    int port_ = 0;
    int listener_ = -1;
    int stopPipe_[2] = {-1, -1};  // written once to wake every thread for the end
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::map<std::string, std::string> files_;
    std::string requiredAuthorization_;  // the Proxy-Authorization value wanted; empty: none
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

}  // namespace qvx::test
