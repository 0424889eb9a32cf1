#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "command.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "temp_dir.h"

namespace qvx {
namespace {
namespace fs = std::filesystem;

std::time_t localMoment(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

void setModificationTime(const fs::path& p, std::time_t t) {
    const auto sys = std::chrono::system_clock::from_time_t(t);
    fs::last_write_time(p, std::chrono::file_clock::from_sys(sys));
}

std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Superseding, NameCarriesTheModificationTime) {
    const auto t = localMoment(2024, 3, 3, 9, 5, 7);
    EXPECT_EQ(supersededName("old_konnektor_info.json", t), fs::path("old_konnektor_info_03_03_2024_09_05_07.json"));
    EXPECT_EQ(supersededName("Quorvex-Protokoll.html", localMoment(2023, 12, 14, 23, 59, 0)),
              fs::path("Quorvex-Protokoll_14_12_2023_23_59_00.html"));
}

TEST(Superseding, KeepsTheOldFileAndReplacesAnEqualName) {
    test::InTempDir dir;
    const auto t = localMoment(2024, 3, 3, 9, 5, 7);
    dir.write("old_konnektor_info_03_03_2024_09_05_07.json", "older");
    dir.write("old_konnektor_info.json", "first");
    setModificationTime(dir / "old_konnektor_info.json", t);

    writeSuperseding("old_konnektor_info.json", "second");

    EXPECT_EQ(dir.read("old_konnektor_info.json"), "second");
    EXPECT_EQ(dir.read("old_konnektor_info_03_03_2024_09_05_07.json"), "first");
    EXPECT_EQ(namesIn(dir.path()),
              (std::vector<std::string>{"old_konnektor_info.json", "old_konnektor_info_03_03_2024_09_05_07.json"}));
}

// A write killed after keeping the superseded copy leaves it as a second link to the file itself.
TEST(Superseding, CopyLeftByAnInterruptedWriteIsKeptWithoutLeftovers) {
    test::InTempDir dir;
    const auto t = localMoment(2024, 3, 3, 9, 5, 7);
    dir.write("old_konnektor_info.json", "first");
    setModificationTime(dir / "old_konnektor_info.json", t);
    fs::create_hard_link(dir / "old_konnektor_info.json", dir / "old_konnektor_info_03_03_2024_09_05_07.json");

    writeSuperseding("old_konnektor_info.json", "second");

    EXPECT_EQ(dir.read("old_konnektor_info.json"), "second");
    EXPECT_EQ(dir.read("old_konnektor_info_03_03_2024_09_05_07.json"), "first");
    EXPECT_EQ(namesIn(dir.path()),
              (std::vector<std::string>{"old_konnektor_info.json", "old_konnektor_info_03_03_2024_09_05_07.json"}));
}

TEST(Superseding, FirstWriteMovesNothing) {
    test::InTempDir dir;
    writeSuperseding("Quorvex-Protokoll.html", "<html>");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"Quorvex-Protokoll.html"});
}

// A page made while it is written: what fails in the making ends the write with nothing changed.
TEST(Superseding, ContentSourceThatFailsChangesNothing) {
    test::InTempDir dir;
    dir.write("Quorvex-Protokoll.html", "earlier");
    const auto failing = [](const TextSink& sink) {
        sink(std::string(3000, 'x'));
        throw std::runtime_error("made in part");
    };
    try {
        writeSupersedingFrom("Quorvex-Protokoll.html", failing);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "made in part");
    }
    EXPECT_EQ(dir.read("Quorvex-Protokoll.html"), "earlier");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"Quorvex-Protokoll.html"});
}

TEST(Superseding, ContentInPiecesOfAnySizeArrivesWhole) {
    test::InTempDir dir;
    std::string content;
    for (int i = 0; content.size() < 10'000; ++i) content += static_cast<char>('a' + i % 26);
    const auto inPieces = [&content](const TextSink& sink) {
        std::size_t at = 0;
        for (const std::size_t size : {1, 1023, 0, 1, 2048, 5, 1019}) {
            sink(std::string_view(content).substr(at, size));
            at += size;
        }
        sink(std::string_view(content).substr(at));
    };
    writeSupersedingFrom("Quorvex-Protokoll.html", inPieces);
    EXPECT_TRUE(dir.read("Quorvex-Protokoll.html") == content);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"Quorvex-Protokoll.html"});
}

TEST(AtomicWrite, LeavesNoTemporaryFileAndReplacesTheTarget) {
    test::InTempDir dir;
    dir.write("x.txt", "old content that is longer");
    writeFileAtomically("x.txt", "new");
    EXPECT_EQ(dir.read("x.txt"), "new");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"x.txt"});
}

// A directory in the target's place stops root too; nothing is left behind.
TEST(AtomicWrite, TargetThatCannotBeReplacedGivesFileNotWritten) {
    test::InTempDir dir;
    fs::create_directory(dir / "x.txt");
    try {
        writeFileAtomically("x.txt", "new");
        ADD_FAILURE() << "no exception";
    } catch (const FileNotWritten& e) {
        EXPECT_EQ(e.path(), fs::path("x.txt"));
    }
    EXPECT_THROW(appendToFile("x.txt", "more"), FileNotWritten);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"x.txt"});
}

#ifdef QVX_DISK_CALLS_RECORDER  // the recorder is preloaded into programs of this system only
// What a file function asked of the disk, one line per call (fsync, rename, link) in their order,
// run in a program of its own under the preloaded recorder. The working directory reads "D", and
// the random part of a temporary name "*".
std::vector<std::string> diskCallsOf(const test::TempDir& dir, const std::string& arguments,
                                     const std::string& environment = "") {
    const fs::path log = dir / ".disk-calls";
    const auto result =
        test::runCommand(environment + " QVX_DISK_CALLS='" + log.string() +
                             "' LD_PRELOAD='" QVX_DISK_CALLS_RECORDER
                             "' ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" '" QVX_WRITE_DURABLY "' " +
                             arguments,
                         true);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::vector<std::string> calls;
    std::istringstream lines(fs::exists(log) ? test::readFile(log) : "");
    const std::string root = fs::canonical(dir.path()).string();
    for (std::string line; std::getline(lines, line);) {
        for (auto at = line.find(root); at != std::string::npos; at = line.find(root, at + 1)) line.replace(at, root.size(), "D");
        calls.push_back(std::regex_replace(line, std::regex(R"(\.tmp[0-9]+)"), ".tmp*"));
    }
    fs::remove(log);
    return calls;
}

// A power cut must find each name with its earlier or its whole new content: the content is on
// disk before the rename, the rename is on disk (with its directory) before the call returns, and
// a superseded copy is on disk before the new file takes the name.
TEST(DurableWrite, ContentReachesTheDiskBeforeTheNameAndTheNameBeforeTheReturn) {
    test::InTempDir dir;
    using Calls = std::vector<std::string>;
    EXPECT_EQ(diskCallsOf(dir, "atomic x.txt neu"), (Calls{"fsync D/.x.txt.tmp*", "rename D/.x.txt.tmp* D/x.txt", "fsync D"}));
    EXPECT_EQ(dir.read("x.txt"), "neu");

    // The same for content handed over whole and piece by piece.
    for (const auto& [mode, stem, ext] : {std::tuple{"superseding", "s", ".json"}, {"superseding-in-pieces", "p", ".html"}}) {
        SCOPED_TRACE(mode);
        const std::string name = std::string(stem) + ext;
        const std::string kept = std::string(stem) + "_03_03_2024_09_05_07" + ext;
        dir.write(name, "alt");
        setModificationTime(dir / name, localMoment(2024, 3, 3, 9, 5, 7));
        EXPECT_EQ(
            diskCallsOf(dir, std::string(mode) + " " + name + " neu"),
            (Calls{"fsync D/." + name + ".tmp*", "link D/" + name + " D/." + kept + ".tmp*",
                   "rename D/." + kept + ".tmp* D/" + kept, "fsync D", "rename D/." + name + ".tmp* D/" + name, "fsync D"}));
        EXPECT_EQ(dir.read(name), "neu");
        EXPECT_EQ(dir.read(kept), "alt");
    }

    // A move between two directories changes both.
    fs::create_directory(dir / "a");
    fs::create_directory(dir / "b");
    dir.write("a/f", "inhalt");
    dir.write("b/f", "alt");
    EXPECT_EQ(diskCallsOf(dir, "move a/f b/f"), (Calls{"rename D/a/f D/b/f", "fsync D/b", "fsync D/a"}));
    EXPECT_EQ(dir.read("b/f"), "inhalt");
    EXPECT_FALSE(dir.exists("a/f"));
}

// Where the file system has no hard links (a stick formatted FAT), the superseded copy is a copy of
// its own: for its readers from the moment it exists, with the earlier modification time, and on
// disk (content and time) before it takes its name.
TEST(DurableWrite, WithoutHardLinksTheKeptCopyIsWrittenForItsReaders) {
    test::InTempDir dir;
    using Calls = std::vector<std::string>;
    dir.write("s.json", "alt");
    fs::permissions(dir / "s.json", fs::perms(0600), fs::perm_options::replace);
    setModificationTime(dir / "s.json", localMoment(2024, 3, 3, 9, 5, 7));
    const std::string kept = "s_03_03_2024_09_05_07.json";
    EXPECT_EQ(diskCallsOf(dir, "superseding-owner-only s.json neu", "QVX_DISK_CALLS_NO_LINKS=1"),
              (Calls{"fsync D/.s.json.tmp*", "link D/s.json D/." + kept + ".tmp*", "fsync D/." + kept + ".tmp*",
                     "fsync D/." + kept + ".tmp*", "rename D/." + kept + ".tmp* D/" + kept, "fsync D",
                     "rename D/.s.json.tmp* D/s.json", "fsync D"}));
    EXPECT_EQ(dir.read("s.json"), "neu");
    EXPECT_EQ(dir.read(kept), "alt");
    EXPECT_EQ(modificationTime(dir / kept), localMoment(2024, 3, 3, 9, 5, 7));
    for (const auto& name : {"s.json", kept.c_str()}) EXPECT_EQ(fs::status(dir / name).permissions(), fs::perms(0600)) << name;
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"s.json", kept}));
}
#endif

// What is appended lands whole and at the end: from two threads at once, and after the file was
// opened anew (a second start of the program appends to the first one's).
TEST(AppendingFile, TextsLandWholeAtTheEnd) {
    test::InTempDir dir;
    constexpr int kLines = 200;
    {
        AppendingFile file("spur.jsonl", Readers::OwnerOnly);
        ASSERT_TRUE(file.isOpen());
        const auto appendLines = [&file](char letter) {
            for (int i = 0; i < kLines; ++i) EXPECT_TRUE(file.append(std::string(5000, letter) + "\n"));
        };
        std::thread a(appendLines, 'a');
        std::thread b(appendLines, 'b');
        a.join();
        b.join();
    }
    {
        AppendingFile again("spur.jsonl", Readers::OwnerOnly);
        ASSERT_TRUE(again.isOpen());
        EXPECT_TRUE(again.append("zuletzt\n"));
    }
    std::istringstream lines(dir.read("spur.jsonl"));
    int as = 0, bs = 0;
    std::string line, last;
    while (std::getline(lines, line)) {
        last = line;
        if (line == std::string(5000, 'a')) ++as;
        else if (line == std::string(5000, 'b')) ++bs;
        else EXPECT_EQ(line, "zuletzt") << line.substr(0, 80);
    }
    EXPECT_EQ(as, kLines);
    EXPECT_EQ(bs, kLines);
    EXPECT_EQ(last, "zuletzt");
    // A folder that is not there: no file, and the system's reason.
    const AppendingFile nowhere(dir / "fehlt" / "spur.jsonl", Readers::OwnerOnly);
    EXPECT_FALSE(nowhere.isOpen());
    EXPECT_TRUE(nowhere.openError());
}

#ifndef _WIN32  // Windows' permissions are the Windows tests' to read
// The program's own files with credentials are for their owner alone, whatever the file-creation
// mask and also when the file was there before with wider permissions; so is the bundle for the
// practice software, which on Windows keeps the folder's permissions instead.
TEST(OwnerOnly, FilesWithCredentialsAreReadableByTheirOwnerAlone) {
    test::InTempDir dir;
    const auto ownerOnly = fs::perms(0600);
    const mode_t previousMask = ::umask(0);
    dir.write("vorher.jsonl", "erste Zeile\n");
    fs::permissions(dir / "vorher.jsonl", fs::perms(0644), fs::perm_options::replace);
    {
        const AppendingFile fresh("neu.jsonl", Readers::OwnerOnly);
        const AppendingFile earlier("vorher.jsonl", Readers::OwnerOnly);
        const AppendingFile everyone("offen.txt", Readers::Everyone);
        EXPECT_TRUE(fresh.isOpen() && earlier.isOpen() && everyone.isOpen());
    }
    writeFileAtomically("Praxis.p12", "bundle", Readers::PracticeSoftware);
    writeFileAtomically("phase2_progress.json", "{}", Readers::OwnerOnly);
    ::umask(previousMask);
    EXPECT_EQ(fs::status(dir / "neu.jsonl").permissions(), ownerOnly);
    EXPECT_EQ(fs::status(dir / "vorher.jsonl").permissions(), ownerOnly);
    EXPECT_EQ(fs::status(dir / "offen.txt").permissions(), fs::perms(0666));
    EXPECT_EQ(fs::status(dir / "Praxis.p12").permissions(), ownerOnly);
    EXPECT_EQ(fs::status(dir / "phase2_progress.json").permissions(), ownerOnly);
    EXPECT_EQ(dir.read("vorher.jsonl"), "erste Zeile\n");
}
#endif

}  // namespace
}  // namespace qvx
