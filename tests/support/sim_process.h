#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace qvx::test {

class TempDir;

// Every member has an initializer so that designated initializers may leave any of them out
// without tripping -Wmissing-field-initializers.
struct SimOptions {
    std::string scenario = QVX_SOURCE_DIR "/sim/scenarios/old-konnektor.json";
    // Empty: 127.(pid>>16&255).(pid>>8&255).(pid&255) of the test process. Pids fit in 22 bits, so test
    // processes running side by side never share an address and the fixed port never collides.
    std::string addr{};
    int port = 9443;  // 0: the kernel picks one; port() tells which
    // The other servers, 0: off. Downloads over HTTPS (with a certificate from a test CA, see caFile()) and plain
    // HTTP serve the trust lists; the SOAP port serves the certificate service.
    int downloadPort = 0;
    int httpPort = 0;
    int soapPort = 0;
    std::vector<std::pair<std::string, std::string>> faults{};  // KEY, JSON: as --fault KEY=JSON
    nlohmann::ordered_json scenarioPatch{};                     // merge-patched into the scenario (null members delete)
    std::vector<std::string> extraArgs{};                       // appended to the command line as they are
    // --state FILE: the simulated Konnektor's state is read from it when it exists and kept in it after every change,
    // so that a simulator started later with the same file carries on. Empty: none. Put it in a directory of the test's
    // own; the simulator's private directory goes with it.
    std::filesystem::path stateFile{};
    int holdAnswer = 0;  // --hold-answer K: the answer to the K-th journaled request of the administration waits; 0: none
};

// What the simulator counted so far (GET /__sim/state), each success of an action once.
struct SimCounters {
    long long registrations = 0;                   // perform/register accepted
    long long deregistrations = 0;                 // perform/deregister
    std::map<std::string, long long> pairings;     // by CTID: pair-ct-finishing that succeeded
    std::map<std::string, long long> pinChanges;   // by CARDHANDLE: change-pin answered {"OK": true}
    std::map<std::string, long long> pinUnblocks;  // by CARDHANDLE: unblock-pin answered {"OK": true}
};

// The loopback address SimOptions::addr defaults to.
std::string uniqueLoopbackAddress();

// A running konnektor-sim with a private journal. The constructor returns once the simulator
// accepts connections and throws std::runtime_error (the test fails with the simulator's stderr)
// if it exits first or is not ready within 20 s. To swap the Konnektor at an address, stop() one
// and construct the next with the same addr.
//
// The simulator is tied to the thread that constructs this object: should the test process die,
// the kernel ends the simulator too, so construct it on a thread that lives as long as it.
class SimProcess {
public:
    explicit SimProcess(SimOptions options = {});
    ~SimProcess();  // stop()s if still running; an exit status other than 0 then fails the test
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    const std::string& addr() const { return addr_; }
    int port() const { return port_; }
    std::string baseUrl() const;  // "https://addr:port"
    int downloadPort() const { return downloadPort_; }
    int httpPort() const { return httpPort_; }
    int soapPort() const { return soapPort_; }
    // The PEM file of the CA that issued the HTTPS download server's certificate (for CURL_CA_BUNDLE); empty
    // when the download port is off.
    const std::filesystem::path& caFile() const { return caFile_; }
    pid_t pid() const { return pid_; }

    // SIGTERM, then waits for the exit. Returns the exit code, or 128 + signal number. If the
    // simulator does not end within 10 s it is killed, the test fails and -1 is returned.
    // Calling it again returns the same result.
    int stop(std::source_location where = std::source_location::current());
    bool running() const { return !exitCode_.has_value(); }

    // One parsed object per request the simulator journaled, oldest first.
    std::vector<nlohmann::ordered_json> journal() const;
    // "METHOD /path" for each journal entry.
    std::vector<std::string> journalPaths() const;
    void clearJournal();
    // Waits for the journal file to change until `ready(journal())` holds. Returns false on time-out.
    bool waitForJournal(const std::function<bool(const std::vector<nlohmann::ordered_json>&)>& ready,
                        std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    const std::filesystem::path& journalFile() const { return journalFile_; }

    // The control API. Throw std::runtime_error when the simulator rejects the request.
    void setFault(const std::string& key, const nlohmann::ordered_json& definition);
    void clearFault(const std::string& key);
    // Ends every delayed answer under way at once (it goes out as 503): a client that gave up
    // waiting then no longer holds one of the simulator's threads.
    void releaseDelays();
    nlohmann::ordered_json state();
    SimCounters counters();
    // Holds back the answer to the n-th request of the administration that is journaled from now on (1: the next):
    // the simulator carries it out and journals it, then keeps the answer until releaseHeld().
    void holdAnswer(int n);
    // Waits until an answer is held and returns the held request {"seq", "method", "path"} (seq as in the journal);
    // nothing when none is held within `timeout`.
    std::optional<nlohmann::ordered_json> waitUntilHeld(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Lets the held answer go out as it is (to nowhere when its client was killed); like releaseDelays() (the same
    // request) it also ends the delays under way.
    void releaseHeld();
    // Pushes a card into a slot: the entry (Konnektor members only) joins the end of the card list.
    void insertCard(const nlohmann::ordered_json& card);
    // The administration's sessions end (the cookies and the token are void): now, or once `after` more requests of
    // a session have come in. Their requests are refused with 403, or answered with the login form.
    enum class EndedAnswer { Forbidden, LoginPage };
    void endSession(std::optional<int> after = std::nullopt, EndedAnswer answer = EndedAnswer::Forbidden);
    // The Konnektor reset to its factory state (the scenario's), every session ended.
    void reset();

    std::string stderrText() const;  // everything the simulator logged so far

private:
    void start(const SimOptions& options);
    std::string control(const std::string& method, const std::string& path, const std::string& body);

    std::unique_ptr<TempDir> dir_;
    std::filesystem::path journalFile_;
    std::filesystem::path stderrFile_;
    std::filesystem::path caFile_;
    std::string addr_;
    int port_ = 0;
    int downloadPort_ = 0;
    int httpPort_ = 0;
    int soapPort_ = 0;
    pid_t pid_ = -1;
    int pidfd_ = -1;
    int stdout_ = -1;
    std::optional<int> exitCode_;
};

}  // namespace qvx::test
