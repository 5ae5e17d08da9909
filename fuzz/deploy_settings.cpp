// Fuzzes the deployment settings: deploy.ini read from a real file, then --set assignments, and
// each assignment on its own.
//
// Input: the deploy.ini text, then a NUL and the assignments, one per line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "settings/DeploySettings.h"
#include "text/FileIO.h"

using tessavo::fuzz::check;

namespace {

bool same(const tessavo::DeploySettings& a, const tessavo::DeploySettings& b) {
  return a.gatewayHost == b.gatewayHost && a.offerDetailHost == b.offerDetailHost &&
         a.mallDetailHost == b.mallDetailHost && a.taobaoItemHost == b.taobaoItemHost &&
         a.makerServiceBase == b.makerServiceBase && a.rotation == b.rotation &&
         a.proxy == b.proxy && a.timeoutSeconds == b.timeoutSeconds && a.newsPage == b.newsPage &&
         a.helpPage == b.helpPage && a.contactPage == b.contactPage &&
         a.sampleShop == b.sampleShop && a.maxBodyBytes == b.maxBodyBytes;
}

// Values that reach a request must never carry line breaks or other control bytes.
bool clean(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

void checkSane(const tessavo::DeploySettings& s) {
  for (const std::string* text :
       {&s.gatewayHost, &s.offerDetailHost, &s.mallDetailHost, &s.taobaoItemHost,
        &s.makerServiceBase, &s.proxy, &s.newsPage, &s.helpPage, &s.contactPage, &s.sampleShop}) {
    check(clean(*text));
  }
  check(s.timeoutSeconds >= 1 && s.timeoutSeconds <= 86400);
  check(s.rotation >= 0 && s.rotation <= 9);
  check(s.maxBodyBytes >= 1024);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = tessavo::fuzz::splitAtNul(tessavo::fuzz::asText(data, size), 2);
  std::vector<std::string> assignments;
  if (parts.size() == 2) {
    std::string_view rest = parts[1];
    while (!rest.empty() && assignments.size() < 32) {
      const size_t eol = rest.find('\n');
      assignments.emplace_back(rest.substr(0, eol));
      if (eol == std::string_view::npos) break;
      rest.remove_prefix(eol + 1);
    }
  }

  // One at a time: a refused assignment changes nothing.
  tessavo::DeploySettings settings;
  for (const std::string& assignment : assignments) {
    const tessavo::DeploySettings before = settings;
    std::string error;
    if (tessavo::applyDeploySetting(settings, assignment, error)) {
      checkSane(settings);
    } else {
      check(!error.empty());
      check(same(settings, before));
    }
  }

  const std::string home = tessavo::fuzz::scratchFolder();
  std::string error;
  if (!tessavo::makeDirectories(home + "/options", error)) return 0;
  if (!tessavo::writeFileAtomic(tessavo::deploySettingsPath(home), parts[0], error)) return 0;
  tessavo::DeploySettings loaded;
  if (tessavo::loadDeploySettings(loaded, home, assignments, error)) {
    checkSane(loaded);
  } else {
    check(!error.empty());
  }
  return 0;
}
