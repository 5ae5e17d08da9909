/*
 * TempDir makes a unique folder with mkdtemp, throws when it cannot, and removes the whole tree in
 * its destructor, ignoring errors there. readTestData reads a file below the test data folder and
 * throws with the path and the reason when the read fails.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "text/FileIO.h"

namespace tessavo::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tessavo-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string readTestData(const std::string& relativePath) {
  std::string bytes, error;
  const std::string path = std::string(TESSAVO_TESTDATA_DIR) + "/" + relativePath;
  if (!readFileBytes(path, bytes, error)) throw std::runtime_error(path + ": " + error);
  return bytes;
}

}  // namespace tessavo::test
