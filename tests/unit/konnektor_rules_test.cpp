// The rules konnektor/ applies to what a Konnektor says of itself: its product type version, its
// identity, the user's role and the environment.
#include <gtest/gtest.h>

#include "konnektor/capture_lists.h"
#include "konnektor/product_version.h"
#include "konnektor/umgebung.h"

namespace qvx {
namespace {

// Builds the smallest infoservice answer, holding only the product type version, so each case
// varies just that one string.
Json infoservice(const char* version) { return Json{{"PRODUCTINFORMATION_PRODUCT_TYPE_VERSION", version}}; }

TEST(ProductTypeVersion, ReadsTheMajorNumber) {
    EXPECT_EQ(productTypeVersion(infoservice("5.1.2")), 5);
    // The blanks before the major number and before the dot do not stop it from reading 4. "x.1"
    // has no number before the dot, so it gives no value.
    EXPECT_EQ(productTypeVersion(infoservice(" 4 .0")), 4);
    EXPECT_EQ(productTypeVersion(infoservice("x.1")), std::nullopt);
    // A value that is not an object (false) and an object without the key both give no version
    // instead of throwing.
    EXPECT_EQ(productTypeVersion(Json(false)), std::nullopt);
    EXPECT_EQ(productTypeVersion(Json::object()), std::nullopt);
}

TEST(ProductTypeVersion, CaptureTakesVersionFourAndLater) {
    // The border lies in the major number: 3.9.9 is too old and 4.0.0 is acceptable. An answer
    // that cannot be read is Undetermined, not TooOld.
    EXPECT_EQ(captureVersion(infoservice("3.9.9")), CaptureVersion::TooOld);
    EXPECT_EQ(captureVersion(infoservice("4.0.0")), CaptureVersion::Acceptable);
    EXPECT_EQ(captureVersion(infoservice("6.0.0")), CaptureVersion::Acceptable);
    EXPECT_EQ(captureVersion(Json(false)), CaptureVersion::Undetermined);
}

TEST(ProductTypeVersion, SetUpComparesOldWithNew) {
    // Only major numbers are compared, with the old Konnektor first. 5 with 5 is Same. Old 5 with
    // new 4 asks for conversion to version 4. New 5 after old 4, and new 4 after old 6, are
    // mismatches.
    EXPECT_EQ(compareProductTypeVersions(infoservice("5.0"), infoservice("5.3")).match, VersionMatch::Same);
    EXPECT_EQ(compareProductTypeVersions(infoservice("5.0"), infoservice("4.9")).match, VersionMatch::ConvertToPtv4);
    EXPECT_EQ(compareProductTypeVersions(infoservice("4.0"), infoservice("5.0")).match, VersionMatch::Mismatch);
    EXPECT_EQ(compareProductTypeVersions(infoservice("6.0"), infoservice("4.0")).match, VersionMatch::Mismatch);
    // When the old version cannot be read, the match is Undetermined but the result still carries
    // the new version it did read.
    const auto undetermined = compareProductTypeVersions(Json(false), infoservice("5.0"));
    EXPECT_EQ(undetermined.match, VersionMatch::Undetermined);
    EXPECT_EQ(undetermined.newVersion, 5);
}

TEST(KonnektorIdentity, SerialNumberFirstElseAddressAndVersion) {
    // A non-empty serial number alone identifies the Konnektor. Its key is the only member of the
    // result.
    EXPECT_EQ(konnektorIdentity(Json{{"SERIAL_NUMBER", "S1"}, {"PRODUCTINFORMATION_PRODUCT_TYPE_VERSION", "5.0"}}, "10.0.0.1"),
              (Json{{"SERIAL_NUMBER", "S1"}}));
    // An empty serial number counts as absent and falls back to the address plus the product type
    // version.
    EXPECT_EQ(konnektorIdentity(Json{{"SERIAL_NUMBER", ""}, {"PRODUCTINFORMATION_PRODUCT_TYPE_VERSION", "5.0"}}, "10.0.0.1"),
              (Json{{"address", "10.0.0.1"}, {"PRODUCTINFORMATION_PRODUCT_TYPE_VERSION", "5.0"}}));
    // A null answer still gives the address pair, with a null version member rather than a missing
    // one.
    EXPECT_EQ(konnektorIdentity(Json(nullptr), "10.0.0.1"),
              (Json{{"address", "10.0.0.1"}, {"PRODUCTINFORMATION_PRODUCT_TYPE_VERSION", nullptr}}));
}

TEST(Umgebung, RoleUserAndEnvironment) {
    // ROLE SuperAdmin sets the admin flag, USER replaces the login name, and IS_PRODUCTIVE false
    // marks a reference environment.
    const auto admin = checkUmgebung(Json{{"ROLE", "SuperAdmin"}, {"USER", "chef"}, {"IS_PRODUCTIVE", false}}, "login");
    EXPECT_TRUE(admin.superAdmin);
    EXPECT_EQ(admin.user, "chef");
    EXPECT_TRUE(admin.referenceEnvironment);

    // An empty answer keeps the login name and assumes neither an administrator nor a reference
    // environment.
    const auto silent = checkUmgebung(Json::object(), "login");
    EXPECT_FALSE(silent.superAdmin);
    EXPECT_EQ(silent.user, "login");
    EXPECT_FALSE(silent.referenceEnvironment);

    // Only the boolean false declares a reference environment. Both true and the string "false" do
    // not.
    EXPECT_FALSE(declaresReferenceEnvironment(Json{{"IS_PRODUCTIVE", true}}));
    EXPECT_FALSE(declaresReferenceEnvironment(Json{{"IS_PRODUCTIVE", "false"}}));
}

TEST(CaptureLists, ReadsEverySectionWrittenBack) {
    // Each section that is written back must be the entity of some entry in remainingReads,
    // compared as text. Otherwise a section would be written back without having been read first.
    for (const char* section : sectionsWrittenBack()) {
        bool read = false;
        for (const auto& source : remainingReads()) read = read || std::string_view(source.entity) == section;
        EXPECT_TRUE(read) << section;
    }
}

}  // namespace
}  // namespace qvx
