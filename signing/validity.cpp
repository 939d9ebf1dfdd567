#include "signing/validity.h"

#include <cctype>
#include <cstdio>

namespace hvn::sig {
namespace {

bool AllDigits(std::string_view s) {
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return !s.empty();
}

int Number(std::string_view s) {
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

std::time_t UtcTime(std::tm* tm) {
#ifdef _WIN32
    return _mkgmtime(tm);
#else
    return timegm(tm);
#endif
}

bool LocalTime(std::time_t t, std::tm& out) {
#ifdef _WIN32
    return localtime_s(&out, &t) == 0;
#else
    return localtime_r(&t, &out) != nullptr;
#endif
}

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// "1w2d3h4m5s", qualifiers in either case; a bare number is seconds.
bool ParseDuration(std::string_view s, uint64_t& out) {
    if (s.empty()) return false;
    uint64_t total = 0;
    size_t i = 0;
    while (i < s.size()) {
        uint64_t n = 0;
        size_t start = i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            n = n * 10 + static_cast<uint64_t>(s[i] - '0');
            if (n > kLatestTime) return false;
            ++i;
        }
        if (i == start) return false;
        uint64_t unit = 1;
        if (i < s.size()) {
            switch (std::tolower(static_cast<unsigned char>(s[i]))) {
            case 's': unit = 1; break;
            case 'm': unit = 60; break;
            case 'h': unit = 3600; break;
            case 'd': unit = 86400; break;
            case 'w': unit = 604800; break;
            default: return false;
            }
            ++i;
        }
        total += n * unit;
        if (total > kLatestTime) return false;
    }
    out = total;
    return true;
}

bool ParseAbsolute(std::string_view s, uint64_t& out) {
    bool utc = false;
    if (!s.empty() && (s.back() == 'Z' || s.back() == 'z')) {
        utc = true;
        s.remove_suffix(1);
    }
    if (!AllDigits(s) || (s.size() != 8 && s.size() != 12 && s.size() != 14)) return false;
    std::tm tm{};
    const int year = Number(s.substr(0, 4)), month = Number(s.substr(4, 2)), day = Number(s.substr(6, 2));
    const int hour = s.size() > 8 ? Number(s.substr(8, 2)) : 0;
    const int minute = s.size() > 8 ? Number(s.substr(10, 2)) : 0;
    const int second = s.size() > 12 ? Number(s.substr(12, 2)) : 0;
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1970 || month < 1 || month > 12 || day < 1 ||
        day > kDays[month - 1] + (month == 2 && LeapYear(year) ? 1 : 0) || hour > 23 || minute > 59 || second > 59)
        return false;
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    const std::time_t t = utc ? UtcTime(&tm) : std::mktime(&tm);
    if (t < 0 || static_cast<uint64_t>(t) > kLatestTime) return false;
    out = static_cast<uint64_t>(t);
    return true;
}

}  // namespace

bool ParseValidityTime(std::string_view text, bool asStart, std::time_t now, uint64_t& out) {
    if (text == (asStart ? "always" : "forever")) {
        out = asStart ? kValidAlways : kValidForever;
        return true;
    }
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        uint64_t delta;
        if (now < 0 || !ParseDuration(text.substr(1), delta)) return false;
        const uint64_t base = static_cast<uint64_t>(now);
        if (text[0] == '-') {
            if (delta > base) return false;
            out = base - delta;
        } else {
            if (base + delta > kLatestTime) return false;
            out = base + delta;
        }
        return true;
    }
    return ParseAbsolute(text, out);
}

bool ParseValidityInterval(std::string_view text, std::time_t now, uint64_t& out_after, uint64_t& out_before) {
    uint64_t after, before;
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        // "+TIME" alone: from a minute ago (on a whole minute), tolerating clocks a little behind.
        if (text.empty() || text[0] != '+' || now < 60 || !ParseValidityTime(text, false, now, before)) return false;
        after = static_cast<uint64_t>(now - 60) / 60 * 60;
    } else if (!ParseValidityTime(text.substr(0, colon), true, now, after) ||
               !ParseValidityTime(text.substr(colon + 1), false, now, before)) {
        return false;
    }
    if (after >= before) return false;
    out_after = after;
    out_before = before;
    return true;
}

std::string FormatValidityTime(uint64_t t) {
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    char text[64];
    if (t > static_cast<uint64_t>(INT64_MAX) || !LocalTime(tt, tm) || !std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm))
        return std::to_string(t);
    return text;
}

std::string DescribeValidity(uint64_t after, uint64_t before) {
    if (after == kValidAlways && before == kValidForever) return "forever";
    if (after == kValidAlways) return "before " + FormatValidityTime(before);
    if (before == kValidForever) return "after " + FormatValidityTime(after);
    return "from " + FormatValidityTime(after) + " to " + FormatValidityTime(before);
}

}  // namespace hvn::sig
