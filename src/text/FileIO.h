#pragma once
// File access with errors as values. Paths are UTF-8.
#include <string>
#include <string_view>

namespace tessavo {

// Reads a whole file. On failure returns false and puts a readable reason in `error`.
bool readFileBytes(const std::string& path, std::string& out, std::string& error);

// Writes a whole file through a temporary file in the same folder and a rename, so a failed
// write never leaves half a file where a good one stood. On failure returns false with `error`.
bool writeFileAtomic(const std::string& path, std::string_view bytes, std::string& error);

// Creates a folder and its parents; true when it exists afterwards.
bool makeDirectories(const std::string& path, std::string& error);

}  // namespace tessavo
