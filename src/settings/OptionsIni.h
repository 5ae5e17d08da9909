#pragma once
// options.ini in the Windows profile format: "[section]" lines, then "key=value" lines, GBK text.
// Single keys are read and written; everything else in the file is kept byte for byte.
#include <string>
#include <vector>

namespace tessavo {

class IniFile {
 public:
  // Reads the file. A missing file is an empty file (true); an unreadable one is false with a
  // reason, and the object is then empty.
  bool load(const std::string& path, std::string& error);
  // Starts from the given file bytes (GBK).
  void setBytes(std::string bytes);
  const std::string& bytes() const { return bytes_; }

  // The value of a key (UTF-8), or "" when the section or key is missing. Section and key names
  // match without regard to ASCII case; spaces around the value and one pair of enclosing single or
  // double quotes go, as the profile functions read them.
  std::string value(const std::string& section, const std::string& key) const;
  // Sets a key's value (UTF-8, no line breaks), creating the section at the end of the file and
  // the key at the end of its section when missing. Only the key's own line changes. Returns
  // false (and changes nothing) for a name or value that a line cannot hold.
  bool setValue(const std::string& section, const std::string& key, const std::string& value);

  // Writes the bytes atomically, creating the folder when missing.
  bool save(const std::string& path, std::string& error) const;

 private:
  std::string bytes_;
};

// One key of a file; "" when the file, section or key is missing or the file cannot be read.
std::string readIniKey(const std::string& path, const std::string& section, const std::string& key);

// Writes one key, creating the folder, file, section and key when missing.
bool writeIniKey(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& value, std::string& error);

// Writes several keys of the file in one atomic write: {section, key, value} each.
struct IniAssignment {
  std::string section;
  std::string key;
  std::string value;
};
bool writeIniKeys(const std::string& path, const std::vector<IniAssignment>& assignments,
                  std::string& error);

}  // namespace tessavo
