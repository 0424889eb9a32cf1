// The snapshot and the protocol survive a program killed while writing them, and a working
// directory the program may not write in gives a clear message instead of a failure report.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>

#include "quorvex_fixture.h"
#include "snapshot_record.h"

namespace qvx::test {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

constexpr const char* kSnapshot = "old_konnektor_info.json";
constexpr const char* kProtocol = "Quorvex-Protokoll.html";
constexpr int kKilled = 128 + SIGKILL;

// The files of the directory by name, without the hidden temporary files a killed write leaves and
// without the session log, which grows with every run and stays after a kill.
Files filesIn(const fs::path& dir) {
    Files files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && !name.starts_with(".") && name != "Quorvex_Log.txt") files[name] = readFile(entry.path());
    }
    return files;
}

// 01.02.2024 10:00 plus `minutes`: a modification time, and so a superseded name, of its own per round.
void setModificationTime(const fs::path& file, int minutes) {
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 1;
    tm.tm_mday = 1;
    tm.tm_hour = 10;
    tm.tm_min = minutes;
    tm.tm_isdst = -1;
    const auto t = std::chrono::system_clock::from_time_t(std::mktime(&tm));
    fs::last_write_time(file, std::chrono::file_clock::from_sys(t));
}

bool isWholeSnapshot(const std::string& text) {
    const Json record = Json::parse(text, nullptr, false);
    return !record.is_discarded() && record.contains("umgebung") && record.contains("checkResults");
}

bool isWholeProtocol(const std::string& text) { return text.starts_with("<!DOCTYPE html>") && text.ends_with("</html>\n"); }

struct KillRound {
    const char* name;
    const char* file;   // the file written under the kill
    const char* entry;  // the menu entry that writes it
    bool logsIn;        // whether the entry asks for the login
    bool (*isWhole)(const std::string&);
};

void PrintTo(const KillRound& c, std::ostream* os) { *os << c.name; }

const KillRound kRounds[] = {
    {"snapshot", kSnapshot, "1a", true, isWholeSnapshot},
    {"protocol", kProtocol, "1c", false, isWholeProtocol},
};

class KilledWhileWriting : public QuorvexRun, public ::testing::WithParamInterface<KillRound> {
protected:
    KilledWhileWriting() { program = QVX_KILLABLE_BINARY; }  // the test build, which ends itself on request
};

// The program (its test build) ends itself by SIGKILL after the n-th step of writing a file
// (temporary file made, a part of the content written, the superseded copy kept, the file put in
// place), for n = 1, 2, ... until a run gets through. After every kill the file holds its earlier
// content or the whole new one, and every file that was there before is still there, unchanged.
TEST_P(KilledWhileWriting, FileIsNeverTruncatedOrMissingAndSupersededFilesStay) {
    const KillRound& c = GetParam();
    if (c.logsIn) startSim();
    work.write(kSnapshot, recordFromScenario("old-konnektor.json").dump());
    if (std::string(c.file) == kProtocol) work.write(kProtocol, "<html>the protocol of an earlier phase 1</html>");

    int killPoints = 0;
    for (int step = 1;; ++step) {
        SCOPED_TRACE("kill after write step " + std::to_string(step));
        setModificationTime(work / c.file, step);
        const Files before = filesIn(work.path());
        const std::string superseded = "_01_02_2024_" + std::to_string(10 + step / 60) + "_" + (step % 60 < 10 ? "0" : "") +
                                       std::to_string(step % 60) + "_00";

        auto q = start({{"QUORVEX_TEST_KILL_AT_WRITE_STEP", std::to_string(step)}});
        q->expect("Auswahl: ");
        q->sendLine(c.entry);
        if (c.logsIn) {
            logIn(*q, sim->addr());
            q->expect("Im folgenden werden alle relevanten Konfigurationen");
        }
        q->sendLine("9");  // read at the menu when the entry gets through
        const int exit = q->waitExit();
        ASSERT_TRUE(exit == kKilled || exit == 0) << exit << "\n" << q->plain();

        const Files after = filesIn(work.path());
        ASSERT_TRUE(after.contains(c.file));
        const std::string& now = after.at(c.file);
        EXPECT_TRUE(now == before.at(c.file) || c.isWhole(now)) << now.substr(0, 300);
        for (const auto& [name, content] : before) {
            if (name == c.file) continue;
            ASSERT_TRUE(after.contains(name)) << name << " was deleted";
            EXPECT_EQ(after.at(name), content) << name;
        }
        for (const auto& [name, content] : after) {
            if (before.contains(name)) continue;
            // the one new file a superseding write may add: the earlier content under its time stamp
            EXPECT_NE(name.find(superseded), std::string::npos) << name;
            EXPECT_EQ(content, before.at(c.file)) << name;
        }
        if (exit == 0) break;
        ++killPoints;
        ASSERT_LT(step, 1000) << "the program never got through";  // a loop guard
    }
    EXPECT_GT(killPoints, 5);  // besides the file made, kept and put in place: its content in several parts
    std::cout << "[ killed   ] " << c.name << ": " << killPoints << " kill points\n";
}

INSTANTIATE_TEST_SUITE_P(Files, KilledWhileWriting, ::testing::ValuesIn(kRounds),
                         [](const ::testing::TestParamInfo<KillRound>& info) { return std::string(info.param.name); });

// As root every directory is writable; the program then runs as "nobody".
class WriteProtectedDirectory : public QuorvexRun {
protected:
    void SetUp() override {
        if (::geteuid() == 0) {
            if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv (util-linux) is needed to drop root";
            launcher = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
        }
    }
    void TearDown() override { fs::permissions(work.path(), fs::perms::owner_all, fs::perm_options::replace); }
};

TEST_F(WriteProtectedDirectory, ClearMessageAtEachWriteAndTheMenuGoesOn) {
    startSim();
    work.write(kSnapshot, recordFromScenario("old-konnektor.json").dump());
    fs::permissions(work / kSnapshot, fs::perms(0444), fs::perm_options::replace);
    fs::permissions(work.path(), fs::perms(0555), fs::perm_options::replace);
    const std::string hint = "kann nicht geschrieben werden! Bitte prüfen Sie die Schreibrechte im aktuellen Verzeichnis.";

    auto q = start();
    const std::string menu = q->expect("Auswahl: ");
    // the first write is the log's, after the first line of the menu is on the screen
    EXPECT_NE(menu.find("\n[X] Die Datei 'Quorvex_Log.txt' " + hint + "\nQuorvex v0.9 (Umgebung: Einzelbetrieb)\n"),
              std::string::npos)
        << menu;
    EXPECT_NE(q->raw().find("\033[31m[X] Die Datei 'Quorvex_Log.txt' "), std::string::npos);

    q->sendLine("1");
    logIn(*q, sim->addr());
    const std::string capture = q->expect("Auswahl: ");
    EXPECT_NE(capture.find(" [√] Alle Informationen wurden erfolgreich vom Konnektor gesammelt.\n"), std::string::npos);
    EXPECT_NE(capture.find("[X] Die Datei 'old_konnektor_info.json' " + hint + "\n"), std::string::npos) << capture;
    EXPECT_EQ(capture.find("deregistriert"), std::string::npos);  // nothing is undone that was not saved

    q->sendLine("1c");
    const std::string protocol = q->expect("Auswahl: ");
    EXPECT_NE(protocol.find("[X] Die Datei 'Quorvex-Protokoll.html' " + hint + "\n"), std::string::npos) << protocol;

    q->sendLine("9");
    EXPECT_EQ(q->waitExit(), 0);
    const std::string all = q->plain();
    EXPECT_EQ(all.find("F999"), std::string::npos) << all;
    // the log's message comes once, not with every line
    EXPECT_EQ(all.find("'Quorvex_Log.txt'"), all.rfind("'Quorvex_Log.txt'"));
    for (const auto& deregistration : sim->journalPaths()) EXPECT_NE(deregistration, "POST /administration/perform/deregister");
    EXPECT_EQ(filesIn(work.path()).size(), 1u);
}

}  // namespace
}  // namespace qvx::test
