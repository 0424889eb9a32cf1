#include "util/date_text.h"

#include <algorithm>
#include <string>

namespace qvx {
namespace {

constexpr long long kSecondsPerDay = 86'400;

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Reads the text from left to right; every step fails once anything did not fit.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool atEnd() const { return at_ == text_.size(); }
    bool peek(char c) const { return at_ < text_.size() && text_[at_] == c; }
    bool take(char c) {
        if (!peek(c)) return false;
        ++at_;
        return true;
    }
    // A number of `least` to `most` digits.
    std::optional<int> number(std::size_t least, std::size_t most) {
        std::size_t count = 0;
        int value = 0;
        while (count < most && at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            value = value * 10 + (text_[at_] - '0');
            ++at_;
            ++count;
        }
        if (count < least) return std::nullopt;
        return value;
    }
    void skipDigits() {
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// "31.12.2027" or "2027-12-31".
std::optional<CalendarDate> readDate(Reader& in) {
    const auto first = in.number(1, 4);
    if (!first) return std::nullopt;
    CalendarDate date{};
    if (in.take('.')) {
        const auto month = in.number(1, 2);
        if (*first > 31 || !month || !in.take('.')) return std::nullopt;
        const auto year = in.number(4, 4);
        if (!year) return std::nullopt;
        date = {*year, *month, *first};
    } else if (in.take('-')) {
        const auto month = in.number(2, 2);
        if (!month || !in.take('-')) return std::nullopt;
        const auto day = in.number(2, 2);
        if (!day) return std::nullopt;
        date = {*first, *month, *day};
    } else {
        return std::nullopt;
    }
    if (date.year < 1000 || date.month < 1 || date.month > 12 || date.day < 1) return std::nullopt;
    if (date.day > daysInMonth(date.year, date.month)) return std::nullopt;
    return date;
}

// "09:12", "09:12:44", "09:12:44.123".
std::optional<int> readTime(Reader& in) {
    const auto hour = in.number(2, 2);
    if (!hour || !in.take(':')) return std::nullopt;
    const auto minute = in.number(2, 2);
    if (!minute) return std::nullopt;
    int second = 0;
    if (in.take(':')) {
        const auto s = in.number(2, 2);
        if (!s) return std::nullopt;
        second = *s;
        if (in.take('.') || in.take(',')) {
            if (!in.number(1, 1)) return std::nullopt;
            in.skipDigits();
        }
    }
    if (*hour > 23 || *minute > 59 || second > 60) return std::nullopt;
    return (*hour * 60 + *minute) * 60 + std::min(second, 59);
}

// "Z", "+01:00", "+0100", "-05:00"; nothing when no zone follows.
std::optional<std::optional<int>> readZone(Reader& in) {
    if (in.take('Z')) return std::optional<int>(0);
    int sign = 0;
    if (in.take('+')) sign = 1;
    else if (in.take('-')) sign = -1;
    else return std::optional<int>();
    const auto hours = in.number(2, 2);
    if (!hours) return std::nullopt;
    in.take(':');
    const auto minutes = in.number(2, 2);
    if (!minutes || *hours > 23 || *minutes > 59) return std::nullopt;
    return std::optional<int>(sign * (*hours * 60 + *minutes) * 60);
}

// Seconds of local civil time since the epoch's midnight, as if every day had 86 400 of them.
long long civilSeconds(const CalendarDate& date, int secondOfDay) { return daysSinceEpoch(date) * kSecondsPerDay + secondOfDay; }

}  // namespace

std::optional<DateText> parseDateText(std::string_view text) {
    Reader in(trimmed(text));
    const auto date = readDate(in);
    if (!date) return std::nullopt;
    DateText result{*date, std::nullopt, std::nullopt};
    if (in.atEnd()) return result;
    if (!in.take('T') && !in.take(' ')) return std::nullopt;
    result.secondOfDay = readTime(in);
    if (!result.secondOfDay) return std::nullopt;
    in.take(' ');
    const auto zone = readZone(in);
    if (!zone || !in.atEnd()) return std::nullopt;
    result.utcOffsetSeconds = *zone;
    return result;
}

bool dateBeforeToday(const DateText& text, const LocalNow& now) { return text.date < now.date; }

bool momentPassed(const DateText& text, const LocalNow& now) {
    if (!text.secondOfDay) return text.date < now.date;
    const long long nowLocal = civilSeconds(now.date, now.secondOfDay);
    const long long then = civilSeconds(text.date, *text.secondOfDay);
    if (!text.utcOffsetSeconds) return then < nowLocal;
    return then - *text.utcOffsetSeconds < nowLocal - now.utcOffsetSeconds;
}

// The civil-calendar conversions after Howard Hinnant's well-known algorithms.
long long daysSinceEpoch(const CalendarDate& date) {
    const long long y = date.year - (date.month <= 2 ? 1 : 0);
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yearOfEra = y - era * 400;
    const long long dayOfYear = (153 * (date.month + (date.month > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146'097 + dayOfEra - 719'468;
}

CalendarDate dateFromDays(long long days) {
    days += 719'468;
    const long long era = (days >= 0 ? days : days - 146'096) / 146'097;
    const long long dayOfEra = days - era * 146'097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long mp = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    return {year, month, day};
}

}  // namespace qvx
