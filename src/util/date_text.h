#pragma once
#include <compare>
#include <optional>
#include <string_view>

namespace qvx {

struct CalendarDate {
    int year;
    int month;  // 1-12
    int day;    // 1-31
    auto operator<=>(const CalendarDate&) const = default;
};

// A date as a Konnektor writes it, with the time of day where it gives one.
struct DateText {
    CalendarDate date;
    std::optional<int> secondOfDay;       // when a time is given
    std::optional<int> utcOffsetSeconds;  // when the time names its zone ("Z", "+01:00")
};

// Reads the forms a Konnektor uses: "31.12.2027" and "2027-12-31", each alone or followed by a
// time after a blank or "T" ("2024-12-04T09:12:44Z", "31.12.2027 23:59", seconds and their fraction
// optional, a zone as "Z" or "+01:00" optional). Blanks around it do not matter. Nothing for any
// other text, or for a day that no calendar has (31.04.).
std::optional<DateText> parseDateText(std::string_view text);

// The moment a check is made: the local date and time, and how far local time is ahead of UTC.
struct LocalNow {
    CalendarDate date;
    int secondOfDay;
    int utcOffsetSeconds;
};

// An expiry date that lies before today: the card expired with the day before. Its time of day,
// if any, does not count.
bool dateBeforeToday(const DateText& text, const LocalNow& now);

// A moment that has passed: with a time, that time (in its zone, else in local time) lies before
// now; a date alone counts once its day is over.
bool momentPassed(const DateText& text, const LocalNow& now);

// Days from 1970-01-01 to the date (negative before it), in the proleptic Gregorian calendar.
long long daysSinceEpoch(const CalendarDate& date);

// The date that many days after 1970-01-01.
CalendarDate dateFromDays(long long days);

}  // namespace qvx
