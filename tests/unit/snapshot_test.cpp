/*
 * Checks the snapshot record that saveSnapshot writes to kSnapshotFile and loadSnapshot reads
 * back, plus the PTV5-to-PTV4 field stripping. Each test works in the fresh folder that
 * test::InTempDir provides, which is where these calls write and read the file. A damaged file
 * must raise DamagedSnapshot with the same German message from loadSnapshot and from
 * VESTRION::getClientCertificateName, and it must stay on disk unchanged.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "ais/QVX_AIS_VESTRION.h"
#include "app/snapshot.h"
#include "konnektor/ptv4_fields.h"
#include "temp_dir.h"
#include "util/json_text.h"
#include "util/snapshot_text.h"

namespace qvx {
namespace {

TEST(Snapshot, OneAsciiLineThatLoadsBackUnchanged) {
    test::InTempDir dir;
    KonnektorInfo info = Json::object();
    info["umgebung"] = {{"USER", "Jürgen"}, {"IS_PRODUCTIVE", true}};
    info["authentication-certificates"] = Json::object();
    info["users"] = false;
    info["checkResults"] = {{"Routing für Bestandsnetze", true}, {"ais", Json::object()}};

    saveSnapshot(info);

    const std::string text = dir.read(kSnapshotFile);
    EXPECT_EQ(text, R"({"umgebung": {"USER": "J\u00fcrgen", "IS_PRODUCTIVE": true}, "authentication-certificates": {}, )"
                    R"("users": false, "checkResults": {"Routing f\u00fcr Bestandsnetze": true, "ais": {}}})");
    const KonnektorInfo loaded = loadSnapshot();
    EXPECT_EQ(loaded, info);
    // Loading keeps the written member order; a sorted object would put
    // "authentication-certificates" before "umgebung".
    EXPECT_EQ(loaded.begin().key(), "umgebung");
    // Writing the loaded value again gives the same bytes, so saving and loading repeatedly never
    // changes the file.
    EXPECT_EQ(toCompactJson(loaded), text);
}

#ifndef _WIN32  // mode bits; the DACL on Windows is the Windows tests' to read
TEST(Snapshot, FileAndItsSupersededCopyAreForTheOwnerOnly) {
    test::InTempDir dir;
    dir.write(kSnapshotFile, "{}");
    // The existing file is made readable by everyone first, so the check proves that saving
    // tightens the mode instead of only creating new files owner-only.
    std::filesystem::permissions(dir / kSnapshotFile, std::filesystem::perms(0644));
    saveSnapshot(Json::object());
    const auto ownerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.status().permissions(), ownerOnly) << entry.path();
    // Json::object() is written as "{}", so the new record has the same text as the one it
    // replaced.
    EXPECT_EQ(dir.read(kSnapshotFile), "{}");
}
#endif

// A damaged file is an unexpected failure whose message says, in the technician's words, what is
// wrong and at which character; the same for every place that loads the snapshot.
TEST(Snapshot, DamagedFileIsNamedWithThePlaceAndTheReason) {
    struct Case {
        const char* name;
        std::string content;
        std::string message;  // after "... ist keine gültige Sicherung "
    };
    // The object counts as level 1, so the 512th "[" at character 527 (15 characters of prefix
    // plus 512) opens level 513.
    const std::string deep = "{\"infomodell\": " + std::string(600, '[') + std::string(600, ']') + "}";
    // Positions count characters from 1, not bytes: in "counted in characters" the x is character
    // 20 because "ü" counts once; in "number too large" the quoted "2e999" is a text, so only the
    // bare 3e999 at character 20 fails.
    const Case cases[] = {
        {"empty", "", "(Zeichen 0): sie ist leer"},
        {"blanks only", " \n ", "(Zeichen 0): sie ist leer"},
        {"cut short", "{\"umgebung\": ", "(Zeichen 13): sie endet mitten in den Daten, sie ist unvollständig"},
        {"cut short in a text", "{\"umgebung\": {\"USER\": \"J\u00fcr",
         "(Zeichen 26): sie endet mitten in den Daten, sie ist unvollständig"},
        {"no JSON", "Sicherung vom Montag", "(Zeichen 1): hier steht kein gültiger JSON-Text"},
        {"counted in characters", "{\"USER\": \"Jürgen\", x}", "(Zeichen 20): hier steht kein gültiger JSON-Text"},
        {"something after the record", "{\"a\": 1} {}", "(Zeichen 10): nach dem Ende der Daten folgen weitere Zeichen"},
        {"invalid UTF-8", "{\"USER\": \"J\xfc\"}", "(Zeichen 12): hier steht keine gültige UTF-8-Zeichenfolge"},
        {"nested too deep", deep, "(Zeichen 527): die Daten sind tiefer als 512 Ebenen verschachtelt"},
        {"number too large", "{\"a\": [1, \"2e999\", 3e999]}", "(Zeichen 20): eine Zahl ist zu groß"},
        {"no object", "  [1, 2]", "(Zeichen 3): sie enthält kein JSON-Objekt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::InTempDir dir;
        dir.write(kSnapshotFile, c.content);
        // The adapter gets an empty file under VESTRION::tool, and its certificate lookup must
        // then fail on the damaged snapshot exactly as loadSnapshot does.
        dir.write(VESTRION::tool, "");
        VESTRION adapter;
        const std::string expected = "Die Datei 'old_konnektor_info.json' ist keine gültige Sicherung " + c.message;
        for (const auto& load :
             std::vector<std::function<void()>>{[] { loadSnapshot(); }, [&adapter] { adapter.getClientCertificateName(); }}) {
            try {
                load();
                ADD_FAILURE() << "loaded";
            } catch (const DamagedSnapshot& e) {
                EXPECT_EQ(std::string(e.what()), expected);
            }
        }
        // A failed load leaves the damaged file byte for byte in place.
        EXPECT_EQ(dir.read(kSnapshotFile), c.content);
    }
}

TEST(Snapshot, Ptv5ToPtv4RemovesOnlyThePresentFields) {
    test::InTempDir dir;
    KonnektorInfo info = parseJson(
        R"({"certificateservice": {"A": 1, "CERT_TSL_DOWNLOAD_ADDRESS_INTERNET_BU": "x", "CERT_TSL_IP_ADDRESS_INTERNET_BU": "y"},)"
        R"( "clientsysteme": {"ANCL_CERTIFICATE_USED": "z", "B": 2}})");
    ::testing::internal::CaptureStdout();
    // Removes the listed PTV5 members from the objects that have them and prints one progress
    // line; other members such as "A" and "B" stay where they were.
    convertPTV5toPTV4(info);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Konvertiere PTV5-Informationen für neuen Konnektor mit PTV4 ...\n");
    EXPECT_EQ(toCompactJson(info), R"({"certificateservice": {"A": 1}, "clientsysteme": {"B": 2}})");

    // "certificateservice" is not an object here and "clientsysteme" is missing; conversion must
    // neither throw nor change anything.
    KonnektorInfo partial = parseJson(R"({"certificateservice": false})");
    ::testing::internal::CaptureStdout();
    EXPECT_NO_THROW(convertPTV5toPTV4(partial));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(toCompactJson(partial), R"({"certificateservice": false})");
}

}  // namespace
}  // namespace qvx
