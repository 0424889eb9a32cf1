/*
 * Checks how parseMenuChoice turns typed input into a MenuEntry, and into a pointer to a row of
 * setupSteps when the input names a set-up step.
 */
#include <gtest/gtest.h>

#include "app/Quorvex.h"

namespace qvx {
namespace {

TEST(MenuDispatch, WholeInputFirstThenFirstCharacter) {
    // Inputs are matched exactly, with no trimming and no case folding: " 1", "1a ", "2A" and "2m"
    // are Unknown. Only some entries fall back to the first character: "3x" reaches FunctionTest,
    // while "1x" and "10" stay Unknown. "99" is an entry of its own.
    const std::pair<const char*, MenuEntry> cases[] = {
        {"1", MenuEntry::Phase1},        {"1a", MenuEntry::Capture}, {"1b", MenuEntry::Deregister},
        {"1c", MenuEntry::Protocol},     {"2", MenuEntry::Phase2},   {"3", MenuEntry::FunctionTest},
        {"3x", MenuEntry::FunctionTest}, {"4", MenuEntry::KimDebug}, {"5", MenuEntry::ToggleMenu},
        {"9", MenuEntry::Exit},          {"99", MenuEntry::Exit},    {"1x", MenuEntry::Unknown},
        {" 1", MenuEntry::Unknown},      {"10", MenuEntry::Unknown}, {"", MenuEntry::Unknown},
        {"2A", MenuEntry::Unknown},      {"2m", MenuEntry::Unknown}, {"1a ", MenuEntry::Unknown},
        {"6", MenuEntry::Unknown},       {"x", MenuEntry::Unknown},  {"2a ", MenuEntry::Unknown},
    };
    for (const auto& [input, entry] : cases) {
        const MenuChoice choice = parseMenuChoice(input);
        EXPECT_EQ(choice.entry, entry) << "'" << input << "'";
        // Only set-up steps carry a step, so every choice here has none.
        EXPECT_EQ(choice.step, nullptr) << "'" << input << "'";
    }
}

// The set-up's steps come from their table, each by its own id, in the menu's order.
TEST(MenuDispatch, EverySetupStepByItsId) {
    const char* ids[] = {"2a", "2b", "2c", "2d", "2e", "2f", "2g", "2h", "2i", "2j", "2k", "2l"};
    // The table must hold exactly twelve rows, so that the i-th id maps to the i-th row.
    ASSERT_EQ(setupSteps().size(), std::size(ids));
    for (std::size_t i = 0; i < std::size(ids); ++i) {
        const MenuChoice choice = parseMenuChoice(ids[i]);
        EXPECT_EQ(choice.entry, MenuEntry::SetupStep) << ids[i];
        // The pointer is compared by address, so the choice refers to the table's own row and not
        // to a copy of it.
        EXPECT_EQ(choice.step, &setupSteps()[i]) << ids[i];
    }
}

}  // namespace
}  // namespace qvx
