#include "app/AppFolders.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/TempDir.h"

namespace tessavo {
namespace {

const UserFolders kUser{"/home/u/.config/tessavo", "/home/u/.cache/tessavo/", "/home/u/Documents"};

struct FolderCase {
  const char* name;
  std::string homeOverride;
  std::string programDir;
  bool writable;
  AppFolders expected;
};

TEST(AppFoldersTest, PortableInstalledAndHomeOverride) {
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
    const AppFolders got = chooseAppFolders(c.homeOverride, c.programDir, c.writable, kUser);
    EXPECT_EQ(got.home, c.expected.home);
    EXPECT_EQ(got.cache, c.expected.cache);
    EXPECT_EQ(got.packages, c.expected.packages);
    EXPECT_EQ(got.portable, c.expected.portable);
  }
}

TEST(AppFoldersTest, MakeCreatesMissingFoldersAndReportsOneItCannotMake) {
  test::TempDir dir;
  AppFolders folders{dir.file("config/Tessavo"), dir.file("cache/Tessavo"),
                     dir.file("Documents/Tessavo"), false};
  std::string error;
  ASSERT_TRUE(makeAppFolders(folders, error)) << error;
  ASSERT_TRUE(makeAppFolders(folders, error)) << "existing folders are fine";

  folders.cache = "/proc/tessavo-no-such/cache";
  EXPECT_FALSE(makeAppFolders(folders, error));
  EXPECT_NE(error.find("/proc/tessavo-no-such/cache"), std::string::npos) << error;
}

TEST(AppFoldersTest, InstalledLayoutIsTheSkinLibraryUnderLibNotBesideTheProgram) {
  test::TempDir dir;
  const std::string bin = dir.file("usr/bin");
  std::string error;
  ASSERT_TRUE(makeAppFolders({bin, dir.file("usr/lib/tessavo"), bin, false}, error));
  EXPECT_FALSE(isInstalledLayout(bin)) << "no skin library anywhere";
  std::ofstream(dir.file("usr/lib/tessavo/libtessavo-skin.so")) << "x";
  EXPECT_TRUE(isInstalledLayout(bin)) << "writable or not (root may write to /usr/bin)";
  std::ofstream(bin + "/libtessavo-skin.so") << "x";
  EXPECT_FALSE(isInstalledLayout(bin)) << "a copy with the library beside it is portable";
}

}  // namespace
}  // namespace tessavo
