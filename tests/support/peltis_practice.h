#pragma once
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "postgres_server.h"
#include "pty_session.h"
#include "stand_in_systemctl.h"

namespace qvx::test {

// The question the function test asks about the one feature the practice has unlocked.
inline constexpr const char* kPeltisFeatureQuestion = "Bitte prüfen Sie, ob das Feature 'epa' ordnungsgemäß funktioniert.";

// A PELTIS practice as it runs with the old Konnektor at `konnektorAddr`, set up in the working
// directory `dir`: the program file, the folders for the certificates and the client module's
// configuration, the client module's settings in "KIM-Modul/conf", the feature table with "epa"
// unlocked, two KIM addresses in the database, and a stand-in systemctl with the client module's
// running service. The settings name the Konnektor by `konnektorAddr` and by its LAN address
// from the Konnektor's own settings, 192.168.178.10 in both simulator scenarios: phase 1 finds the
// module by the first, phase 2 by the second from the record.
class PeltisPractice {
public:
    PeltisPractice(const std::filesystem::path& dir, const PostgresServer& db, const std::string& konnektorAddr);

    // For the program: the database's client settings and the stand-in systemctl first on PATH.
    std::vector<std::pair<std::string, std::string>> environment() const { return environment_; }
    const StandInSystemctl& systemctl() const { return systemctl_; }
    // The client module's settings file content as the practice had it.
    const std::string& kimSettings() const { return kimSettings_; }
    std::filesystem::path kimModule() const { return dir_ / "KIM-Modul"; }

private:
    std::filesystem::path dir_;
    StandInSystemctl systemctl_;
    std::string kimSettings_;
    std::vector<std::pair<std::string, std::string>> environment_;
};

// Answers the function test's question about the unlocked feature.
void answerFeatureQuestion(PtySession& q, const std::string& answer);

}  // namespace qvx::test
