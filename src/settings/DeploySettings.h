#pragma once
// Settings of the deployment: where the outside services are. Compiled-in defaults, then
// options/deploy.ini ([deploy], UTF-8), then --set name=value on the command line.
#include <cstddef>
#include <string>
#include <vector>

namespace tessavo {

struct DeploySettings {
  std::string gatewayHost = "gw.open.1688.com";  // Open API gateway host, optional ":port"
  std::string offerDetailHost = "detail.1688.com";
  std::string mallDetailHost = "detail.tmall.com";
  std::string taobaoItemHost = "item.taobao.com";
  std::string makerServiceBase;  // credential service base address; file:// works too
  int rotation = 0;              // the rotation amount R of the credential document
  std::string proxy;             // HTTP proxy for every request, empty for none
  int timeoutSeconds = 90;       // request time-out
  std::string newsPage;
  std::string helpPage;
  std::string contactPage;
  std::string sampleShop;
  std::size_t maxBodyBytes = std::size_t{64} * 1024 * 1024;  // a longer HTTP body is abandoned
  // PEM file of extra certificate authorities trusted for https beside the system's own (a
  // company proxy's CA, say); empty for the system's alone.
  std::string caFile;
  // An offer the gateway is known to serve: checking a pair of Open API keys asks for it.
  std::string checkOfferId;
  // Offer pages are asked for as a current desktop browser asks: its User-Agent, at most one page
  // request per pageInterval seconds to one host (±50 % at random; 0 for no pause), and, when set,
  // the cookies of the user's browser (a Netscape cookies.txt or a Firefox cookies.sqlite).
  std::string userAgent = kDesktopUserAgent;
  double pageInterval = 2.0;
  std::string cookieFile;

  static constexpr const char* kDesktopUserAgent =
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/131.0.0.0 Safari/537.36";

  // Today's Open Platform: the JSON gateway ("/openapi/param2/..." and the token service below it)
  // and the authorization pages, each a base address without a trailing "/".
  std::string platformGatewayBase = "https://gw.open.1688.com";
  std::string platformAuthBase = "https://auth.1688.com";
};

// Applies one "name=value" assignment. Returns false with a message for an unknown name or a
// malformed value; the settings are then unchanged.
bool applyDeploySetting(DeploySettings& settings, const std::string& assignment,
                        std::string& error);

// <home>/options/deploy.ini.
std::string deploySettingsPath(const std::string& homeDir);

// Reads <home>/options/deploy.ini over the defaults, then applies the --set assignments in order.
// A missing file is not an error. Returns false with a message on the first bad line or
// assignment, and when caFile names a file that cannot be read.
bool loadDeploySettings(DeploySettings& settings, const std::string& homeDir,
                        const std::vector<std::string>& assignments, std::string& error);

// Writes one setting into <home>/options/deploy.ini (UTF-8), in its [deploy] section: the line
// of that name is replaced, or added at the end of the section; every other line stays as it
// was. A value the setting would refuse is refused here, before anything is written.
bool saveDeploySetting(const std::string& homeDir, const std::string& name,
                       const std::string& value, std::string& error);

// The names of every setting, in a fixed order, for help texts.
std::vector<std::string> deploySettingNames();

}  // namespace tessavo
