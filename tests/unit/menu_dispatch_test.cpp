#include <gtest/gtest.h>

#include "app/Quorvex.h"

namespace qvx {
namespace {

TEST(MenuDispatch, WholeInputFirstThenFirstCharacter) {
    const std::pair<const char*, MenuEntry> cases[] = {
        {"1", MenuEntry::Phase1},         {"1a", MenuEntry::Capture},
        {"1b", MenuEntry::Deregister},    {"1c", MenuEntry::Protocol},
        {"2", MenuEntry::Phase2},         {"2a", MenuEntry::Preconditions},
        {"2b", MenuEntry::Endpoints},     {"2c", MenuEntry::CertificateService},
        {"2d", MenuEntry::CardTerminals}, {"2e", MenuEntry::ShowSmcbs},
        {"2f", MenuEntry::VerifySmcb},    {"2g", MenuEntry::Authentication},
        {"2h", MenuEntry::Register},      {"2i", MenuEntry::AisConfiguration},
        {"2j", MenuEntry::PostCheck},     {"2k", MenuEntry::Reboot},
        {"2l", MenuEntry::Verification},  {"3", MenuEntry::FunctionTest},
        {"3x", MenuEntry::FunctionTest},  {"4", MenuEntry::KimDebug},
        {"5", MenuEntry::ToggleMenu},     {"9", MenuEntry::Exit},
        {"99", MenuEntry::Exit},          {"1x", MenuEntry::Unknown},
        {" 1", MenuEntry::Unknown},       {"10", MenuEntry::Unknown},
        {"", MenuEntry::Unknown},         {"2A", MenuEntry::Unknown},
        {"2m", MenuEntry::Unknown},       {"1a ", MenuEntry::Unknown},
        {"6", MenuEntry::Unknown},        {"x", MenuEntry::Unknown},
    };
    for (const auto& [input, entry] : cases) EXPECT_EQ(parseMenuChoice(input), entry) << "'" << input << "'";
}

}  // namespace
}  // namespace qvx
