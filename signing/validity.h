// Certificate validity times as ssh-keygen -V takes them: "YYYYMMDD[HHMM[SS]][Z]" (local time
// unless Z), relative "[+-]1w2d3h4m5s" (bare numbers are seconds), "always" and "forever", and
// intervals "FROM:TO" or "+TIME" (from a minute ago to then).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace hvn::sig {

constexpr uint64_t kValidAlways = 0;
constexpr uint64_t kValidForever = UINT64_MAX;
// Times past 2106-02-07T06:28:15Z no longer fit the 32-bit clocks many peers keep.
constexpr uint64_t kLatestTime = UINT32_MAX;

// One time; asStart allows "always", otherwise "forever". Refuses times before 1970 and after
// kLatestTime. out set only on success.
bool ParseValidityTime(std::string_view text, bool asStart, std::time_t now, uint64_t& out);

// "FROM:TO" or "+TIME"; refuses an empty interval (FROM not before TO).
bool ParseValidityInterval(std::string_view text, std::time_t now, uint64_t& out_after, uint64_t& out_before);

// "YYYY-MM-DDTHH:MM:SS" in local time, as ssh-keygen -L prints it.
std::string FormatValidityTime(uint64_t t);
// ssh-keygen -L's "Valid:" text: "forever", "after X", "before X" or "from X to Y".
std::string DescribeValidity(uint64_t after, uint64_t before);

}  // namespace hvn::sig
