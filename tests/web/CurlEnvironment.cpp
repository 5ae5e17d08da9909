// libcurl is initialised once per process, as main does in the programs.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include "web/Transport.h"

namespace {

class CurlEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { curl_global_init(CURL_GLOBAL_DEFAULT); }
  void TearDown() override {
    tessavo::releaseThreadTransfers();
    curl_global_cleanup();
  }
};

const auto* const kCurlEnvironment = ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

}  // namespace
