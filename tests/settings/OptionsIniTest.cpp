/*
 * Checks IniFile and the file functions readIniKey and writeIniKey. IniFile takes INI bytes in GBK
 * through setBytes, answers value() in UTF-8 and rewrites single key lines through setValue; the
 * two file functions do the same on a path. Each test fills an IniFile with setBytes first,
 * because value, setValue and bytes all work on the bytes it then holds. The table cases pin down
 * the lookup rules, where writes land, how line ends and a byte-order mark are kept, which input
 * is refused, and that the options folder is created.
 */
#include "settings/OptionsIni.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/TempDir.h"
#include "text/Codepage.h"
#include "text/FileIO.h"

namespace tessavo {
namespace {

using test::TempDir;

TEST(OptionsIni, ReadsKeysAsTheProfileFunctionsDo) {
  IniFile ini;
  // The text is converted to GBK before it is handed over, and value() answers in UTF-8, so every
  // expectation below also covers the round trip through the codepage.
  ini.setBytes(
      utf8ToGbk("; 注释=不是键\r\n"
                "[DL_PIC]\r\n"
                "download=真\r\n"
                "  taobao_only =  假  \r\n"
                "fall=\"2\"\r\n"
                "single='真'\r\n"
                "mixed='x\"\r\n"
                "lone=\"\r\n"
                ";fall=9\r\n"
                "empty=\r\n"
                "[save]\r\n"
                "TYPE=4\r\n"
                "[其他]\r\n"
                "download=other\r\n"
                "[DL_PIC]\r\n"
                "later=ignored\r\n"));
  // One lookup: the section and key as asked, and the value expected. An empty value covers
  // missing sections and missing keys as well as keys that are set to nothing.
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"DL_PIC", "download", "真"},
      {"dl_pic", "DOWNLOAD", "真"},  // names ignore ASCII case
      {"DL_PIC", "taobao_only", "假"},
      {"DL_PIC", "fall", "2"},  // one pair of enclosing quotes goes
      // Single quotes as well, but only a matching pair.
      {"DL_PIC", "single", "真"},
      {"DL_PIC", "mixed", "'x\""},
      {"DL_PIC", "lone", "\""},
      {"DL_PIC", "empty", ""},
      {"DL_PIC", "missing", ""},
      {"SAVE", "type", "4"},
      {"其他", "download", "other"},
      {"NOPE", "download", ""},
      {"DL_PIC", "later", ""},  // only the first section of a name is read
      {"DL_PIC", "; 注释", ""},
  };
  // Worked from the table: "  taobao_only =  假  " yields 假, with the spaces round both name and
  // value gone. "mixed" keeps both quotes because they differ. ";fall=9" after fall="2" does not
  // override it. The second [DL_PIC] adds nothing, so "later" reads as empty.
  for (const Case& c : cases)
    EXPECT_EQ(ini.value(c.section, c.key), c.value) << c.section << "/" << c.key;
}

// In GBK bytes a trail byte can be "]": 乚 is 81 5D.
TEST(OptionsIni, SectionNamesAreReadAfterDecoding) {
  IniFile ini;
  // The raw bytes are given directly, not converted, so the section name is exactly 81 5D followed
  // by the closing bracket.
  ini.setBytes("[\x81\x5D]\r\nk=v\r\n");
  EXPECT_EQ(ini.value("乚", "k"), "v");
  ASSERT_TRUE(ini.setValue("乚", "k", "w"));
  // setValue finds the section by its decoded name and leaves the header bytes as they were,
  // changing only the value.
  EXPECT_EQ(ini.bytes(), "[\x81\x5D]\r\nk=w\r\n");
}

// Each case gives a file before, one setValue and the expected file after. In the second case "
// Download = 假" keeps its leading spaces, its spelling and the space before "=", but the new value
// follows "=" directly. New keys go after the last non-blank line of their section, so the blank
// line before [SAVE] stays where it was.
TEST(OptionsIni, WritesChangeOnlyTheKeyLine) {
  struct Case {
    const char* name;
    std::string before;  // UTF-8, stored as GBK
    const char* section;
    const char* key;
    const char* value;
    std::string after;
  } cases[] = {
      {"new file", "", "DL_PIC", "download", "真", "[DL_PIC]\r\ndownload=真\r\n"},
      {"replace keeps spelling and other lines", "; c\r\n[dl_pic]\r\n  Download = 假\r\nfall=1\r\n",
       "DL_PIC", "download", "真", "; c\r\n[dl_pic]\r\n  Download =真\r\nfall=1\r\n"},
      {"new key after the last filled line of its section",
       "[DL_PIC]\r\ndownload=真\r\n\r\n[SAVE]\r\ntype=5\r\n", "DL_PIC", "fall", "3",
       "[DL_PIC]\r\ndownload=真\r\nfall=3\r\n\r\n[SAVE]\r\ntype=5\r\n"},
      {"new key in an empty section", "[SAVE]\r\n[X]\r\n", "SAVE", "type", "4",
       "[SAVE]\r\ntype=4\r\n[X]\r\n"},
      {"new section at the end", "[A]\r\nk=v\r\n", "SAVE", "type", "4",
       "[A]\r\nk=v\r\n[SAVE]\r\ntype=4\r\n"},
      {"no line end at the end of the file", "[A]\r\nk=v", "A", "n", "1", "[A]\r\nk=v\r\nn=1\r\n"},
      {"no line end, new section", "[A]\r\nk=v", "B", "n", "1", "[A]\r\nk=v\r\n[B]\r\nn=1\r\n"},
      {"LF file keeps LF", "[A]\nk=v\n", "A", "n", "1", "[A]\nk=v\nn=1\n"},
      {"LF file, replace", "[A]\nk=v\n", "A", "k", "w", "[A]\nk=w\n"},
      {"a commented key is not the key", "[A]\r\n;k=v\r\n", "A", "k", "w",
       "[A]\r\n;k=v\r\nk=w\r\n"},
      {"value emptied", "[A]\r\nk=v\r\n", "A", "k", "", "[A]\r\nk=\r\n"},
  };
  for (const Case& c : cases) {
    IniFile ini;
    ini.setBytes(utf8ToGbk(c.before));
    // ASSERT ends the whole test at the first refused write, because the later checks would only
    // compare against an unchanged file.
    ASSERT_TRUE(ini.setValue(c.section, c.key, c.value)) << c.name;
    EXPECT_EQ(gbkToUtf8(ini.bytes()), c.after) << c.name;
    // Reading back what was just written checks that value() finds the key at the position
    // setValue chose for it.
    EXPECT_EQ(ini.value(c.section, c.key), c.value) << c.name;
  }
}

// A file saved by an editor that marks UTF-8 begins with EF BB BF: the first section is still
// read, and the mark stays where it was when keys are written.
TEST(OptionsIni, ByteOrderMarkBeforeTheFirstSection) {
  const std::string bom = "\xEF\xBB\xBF";
  const struct {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
  } cases[] = {
      {"replace in the first section", bom + "[DL_PIC]\r\ndownload=假\r\n", "DL_PIC", "download",
       "真", bom + utf8ToGbk("[DL_PIC]\r\ndownload=真\r\n")},
      {"new key in the first section", bom + "[DL_PIC]\r\nfall=1\r\n", "DL_PIC", "type", "4",
       bom + "[DL_PIC]\r\nfall=1\r\ntype=4\r\n"},
      {"new section", bom + "[DL_PIC]\r\nfall=1\r\n", "SAVE", "type", "4",
       bom + "[DL_PIC]\r\nfall=1\r\n[SAVE]\r\ntype=4\r\n"},
      {"the mark alone", bom, "SAVE", "type", "4", bom + "[SAVE]\r\ntype=4\r\n"},
  };
  for (const auto& c : cases) {
    IniFile ini;
    ini.setBytes(c.before);
    // fall=1 is only found when the first section header is still recognised behind the mark. The
    // cases without that key expect an empty value.
    EXPECT_EQ(ini.value("DL_PIC", "fall"), c.before.find("fall=1") != std::string::npos ? "1" : "")
        << c.name;
    ASSERT_TRUE(ini.setValue(c.section, c.key, c.value)) << c.name;
    // bytes() is compared raw here. The mark stays in front, and in the first case the rewritten
    // line comes out in GBK while the ASCII header is unchanged.
    EXPECT_EQ(ini.bytes(), c.after) << c.name;
    EXPECT_EQ(ini.value(c.section, c.key), c.value) << c.name;
  }
}

// Each refused call returns false and, as the final check shows, leaves the held bytes untouched.
// Refused are a line break in a value, "=" in a key, "]" in a section, an empty section or key,
// and a key starting with ";" that would read back as a comment.
TEST(OptionsIni, RefusesNamesAndValuesALineCannotHold) {
  IniFile ini;
  ini.setBytes("[A]\r\nk=v\r\n");
  EXPECT_FALSE(ini.setValue("A", "k", "two\r\nlines"));
  EXPECT_FALSE(ini.setValue("A", "a=b", "v"));
  EXPECT_FALSE(ini.setValue("A]", "k", "v"));
  EXPECT_FALSE(ini.setValue("", "k", "v"));
  EXPECT_FALSE(ini.setValue("A", "", "v"));
  EXPECT_FALSE(ini.setValue("A", ";k", "v"));
  EXPECT_EQ(ini.bytes(), "[A]\r\nk=v\r\n");
}

TEST(OptionsIni, FileFunctionsCreateTheFolder) {
  TempDir dir;
  const std::string path = dir.file("options/options.ini");
  // A missing file reads as an empty value, not as an error.
  EXPECT_EQ(readIniKey(path, "DL_PIC", "download"), "");
  std::string error;
  // writeIniKey creates the "options" folder, which does not exist yet. error is only filled when
  // the write fails.
  ASSERT_TRUE(writeIniKey(path, "DL_PIC", "download", "真", error)) << error;
  EXPECT_EQ(readIniKey(path, "DL_PIC", "download"), "真");
  std::string bytes;
  ASSERT_TRUE(readFileBytes(path, bytes, error));
  // On disk the value is stored in GBK with CRLF line ends, the same bytes IniFile produces for a
  // new file.
  EXPECT_EQ(bytes, "[DL_PIC]\r\ndownload=\xD5\xE6\r\n");

  // A folder where the file should be cannot be read, and is not written over.
  std::filesystem::create_directories(dir.file("d/options.ini"));
  EXPECT_EQ(readIniKey(dir.file("d/options.ini"), "A", "k"), "");
  // The folder is left in place and the call returns false with a message, instead of the folder
  // being replaced.
  EXPECT_FALSE(writeIniKey(dir.file("d/options.ini"), "A", "k", "v", error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace tessavo
