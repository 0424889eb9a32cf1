// The dates a Konnektor reports, read in both of its forms, and the marks they earn: a card expired
// before today, a trust list whose next update is past. "Today" is given to each check.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "report/QVX_Logging.h"
#include "report/date_marks.h"
#include "util/date_text.h"

namespace qvx {
namespace {

// 17.12.2026, 19:20:01 local time, one hour ahead of UTC.
constexpr LocalNow kNow = {{2026, 12, 17}, (19 * 60 + 20) * 60 + 1, 3600};

// One expected reading of a text. An empty date means the text must be refused. secondOfDay and
// offset default to empty, so a date-only row also demands that the parse leaves both empty rather
// than zero.
struct Reading {
    const char* text;
    std::optional<CalendarDate> date;
    std::optional<int> secondOfDay = std::nullopt;
    std::optional<int> offset = std::nullopt;
};

// The times are seconds since midnight. "09:12:44" gives 9*3600+12*60+44 = 33164, "09:12" gives
// 33120, and "-0500" gives -18000. The ".123" fraction leaves 33164 unchanged. The dotted form
// takes one-digit days and months ("1.2.2027"), but the dashed form refuses them ("2027-3-31").
// Impossible days such as 29.02.2027 and 31.04.2027 are refused too.
TEST(DateText, BothFormsWithAndWithoutTime) {
    const Reading readings[] = {
        {"31.12.2027", CalendarDate{2027, 12, 31}},
        {"1.2.2027", CalendarDate{2027, 2, 1}},
        {"2027-03-31", CalendarDate{2027, 3, 31}},
        {" 2027-03-31 ", CalendarDate{2027, 3, 31}},
        {"2024-12-04T09:12:44Z", CalendarDate{2024, 12, 4}, 33164, 0},
        {"2024-12-04T09:12:44.123+01:00", CalendarDate{2024, 12, 4}, 33164, 3600},
        {"2024-12-04 09:12:44 -0500", CalendarDate{2024, 12, 4}, 33164, -18000},
        {"2024-12-04 09:12", CalendarDate{2024, 12, 4}, 33120},
        {"31.12.2027 23:59:59", CalendarDate{2027, 12, 31}, 86399},
        {"29.02.2028", CalendarDate{2028, 2, 29}},
        // shown as they are, unmarked
        {"29.02.2027", std::nullopt},
        {"31.04.2027", std::nullopt},
        {"2027-13-01", std::nullopt},
        {"2027-3-31", std::nullopt},
        {"27-03-31", std::nullopt},
        {"31.12.27", std::nullopt},
        {"2027-03-31T25:00", std::nullopt},
        {"2027-03-31T10", std::nullopt},
        {"2027-03-31 morgen", std::nullopt},
        {"Dezember 2027", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& r : readings) {
        const auto read = parseDateText(r.text);
        // ASSERT ends the test at the first mismatch, so *r.date and read-> below are only reached
        // when both sides hold a value.
        ASSERT_EQ(read.has_value(), r.date.has_value()) << r.text;
        if (!read) continue;
        EXPECT_EQ(read->date, *r.date) << r.text;
        EXPECT_EQ(read->secondOfDay, r.secondOfDay) << r.text;
        EXPECT_EQ(read->utcOffsetSeconds, r.offset) << r.text;
    }
}

// A text with no time is overdue only when its day lies before today: 16.12.2026 is overdue and
// 17.12.2026 is not. A text with a time is compared as a moment.
struct Check {
    const char* text;
    bool expired;  // a card's expiry date before today
    bool overdue;  // a moment that has passed
};

// kNow is 19:20:01 local at +3600. "19:20:00" with no offset is read as local, one second back, so
// it is overdue. "18:21:00Z" is 19:21 local, so it is not. "20:00:00+02:00" is 18:00 UTC, which is
// 19:00 local, so it is overdue.
TEST(DateText, ExpiredBeforeTodayOverdueOncePast) {
    const Check checks[] = {
        {"16.12.2026", true, true},
        {"2026-11-30", true, true},
        {"17.12.2026", false, false},  // the card is valid through its last day
        {"2026-12-17T00:00:00", false, true},
        {"2026-12-17T19:20:00", false, true},
        {"2026-12-17T19:21:00", false, false},
        {"2026-12-17T18:20:00Z", false, true},   // 19:20 local
        {"2026-12-17T18:21:00Z", false, false},  // 19:21 local
        {"2026-12-17T20:00:00+02:00", false, true},
        {"18.12.2026", false, false},
        {"2027-03-31", false, false},
        {"2024-12-04T09:12:44Z", true, true},
    };
    for (const auto& c : checks) {
        const auto date = parseDateText(c.text);
        // Every text in this table must parse; *date would be invalid otherwise.
        ASSERT_TRUE(date) << c.text;
        EXPECT_EQ(dateBeforeToday(*date, kNow), c.expired) << c.text;
        EXPECT_EQ(momentPassed(*date, kNow), c.overdue) << c.text;
    }
}

// 1970 to 2000 is 30*365 + 7 leap days = 10957 days, plus 59 days to 29 February, giving 11016.
// 1969-12-31 gives -1, so the count is signed and works before 1970. kNow's date is day 20804.
TEST(DateText, DaysSinceTheEpochBothWays) {
    for (const auto& [date, days] : {std::pair{CalendarDate{1970, 1, 1}, 0LL},
                                     {CalendarDate{2000, 2, 29}, 11016LL},
                                     {CalendarDate{2026, 12, 17}, 20804LL},
                                     {CalendarDate{1969, 12, 31}, -1LL}}) {
        EXPECT_EQ(daysSinceEpoch(date), days);
        // The reverse conversion must give back the same date, so both directions are checked on
        // every row.
        EXPECT_EQ(dateFromDays(days), date);
    }
}

// A mark comes only from a readable date that is past. "unbekannt" and "bald" give the empty
// string, and today's date earns no expired mark.
TEST(DateMarks, RedOnTheConsoleMarkedOnThePageOnlyWhenReadableAndPast) {
    EXPECT_EQ(expiredMarkOnConsole("2026-11-30", kNow), red(" (abgelaufen!)"));
    EXPECT_EQ(expiredMarkOnConsole("30.11.2026", kNow), red(" (abgelaufen!)"));
    EXPECT_EQ(expiredMarkOnConsole("2027-03-31", kNow), "");
    EXPECT_EQ(expiredMarkOnConsole("unbekannt", kNow), "");
    const std::string expired = expiredMarkOnPage("2026-11-30", kNow);
    EXPECT_NE(expired.find(" (abgelaufen!)</span>"), std::string::npos) << expired;
    EXPECT_NE(expired.find("color: #8b0000; background-color: #fde4e4;"), std::string::npos) << expired;
    EXPECT_EQ(expiredMarkOnPage("17.12.2026", kNow), "");
    const std::string overdue = overdueMarkOnPage("2024-12-04T09:12:44Z", kNow);
    EXPECT_NE(overdue.find(" (überfällig)</span>"), std::string::npos) << overdue;
    EXPECT_EQ(overdueMarkOnPage("2027-01-15T09:12:44Z", kNow), "");
    EXPECT_EQ(overdueMarkOnPage("bald", kNow), "");
}

}  // namespace
}  // namespace qvx
