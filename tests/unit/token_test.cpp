#include <gtest/gtest.h>

#include "konnektor/QVX_Konnektor.h"

namespace qvx {
namespace {

TEST(XToken, TakenFromTheLastMatchingPlace) {
    struct Case {
        HeaderList headers;
        std::optional<std::string> token;
    };
    const Case cases[] = {
        {{{"Set-Cookie", "X-TOKEN=3F9A0C17B2E4; Path=/; Secure"}}, "3F9A0C17B2E4"},
        {{{"Set-Cookie", "X-TOKEN=;"}}, ""},                               // an empty run counts
        {{{"Set-Cookie", "X-TOKEN=abc;"}}, std::nullopt},                  // lower case is no token
        {{{"Set-Cookie", "X-TOKEN=ABC"}}, std::nullopt},                   // no semicolon
        {{{"Set-Cookie", "X-TOKEN=ABG;"}}, std::nullopt},                  // G breaks the run
        {{{"A", "X-TOKEN=11;"}, {"B", "X-TOKEN=22; X-TOKEN=33;"}}, "33"},  // last in header order
        {{{"A", "X-TOKEN=44; X-TOKEN=zz;"}}, "44"},                        // later non-match ignored
        {{{"X-TOKEN=55;", "nothing"}}, std::nullopt},                      // header names are not searched
        {{{"Set-Cookie", "JSESSIONID=1; X-X-TOKEN=66;x"}}, "66"},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(extractXToken(c.headers), c.token);
}

}  // namespace
}  // namespace qvx
