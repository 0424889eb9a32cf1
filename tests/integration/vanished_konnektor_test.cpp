// A Konnektor that is switched off or cut off in the middle of a request: only the TCP keep-alive
// notices, since a vanished peer sends nothing, not even a reset.
#include <arpa/inet.h>
#include <dirent.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <thread>

#include "report/QVX_Logging.h"
#include "sim_fixture.h"

namespace qvx::test {
namespace {

using namespace std::chrono_literals;

// The descriptor of this process's TCP connection to addr:port, or -1.
int connectionTo(const std::string& addr, int port) {
    DIR* fds = opendir("/proc/self/fd");
    if (!fds) return -1;
    int found = -1;
    while (const dirent* entry = readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        struct stat st {};
        if (entry->d_name[0] == '.' || fd == dirfd(fds) || fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        if (text == addr && ntohs(peer.sin_port) == port) found = fd;
    }
    closedir(fds);
    return found;
}

int socketOption(int fd, int level, int name) {
    int value = -1;
    socklen_t length = sizeof value;
    EXPECT_EQ(getsockopt(fd, level, name, &value, &length), 0) << std::strerror(errno);
    return value;
}

// Segments this side sent that the peer has not acknowledged yet.
unsigned unacknowledgedSegments(int fd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    EXPECT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length), 0) << std::strerror(errno);
    return info.tcpi_unacked;
}

// Waits until `condition` holds, looking again every few milliseconds; false after 20 s.
template <typename Condition>
bool eventually(Condition condition) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The network of the current namespace, which has nothing but its loopback interface. Up: the
// interface up with its address, as a fresh namespace gets it. Down: the interface down and its
// address gone, as when a cable is pulled: nothing gets through, and a new connection finds no way.
void setNetwork(bool up) {
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(s, 0) << std::strerror(errno);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    EXPECT_EQ(ioctl(s, SIOCGIFFLAGS, &request), 0) << std::strerror(errno);
    if (up) {
        // Coming up, the interface takes its address 127.0.0.1/8 again.
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        EXPECT_EQ(ioctl(s, SIOCSIFFLAGS, &request), 0) << std::strerror(errno);
    } else {
        request.ifr_flags = static_cast<short>(request.ifr_flags & ~IFF_UP);
        EXPECT_EQ(ioctl(s, SIOCSIFFLAGS, &request), 0) << std::strerror(errno);
        // The address 0.0.0.0 removes the interface's address.
        auto* address = reinterpret_cast<sockaddr_in*>(&request.ifr_addr);
        address->sin_family = AF_INET;
        address->sin_addr.s_addr = INADDR_ANY;
        EXPECT_EQ(ioctl(s, SIOCSIFADDR, &request), 0) << std::strerror(errno);
    }
    close(s);
}

class VanishedKonnektor : public SimFixture {
protected:
    // Whatever a round of the test ends with, the network comes back and the stalled answer ends,
    // so that the request under way, which its future waits for, ends too.
    class Restore {
    public:
        explicit Restore(SimProcess& sim) : sim_(sim) {}
        ~Restore() {
            setNetwork(true);
            try {
                sim_.releaseDelays();
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        }
        Restore(const Restore&) = delete;
        Restore& operator=(const Restore&) = delete;

    private:
        SimProcess& sim_;
    };
};

// The defaults of every Konnektor session: a probe after 30 s of silence, then one every 10 s.
TEST_F(VanishedKonnektor, TheSessionConnectionIsProbedWhileItIsSilent) {
    startSim();
    auto k = connected();
    const int fd = connectionTo(sim->addr(), sim->port());
    ASSERT_GE(fd, 0) << "no connection to the simulator";
    EXPECT_EQ(socketOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(socketOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 30);
    EXPECT_EQ(socketOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), 10);
}

// The test and its simulator get a network namespace of their own, whose network goes away under
// a stalled request: from then on the Konnektor answers nothing at all, as when it is switched off
// or its cable pulled (a stopped process would not do: its kernel still answers). The request goes
// out on the connection kept from the request before, or on a fresh one after the Konnektor closed
// that; on a kept connection the HTTP library tries once more on a fresh connection, which finds no
// way to the Konnektor.
TEST_F(VanishedKonnektor, AKonnektorCutOffMidRequestEndsInF011) {
    if (unshare(CLONE_NEWNET) != 0)
        GTEST_SKIP() << "no network namespace of our own (unshare: " << std::strerror(errno)
                     << "); the test needs the right to create one, e.g. as root";
    setNetwork(true);
    startSim();
    for (const bool closedBefore : {false, true}) {
        SCOPED_TRACE(closedBefore ? "fresh connection" : "kept connection");
        auto k = connected({.accessTimeLimit = std::nullopt,
                            .keepAlive = {.idle = std::chrono::seconds(1), .interval = std::chrono::seconds(1)}});
        if (closedBefore)
            sim->setFault("json-retrieve/infoservice", {{"status", 200}, {"body", "{}"}, {"headers", {{"Connection", "close"}}}});
        sim->setFault("json-retrieve/umgebung", {{"delay_ms", 600'000}});  // stalled until released
        console([&] { (void)k->retrieveData("infoservice"); });

        EndpointRead read{ReadOutcome::Answered, qvx::Json::object()};
        std::string out;
        auto request = std::async(std::launch::async, [&] { out = console([&] { read = k->retrieveData("umgebung"); }); });
        std::optional<Restore> restore(*sim);
        // the read before and the stalled one
        ASSERT_TRUE(sim->waitForJournal([](const auto& journal) { return journal.size() == 2; }));
        const auto journal = sim->journal();
        EXPECT_EQ(journal[0]["connection"] != journal[1]["connection"], closedBefore);
        // The simulator has the request; once it has acknowledged every byte of it, the connection
        // is idle, as while a Konnektor works on its answer (with data unacknowledged, the
        // retransmissions and not the keep-alive would decide, after many minutes).
        const int fd = connectionTo(sim->addr(), sim->port());
        ASSERT_GE(fd, 0) << "no connection to the simulator";
        ASSERT_TRUE(eventually([fd] { return unacknowledgedSegments(fd) == 0; }));
        setNetwork(false);
        // Only a guard against waiting for ever: the probes end the request after about ten seconds.
        const bool ended = request.wait_for(45s) == std::future_status::ready;
        restore.reset();
        request.get();
        ASSERT_TRUE(ended) << "the request still waited for the vanished Konnektor";
        EXPECT_EQ(read.outcome, ReadOutcome::Failed);
        EXPECT_EQ(out,
                  " > Sammle Informationen zu 'umgebung'\n" +
                      red(" [X] Der Konnektor antwortet nicht (F011)! Grund: Die Verbindung brach ab, bevor eine Antwort kam") +
                      "\n");
        sim->clearJournal();
    }
}

// A request that never went out is no time-out, but no failure outside the network either: a
// Konnektor that is not there at all when the request begins leaves it unanswered, and says why.
TEST_F(VanishedKonnektor, AKonnektorGoneBeforeTheRequestIsNamedAsSuch) {
    startSim();
    auto k = connected();
    // The last answer closes its connection, so the next request needs a fresh one. (A request on a
    // kept connection that died unnoticed goes out and finds no answer.)
    sim->setFault("json-retrieve/infoservice", {{"status", 200}, {"body", "{}"}, {"headers", {{"Connection", "close"}}}});
    console([&] { (void)k->retrieveData("infoservice"); });
    EXPECT_EQ(sim->stop(), 0);
    EndpointRead read{ReadOutcome::Answered, qvx::Json::object()};
    const std::string out = console([&] { read = k->retrieveData("umgebung"); });
    EXPECT_EQ(read.outcome, ReadOutcome::Failed);
    EXPECT_EQ(out, " > Sammle Informationen zu 'umgebung'\n" +
                       red(" [X] Der Konnektor antwortet nicht (F011)! Grund: Keine Verbindung zum Server (Firewall, Proxy oder "
                           "Server nicht erreichbar)") +
                       "\n");
}

}  // namespace
}  // namespace qvx::test
