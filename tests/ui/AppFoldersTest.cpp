/*
 * Checks that makeAppFolders creates the config, cache and documents folders under a temporary
 * directory and succeeds again once they exist. It also checks that it returns false with the
 * failing path in its error when a folder cannot be made.
 */
#include "app/AppFolders.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace tessavo {
namespace {

TEST(AppFoldersTest, MakeCreatesMissingFoldersAndReportsOneItCannotMake) {
  test::TempDir dir;
  AppFolders folders{dir.file("config/Tessavo"), dir.file("cache/Tessavo"),
                     dir.file("Documents/Tessavo"), false};
  std::string error;
  ASSERT_TRUE(makeAppFolders(folders, error)) << error;
  ASSERT_TRUE(makeAppFolders(folders, error)) << "existing folders are fine";

  // New directories cannot be created inside /proc, so this cache path cannot be made and the call
  // must fail.
  folders.cache = "/proc/tessavo-no-such/cache";
  EXPECT_FALSE(makeAppFolders(folders, error));
  EXPECT_NE(error.find("/proc/tessavo-no-such/cache"), std::string::npos) << error;
}

}  // namespace
}  // namespace tessavo
