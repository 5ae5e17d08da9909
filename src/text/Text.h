#pragma once
// Small text helpers shared by every subsystem. All texts are UTF-8.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace tessavo {

// Removes half-width spaces and U+3000 (the full-width space) from both ends; tabs, CR and LF stay.
std::string TrimSpaces(std::string_view text);

// The text between the first `left` marker and the next `right` marker after it, ASCII case
// ignored; "#引号" in either marker stands for a double quote. An empty `left` is found at the
// start of a non-empty source. Empty when a marker is missing.
std::string TextBetween(std::string_view source, std::string_view left, std::string_view right);

// Finds `needle` in `haystack` from `from`, ASCII letters compared without case. npos when absent.
size_t findIgnoreCase(std::string_view haystack, std::string_view needle, size_t from = 0);
bool equalsIgnoreCase(std::string_view a, std::string_view b);
std::string asciiLower(std::string_view text);

// Turns full-width digits, signs, points and spaces into ASCII, as page numbers are read.
std::string halfWidthNumberText(std::string_view text);

// The leading number as atof/atoi read it, after full-width characters become ASCII.
// A real whose absolute value is at most 1e-7 counts as zero.
double readReal(std::string_view text);
long long readInteger(std::string_view text);

// Replaces every occurrence of `from` by `to`.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);
// The same, with ASCII letters compared without case.
std::string replaceAllIgnoreCase(std::string_view text, std::string_view from, std::string_view to);

// The log time text: "2013年8月1日9时0分7秒", "2013年8月1日14时30分", "…9时", or the date alone
// at midnight.
std::string logTimeText(const std::tm& local);
// The log time text of the current local time.
std::string logTimeNow();

// Seconds and milliseconds counted from the local date-time 1970-01-01 08:00:00.
long long secondsSinceLocalEpoch();
long long millisecondsSinceLocalEpoch();

}  // namespace tessavo
