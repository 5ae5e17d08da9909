/*
 * Checks how the program picks its home, cache and package folders. chooseAppFolders combines a
 * --home override, the program folder, whether that folder is writable, and the user's own
 * folders. isInstalledLayout and isPortableCopy decide from the files around the program, and
 * userFoldersFromEnvironment derives the user's folders from HOME and the XDG variables. The
 * filesystem tests build a usr/bin and usr/lib tree inside a temporary folder. The environment
 * test changes variables only through ScopedEnvironment, so the old values come back after each
 * case.
 */
#include "settings/ProgramFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace tessavo {
namespace {

// The user's folders in the order config, cache, documents. The cache carries a trailing slash so
// that the cases can show it is dropped.
const UserFolders kUser{"/home/u/.config/tessavo", "/home/u/.cache/tessavo/", "/home/u/Documents"};

// One chooseAppFolders call: the override and program folder passed in, whether that folder is
// writable, and the AppFolders expected.
struct FolderCase {
  const char* name;
  std::string homeOverride;
  std::string programDir;
  bool writable;
  AppFolders expected;
};

TEST(ProgramFoldersTest, PortableInstalledAndHomeOverride) {
  const FolderCase cases[] = {
      {"portable copy keeps everything beside the program",
       "",
       "/opt/tessavo/",
       true,
       {"/opt/tessavo", "/opt/tessavo", "/opt/tessavo", true}},
      {"installed copy follows the user's folders",
       "",
       "/usr/bin",
       false,
       {"/home/u/.config/tessavo", "/home/u/.cache/tessavo", "/home/u/Documents/Tessavo", false}},
      {"--home wins over an installed copy",
       "/srv/t/",
       "/usr/bin",
       false,
       {"/srv/t", "/srv/t", "/srv/t", true}},
      {"--home wins over a portable copy",
       "/srv/t",
       "/opt/tessavo",
       true,
       {"/srv/t", "/srv/t", "/srv/t", true}},
      {"an unknown program folder counts as installed",
       "",
       "",
       true,
       {"/home/u/.config/tessavo", "/home/u/.cache/tessavo", "/home/u/Documents/Tessavo", false}},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Worked: a writable "/opt/tessavo/" puts home, cache and packages all at "/opt/tessavo", with
    // portable set. A non-writable "/usr/bin" takes config and cache from kUser without the
    // trailing slash, and packages as documents plus "/Tessavo". An override beats both and counts
    // as portable. An empty program folder counts as installed even when it is writable.
    const AppFolders got = chooseAppFolders(c.homeOverride, c.programDir, c.writable, kUser);
    EXPECT_EQ(got.home, c.expected.home);
    EXPECT_EQ(got.cache, c.expected.cache);
    EXPECT_EQ(got.packages, c.expected.packages);
    EXPECT_EQ(got.portable, c.expected.portable);
  }
}

TEST(ProgramFoldersTest, InstalledLayoutIsTheSkinLibraryUnderLibNotBesideTheProgram) {
  test::TempDir dir;
  const std::string bin = dir.file("usr/bin");
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(dir.file("usr/lib/tessavo/skin"));
  // An empty skin folder under lib does not count; only the library file in usr/lib/tessavo/skin
  // does. A copy of that library next to the program makes the layout portable again.
  EXPECT_FALSE(isInstalledLayout(bin)) << "no skin library anywhere";
  std::ofstream(dir.file("usr/lib/tessavo/skin/libtessavo-skin.so")) << "x";
  EXPECT_TRUE(isInstalledLayout(bin)) << "writable or not (root may write to /usr/bin)";
  std::ofstream(bin + "/libtessavo-skin.so") << "x";
  EXPECT_FALSE(isInstalledLayout(bin)) << "a copy with the library beside it is portable";
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
 public:
  // The old value is saved before any change. A null value unsets the variable instead of setting
  // it to empty.
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old != nullptr, old ? old : ""});
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    // Restoring newest first means a variable that was set twice ends at the value saved by its
    // first set, which is its value from before the test.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->had) {
        setenv(it->name.c_str(), it->value.c_str(), 1);
      } else {
        unsetenv(it->name.c_str());
      }
    }
  }

 private:
  // had records whether the variable existed at all, so a variable that was unset is unset again
  // rather than restored as empty.
  struct Saved {
    std::string name;
    bool had;
    std::string value;
  };
  std::vector<Saved> saved_;
};

TEST(ProgramFoldersTest, UserFoldersFollowTheXdgVariablesWithoutQt) {
  struct EnvCase {
    const char* name;
    const char* home;
    const char* configHome;
    const char* cacheHome;
    UserFolders expected;
  };
  const EnvCase cases[] = {
      {"the XDG variables win",
       "/home/u",
       "/xdg/config/",
       "/xdg/cache",
       {"/xdg/config/tessavo", "/xdg/cache/tessavo", "/home/u"}},
      {"unset: under the home folder",
       "/home/u/",
       nullptr,
       nullptr,
       {"/home/u/.config/tessavo", "/home/u/.cache/tessavo", "/home/u"}},
      {"empty counts as unset",
       "/home/u",
       "",
       "",
       {"/home/u/.config/tessavo", "/home/u/.cache/tessavo", "/home/u"}},
      {"a relative XDG folder is ignored",
       "/home/u",
       "rel/config",
       "./cache",
       {"/home/u/.config/tessavo", "/home/u/.cache/tessavo", "/home/u"}},
      {"no home and no XDG variables: nothing to offer", nullptr, nullptr, nullptr, {"", "", ""}},
      {"no home, but XDG variables",
       nullptr,
       "/xdg/config",
       "/xdg/cache",
       {"/xdg/config/tessavo", "/xdg/cache/tessavo", ""}},
  };
  for (const EnvCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnvironment environment;
    environment.set("HOME", c.home);
    environment.set("XDG_CONFIG_HOME", c.configHome);
    environment.set("XDG_CACHE_HOME", c.cacheHome);
    // Worked: XDG_CONFIG_HOME "/xdg/config/" gives "/xdg/config/tessavo" without a doubled slash.
    // An empty or relative XDG value falls back to HOME plus ".config" or ".cache". documents is
    // HOME itself with any trailing slash dropped, and is empty when HOME is unset.
    const UserFolders got = userFoldersFromEnvironment("tessavo");
    EXPECT_EQ(got.config, c.expected.config);
    EXPECT_EQ(got.cache, c.expected.cache);
    EXPECT_EQ(got.documents, c.expected.documents);
  }
}

TEST(ProgramFoldersTest, PortableCopyIsAWritableFolderThatIsNoInstallation) {
  test::TempDir dir;
  const std::string bin = dir.file("usr/bin");
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(dir.file("usr/lib/tessavo/skin"));
  // isPortableCopy needs an existing, writable folder that isInstalledLayout rejects. An empty
  // path or a missing folder is never portable. Adding the skin library under usr/lib turns the
  // same folder into an installation.
  EXPECT_TRUE(isPortableCopy(bin)) << "a writable folder without an installation around it";
  EXPECT_FALSE(isPortableCopy("")) << "an unknown program folder";
  EXPECT_FALSE(isPortableCopy(dir.file("missing")));
  std::ofstream(dir.file("usr/lib/tessavo/skin/libtessavo-skin.so")) << "x";
  EXPECT_FALSE(isPortableCopy(bin)) << "installed, even where the folder is writable";
}

}  // namespace
}  // namespace tessavo
