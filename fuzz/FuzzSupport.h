#pragma once
// Helpers shared by the fuzz targets.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/Codepage.h"

namespace tessavo::fuzz {

// Ends the run with a crash the fuzzer reports, keeping the input that broke the property.
inline void check(bool condition) {
  if (!condition) __builtin_trap();
}

// The input as text, and its parts: a target that needs several texts reads them NUL-separated,
// at most `limit` of them (the last one keeps any further NULs).
inline std::string_view asText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline std::vector<std::string_view> splitAtNul(std::string_view text, size_t limit) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < limit) {
    const size_t nul = text.find('\0');
    if (nul == std::string_view::npos) break;
    parts.push_back(text.substr(0, nul));
    text.remove_prefix(nul + 1);
  }
  parts.push_back(text);
  return parts;
}

// A folder of its own under $TMPDIR (or /tmp), made once per fuzzing process; scripts/fuzz.sh
// points TMPDIR at a folder it removes afterwards.
inline const std::string& scratchFolder() {
  static const std::string path = [] {
    const char* tmp = getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tessavo-fuzz-XXXXXX";
    check(mkdtemp(pattern.data()) != nullptr);
    return pattern;
  }();
  return path;
}

}  // namespace tessavo::fuzz

// Builds the one-time tables (what GBK can hold) before the first input, so that their cost is
// not charged to whichever input happens to come first.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tessavo::gbkRepresentable("\xE4\xB8\xAD");
  return 0;
}
