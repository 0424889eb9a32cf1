#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <limits>
#include <set>
#include <string>

#include "konnektor/QVX_Konnektor.h"
#include "report/QVX_Logging.h"
#include "temp_dir.h"
#include "util/random.h"

namespace qvx {
namespace {
namespace fs = std::filesystem;

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Not a proof of quality, only a guard against gross mistakes (a wrong alphabet, a skewed
// mapping, a constant): the chi-square bound is far beyond what chance produces.
TEST(Passphrase, TwelveCharactersSpreadEvenlyOverTheAlphabet) {
    constexpr int kDraws = 3000;
    std::array<int, 256> counts{};
    std::set<std::string> seen;
    for (int i = 0; i < kDraws; ++i) {
        const std::string p = Konnektor::getRandomString();
        ASSERT_EQ(p.size(), 12u);
        for (const char c : p) {
            ASSERT_NE(kAlphabet.find(c), std::string_view::npos) << p;
            ++counts[static_cast<unsigned char>(c)];
        }
        seen.insert(p);
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kDraws));
    const double expected = kDraws * 12.0 / kAlphabet.size();
    double chiSquare = 0;
    for (const char c : kAlphabet) {
        const double d = counts[static_cast<unsigned char>(c)] - expected;
        chiSquare += d * d / expected;
    }
    EXPECT_LT(chiSquare, 140.0) << "61 degrees of freedom";
}

TEST(UniformRandom, StaysInItsRangeAndReachesBothEnds) {
    std::set<std::uint64_t> values;
    for (int i = 0; i < 400; ++i) {
        const auto v = uniformRandom(5, 9);
        ASSERT_GE(v, 5u);
        ASSERT_LE(v, 9u);
        values.insert(v);
    }
    EXPECT_EQ(values, (std::set<std::uint64_t>{5, 6, 7, 8, 9}));
    EXPECT_EQ(uniformRandom(42, 42), 42u);
    for (int i = 0; i < 100; ++i) {
        const auto serial = uniformRandom(50'000'000, 100'000'000);
        EXPECT_GE(serial, 50'000'000u);
        EXPECT_LE(serial, 100'000'000u);
    }
    uniformRandom(0, std::numeric_limits<std::uint64_t>::max());  // the whole range needs no rejection
    EXPECT_THROW(uniformRandom(2, 1), std::invalid_argument);
}

// A name that would lead out of the working directory or upset the file system is refused before
// anything is asked, written or sent (the Konnektor here has no session: any request would throw).
TEST(ClientCertificateName, UnusableFileNamesAreRefusedUpFront) {
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {"", ""},
        {"../praxis", "../praxis"},
        {"a/b", "a/b"},
        {"a\\b", "a\\b"},
        {"C:praxis", "C:praxis"},
        {"x..y", "x..y"},
        {"Zeile\nzwei", "Zeile\\x0azwei"},
        {"tab\tname", "tab\\x09name"},
        {"esc\x1b[31m", "esc\\x1b[31m"},
        {"del\x7f", "del\\x7f"},
        {"bad\xff", "bad\xef\xbf\xbd"},  // not UTF-8: shown with a replacement character
    };
    test::InTempDir dir;
    Konnektor k("127.0.0.1", "admin", "secret");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        std::optional<std::string> result = "unset";
        ::testing::internal::CaptureStdout();
        EXPECT_NO_THROW(result = k.generateClientCertificate(c.name));
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, std::nullopt);
        EXPECT_EQ(out, red("[X] Der Clientsystem-Name '" + c.shown + "' ist als Dateiname nicht zulässig!") + "\n");
    }
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename(), kLogFile) << "nothing but the log may be written";
}

TEST(ClientCertificateName, LongerThanACertificateNameMayBe) {
    test::InTempDir dir;
    Konnektor k("127.0.0.1", "admin", "secret");
    const std::string name(65, 'n');
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(k.generateClientCertificate(name), std::nullopt);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              red("[X] Der Clientsystem-Name '" + name + "' ist für ein Zertifikat zu lang (höchstens 64 Zeichen)!") + "\n");
}

}  // namespace
}  // namespace qvx
