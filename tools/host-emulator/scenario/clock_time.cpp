/*
 * Converts between UTC text and whole milliseconds since 1970, using calendar arithmetic of its
 * own and no system time call. Reading checks the punctuation, then the ranges, and only then
 * turns the date into a day count and adds the time of day. Writing goes the other way: it splits
 * the count into day and time of day, and turns the day back into a date.
 */
#include "scenario/clock_time.h"

#include <cmath>
#include <cstdio>

namespace {

// Days from 1970-01-01 to a day of the proleptic Gregorian calendar, and
// back: Howard Hinnant's algorithms, exact for every year.
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day)
{
    // Years are counted from March, so a leap day falls at the end of its year and shifts no later
    // month.
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    // With March as month 0, (153 * m + 2) / 5 gives the days before month m: 31 for April, 61 for
    // May.
    const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

void civilFromDays(int64_t days, int64_t* year, int* month, int* day)
{
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    // The corrections take out leap days before dividing; the era's last day, 146096, gives 145999
    // / 365 = 399, where plain division would give 400.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shifted = (5 * dayOfYear + 2) / 153;
    *day = int(dayOfYear - (153 * shifted + 2) / 5 + 1);
    *month = int(shifted < 10 ? shifted + 3 : shifted - 9);
    *year = yearOfEra + era * 400 + (*month <= 2);
}

int daysInMonth(int64_t year, int month)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// The digits at text[at, at + count) as a number, or -1.
int digits(std::string_view text, size_t at, size_t count)
{
    if (at + count > text.size())
        return -1;
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

bool readClockTime(std::string_view text, int64_t* millisecondsOut)
{
    // The length test must come first, as it keeps the fixed indexes within the text.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text.back() != 'Z')
        return false;
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    // The day is tested last because daysInMonth indexes its table by month, which must already be
    // 1 to 12.
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59 || day > daysInMonth(year, month))
        return false;
    int milliseconds = 0;
    const size_t fraction = text.size() - 20;  // the point and its digits
    if (fraction > 0) {
        if (text[19] != '.' || fraction < 2 || fraction > 4)
            return false;
        const int value = digits(text, 20, fraction - 1);
        if (value < 0)
            return false;
        // Scales by the digits given: ".5" has fraction 2 and becomes 500, ".96" becomes 960.
        milliseconds = value * (fraction == 2 ? 100 : fraction == 3 ? 10 : 1);
    }
    const int64_t seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    *millisecondsOut = seconds * 1000 + milliseconds;
    return true;
}

std::string clockTimeText(int64_t millisecondsAtZero, double t)
{
    // Rounding comes before the split, so 59.9996 seconds carries into the next minute.
    const int64_t at = millisecondsAtZero + int64_t(std::llround(t * 1000.0));
    // Floor division, so that a time before 1970 still has its day and second.
    int64_t days = at / 86400000, ofDay = at % 86400000;
    // For -1 ms, ofDay becomes 86399999 and days -1: 1969-12-31T23:59:59.999Z.
    if (ofDay < 0) {
        ofDay += 86400000;
        --days;
    }
    int64_t year;
    int month, day;
    civilFromDays(days, &year, &month, &day);
    const int seconds = int(ofDay / 1000), milliseconds = int(ofDay % 1000);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d", (long long)year, month, day,
                  seconds / 3600, seconds / 60 % 60, seconds % 60);
    std::string out = text;
    if (milliseconds != 0) {
        std::snprintf(text, sizeof text, ".%03d", milliseconds);
        std::string fraction = text;
        // Stops before the point, since non-zero milliseconds leave a non-zero digit.
        while (fraction.back() == '0')
            fraction.pop_back();
        out += fraction;
    }
    return out + "Z";
}
