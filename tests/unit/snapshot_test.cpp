#include <gtest/gtest.h>

#include "app/snapshot.h"
#include "temp_dir.h"
#include "util/json_text.h"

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
    EXPECT_EQ(text,
              R"({"umgebung": {"USER": "J\u00fcrgen", "IS_PRODUCTIVE": true}, "authentication-certificates": {}, )"
              R"("users": false, "checkResults": {"Routing f\u00fcr Bestandsnetze": true, "ais": {}}})");
    const KonnektorInfo loaded = loadSnapshot();
    EXPECT_EQ(loaded, info);
    EXPECT_EQ(loaded.begin().key(), "umgebung");
    EXPECT_EQ(toCompactJson(loaded), text);
}

#ifndef _WIN32  // on Windows the files take their folder's permissions
TEST(Snapshot, FileAndItsSupersededCopyAreForTheOwnerOnly) {
    test::InTempDir dir;
    dir.write(kSnapshotFile, "{}");
    std::filesystem::permissions(dir / kSnapshotFile, std::filesystem::perms(0644));
    saveSnapshot(Json::object());
    const auto ownerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.status().permissions(), ownerOnly) << entry.path();
    EXPECT_EQ(dir.read(kSnapshotFile), "{}");
}
#endif

TEST(Snapshot, InvalidFileIsAnUnexpectedFailure) {
    test::InTempDir dir;
    dir.write(kSnapshotFile, "{\"umgebung\": ");
    EXPECT_THROW(loadSnapshot(), Json::parse_error);
}

TEST(Snapshot, Ptv5ToPtv4RemovesOnlyThePresentFields) {
    test::InTempDir dir;
    KonnektorInfo info = parseJson(
        R"({"certificateservice": {"A": 1, "CERT_TSL_DOWNLOAD_ADDRESS_INTERNET_BU": "x", "CERT_TSL_IP_ADDRESS_INTERNET_BU": "y"},)"
        R"( "clientsysteme": {"ANCL_CERTIFICATE_USED": "z", "B": 2}})");
    ::testing::internal::CaptureStdout();
    convertPTV5toPTV4(info);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Konvertiere PTV5-Informationen für neuen Konnektor mit PTV4 ...\n");
    EXPECT_EQ(toCompactJson(info), R"({"certificateservice": {"A": 1}, "clientsysteme": {"B": 2}})");

    KonnektorInfo partial = parseJson(R"({"certificateservice": false})");
    ::testing::internal::CaptureStdout();
    EXPECT_NO_THROW(convertPTV5toPTV4(partial));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(toCompactJson(partial), R"({"certificateservice": false})");
}

}  // namespace
}  // namespace qvx
