// https through each HTTP client against a local TLS site whose certificate was made for this
// test: trusted only through the caFile setting, never by default.
#include <gtest/gtest.h>

#include "support/TempDir.h"
#include "support/TlsSite.h"
#include "web/DownloadBytes.h"
#include "web/InetClient.h"
#include "web/Transport.h"
#include "web/WebClient.h"

namespace tessavo {
namespace {

using test::TempDir;
using test::TlsSite;

TEST(Tls, CaFileMakesTheSiteTrustedForEveryClient) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(test::writeSelfSignedCertificate(dir.file("site.pem"), dir.file("site.key"), error))
      << error;
  // A second authority, which did not sign the site's certificate.
  ASSERT_TRUE(test::writeSelfSignedCertificate(dir.file("other.pem"), dir.file("other.key"), error))
      << error;
  TlsSite site(dir.file("site.pem"), dir.file("site.key"));
  ASSERT_TRUE(site.ok());
  site.serve("/page.html", "secure page");
  const std::string url = site.base() + "/page.html";

  struct Case {
    std::string caFile;
    std::string want;  // empty: the certificate is refused and nothing comes back
  };
  const Case cases[] = {
      {"", ""},
      {dir.file("other.pem"), ""},
      {dir.file("site.pem"), "secure page"},
  };
  for (const Case& c : cases) {
    TransportOptions options;
    options.timeoutSeconds = 10;
    options.caFile = c.caFile;
    EXPECT_EQ(InetClient(options).Fetch(url), c.want) << "InetClient, caFile " << c.caFile;
    EXPECT_EQ(DownloadBytes(url, options), c.want) << "DownloadBytes, caFile " << c.caFile;
    WebRequest request;
    request.url = url;
    request.timeoutSeconds = 10;
    request.caFile = c.caFile;
    EXPECT_EQ(WebClient::Fetch(request), c.want) << "WebClient, caFile " << c.caFile;
    // The kept-alive connection of one case must not carry the next one past the check.
    releaseThreadTransfers();
  }
}

}  // namespace
}  // namespace tessavo
