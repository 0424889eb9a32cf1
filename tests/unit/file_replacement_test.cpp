#include <gtest/gtest.h>

#include <map>

#include "ais/file_replacement.h"
#include "other_drive.h"
#include "temp_dir.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// Every file below `dir`, hidden ones too, by its path relative to `dir`.
Files filesBelow(const fs::path& dir) {
    Files files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files[entry.path().lexically_relative(dir).string()] = test::readFile(entry.path());
    return files;
}

TEST(FileReplacement, NewFileInPlaceEarlierOneAsBackup) {
    test::TempDir dir;
    dir.write("neu.pem", "NEU");
    EXPECT_EQ(replaceKeepingBackup(dir / "neu.pem", dir / "cert.pem", dir / "old_cert.pem").outcome, Replacement::Done);
    EXPECT_EQ(filesBelow(dir.path()), (Files{{"cert.pem", "NEU"}}));

    dir.write("neu.pem", "NEUER");
    EXPECT_EQ(replaceKeepingBackup(dir / "neu.pem", dir / "cert.pem", dir / "old_cert.pem").outcome, Replacement::Done);
    EXPECT_EQ(filesBelow(dir.path()), (Files{{"cert.pem", "NEUER"}, {"old_cert.pem", "NEU"}}));

    // an earlier backup is replaced, and nothing set aside stays behind
    dir.write("neu.pem", "NEUESTER");
    EXPECT_EQ(replaceKeepingBackup(dir / "neu.pem", dir / "cert.pem", dir / "old_cert.pem").outcome, Replacement::Done);
    EXPECT_EQ(filesBelow(dir.path()), (Files{{"cert.pem", "NEUESTER"}, {"old_cert.pem", "NEUER"}}));
}

// A backup place that refuses the earlier file (here a folder in its way) changes nothing.
TEST(FileReplacement, RefusedBackupChangesNothing) {
    test::TempDir dir;
    dir.write("neu.pem", "NEU");
    dir.write("cert.pem", "ALT");
    fs::create_directories(dir / "old_cert.pem" / "belegt");
    const Files before = filesBelow(dir.path());
    EXPECT_EQ(replaceKeepingBackup(dir / "neu.pem", dir / "cert.pem", dir / "old_cert.pem").outcome, Replacement::BackupFailed);
    EXPECT_EQ(filesBelow(dir.path()), before);
}

// Moves that fail because source and target lie on different drives: after the earlier file went
// to its backup, or before.
TEST(FileReplacement, FailureHalfWayPutsEverythingBack) {
    test::OtherDriveDir other;
    if (!other.available()) GTEST_SKIP() << "no second file system to move across";
    test::TempDir here;
    here.write("neu.pem", "NEU");
    test::writeFile(other.path() / "cert.pem", "ALT");
    test::writeFile(other.path() / "old_cert.pem", "VORLETZT");
    const Files hereBefore = filesBelow(here.path());
    const Files otherBefore = filesBelow(other.path());

    EXPECT_EQ(replaceKeepingBackup(here / "neu.pem", other.path() / "cert.pem", other.path() / "old_cert.pem").outcome,
              Replacement::MoveFailed);
    EXPECT_EQ(filesBelow(here.path()), hereBefore);
    EXPECT_EQ(filesBelow(other.path()), otherBefore);

    // the backup on the other drive: the earlier file cannot get there
    test::writeFile(other.path() / "neu.pem", "NEU");
    test::writeFile(here / "old_cert.pem", "VORLETZT");
    EXPECT_EQ(replaceKeepingBackup(other.path() / "neu.pem", other.path() / "cert.pem", here / "old_cert.pem").outcome,
              Replacement::BackupFailed);
    EXPECT_EQ(filesBelow(here.path()), (Files{{"neu.pem", "NEU"}, {"old_cert.pem", "VORLETZT"}}));
    EXPECT_EQ(filesBelow(other.path()), (Files{{"cert.pem", "ALT"}, {"neu.pem", "NEU"}, {"old_cert.pem", "VORLETZT"}}));
}

}  // namespace
}  // namespace qvx
