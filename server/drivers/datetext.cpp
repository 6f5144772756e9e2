// Reading and checking the date and date-time texts of bound parameters.
#include "server/drivers/datetext.h"

#include <cstring>

#include "lib_base/datetime.h"
#include "server/tables/dbtable.h"

namespace {

// count decimal digits at pos, all within the text; false when any is missing or no digit.
bool ReadNumber(const tValueText& v, size_t pos, size_t count, i32& out) {
    // A range past the end is rejected without computing pos + count. out is written only when
    // every character is a digit; for example, "0712" at 0 with count 2 gives 7.
    if (pos > v.length || count > v.length - pos) return false;
    i32 n = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        const char c = v.text[i];
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    out = n;
    return true;
}

bool IsSeparator(const tValueText& v, size_t pos) {
    // Any character that is not a digit counts as a separator; a position past the end does not.
    return pos < v.length && (v.text[pos] < '0' || v.text[pos] > '9');
}

i32 DaysInMonth(i32 year, i32 month) {
    static const i32 days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

}  // namespace

// The declared length is cut to 16 bits.
size_t DeclaredLength(const tDATAField& value) { return static_cast<u16>(value.GetLen()); }

tValueText ValueText(tDATAField& value) {
    const char* text = static_cast<const char*>(value.GetData());
    size_t limit = DeclaredLength(value);
    // The text ends at its first NUL within the smaller of the declared length and the value size.
    // Null data gives an empty text.
    if (limit > value.GetValueSize()) limit = value.GetValueSize();
    return {text, text ? strnlen(text, limit) : 0};
}

bool ReadDateText(tDATAField& value, tDateParts& parts) {
    const tValueText v = ValueText(value);
    // The layout is day, separator, month, separator, year. A length of 3 or less reads only the
    // day, and a length of 6 or less adds the month. "25/12/2023" gives 25, 12 and 2023. Parts
    // that are not read keep their values.
    if (!ReadNumber(v, 0, 2, parts.day)) return false;
    if (value.GetLen() > 3 && !(IsSeparator(v, 2) && ReadNumber(v, 3, 2, parts.month))) {
        return false;
    }
    return value.GetLen() <= 6 || (IsSeparator(v, 5) && ReadNumber(v, 6, 4, parts.year));
}

bool ReadDateTimeText(tDATAField& value, i32 lastRead, tDateParts& parts) {
    const i32 first = value.GetFirstUnit();
    const i32 last = value.GetLastUnit();
    if (first < 1 || last > 7 || first > last) return false;
    // The units are indexed 1 to 7 and slot 0 is never used, which the first < 1 check guarantees.
    i32* const units[8] = {nullptr,     &parts.year,   &parts.month,  &parts.day,
                           &parts.hour, &parts.minute, &parts.second, &parts.fraction};
    const tValueText v = ValueText(value);
    size_t pos = 0;
    // The year is read whenever it is a unit, so a text without one is no date-time.
    for (i32 unit = first; unit <= last && unit <= lastRead && (unit == 1 || pos < v.length);
         ++unit) {
        // The year is 4 digits, the fraction 3 and the rest 2, each followed by one unchecked
        // separator. With units 1 to 6, "2023-12-25 10:30:00" is read at positions 0, 5, 8, 11, 14
        // and 17.
        const size_t width = unit == 1 ? 4 : unit == 7 ? 3 : 2;
        if (!ReadNumber(v, pos, width, *units[unit])) return false;
        pos += width + 1;
    }
    return true;
}

bool IsValidDateParts(const tDateParts& p) {
    // The month is checked before DaysInMonth, so its table index stays within 0 to 11. The
    // fraction is not checked.
    return p.year >= 1 && p.year <= 9999 && p.month >= 1 && p.month <= 12 && p.day >= 1 &&
           p.day <= DaysInMonth(p.year, p.month) && p.hour >= 0 && p.hour <= 23 && p.minute >= 0 &&
           p.minute <= 59 && p.second >= 0 && p.second <= 59;
}

bool ReadIsoDate(const tValueText& text, tDateParts& parts) {
    // The date is read into a local first, so parts changes only when the whole date is valid.
    // "2024-02-30" fails because February 2024 has 29 days.
    tDateParts read;
    if (!(ReadNumber(text, 0, 4, read.year) && IsSeparator(text, 4) &&
          ReadNumber(text, 5, 2, read.month) && IsSeparator(text, 7) &&
          ReadNumber(text, 8, 2, read.day) && IsValidDateParts(read))) {
        return false;
    }
    parts.year = read.year;
    parts.month = read.month;
    parts.day = read.day;
    return true;
}
