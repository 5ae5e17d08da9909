/*
 * Tests the deployment settings: compiled defaults, a deploy.ini under the home's options folder
 * that is read only in its [deploy] section, and name=value assignments that override the file,
 * each checked by its setting's rules. The tests expect this load order: defaults first, then file
 * lines, then assignments in the order given, so the last assignment of a name wins. A refused
 * value, from the file or from an assignment, leaves the caller's settings as they were and yields
 * a message naming the setting or, for the file, its path and line. Further tests cover the caFile
 * readability check at load time and saving one setting while keeping every other line of the
 * file.
 */
#include "settings/DeploySettings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/TempDir.h"
#include "text/FileIO.h"

namespace tessavo {
namespace {

using test::TempDir;

// The options folder is created first because the settings path lies inside it. ASSERT_TRUE in a
// void helper only returns from the helper, so the calling test goes on after a failed write.
void writeDeployFile(const TempDir& home, const std::string& text) {
  std::filesystem::create_directories(home.file("options"));
  std::string error;
  ASSERT_TRUE(writeFileAtomic(deploySettingsPath(home.path()), text, error)) << error;
}

TEST(DeploySettings, CompiledDefaultsAreThePublicHosts) {
  const DeploySettings d;
  EXPECT_EQ(d.gatewayHost, "gw.open.1688.com");
  EXPECT_EQ(d.offerDetailHost, "detail.1688.com");
  EXPECT_EQ(d.mallDetailHost, "detail.tmall.com");
  EXPECT_EQ(d.taobaoItemHost, "item.taobao.com");
  EXPECT_EQ(d.timeoutSeconds, 90);
  EXPECT_EQ(d.proxy, "");

  TempDir home;  // no deploy.ini: the defaults stand
  DeploySettings loaded;
  std::string error;
  // With no file and no assignments the load must still succeed, so a missing deploy.ini is not an
  // error.
  ASSERT_TRUE(loadDeploySettings(loaded, home.path(), {}, error)) << error;
  EXPECT_EQ(loaded.gatewayHost, "gw.open.1688.com");
  EXPECT_EQ(loaded.timeoutSeconds, 90);
}

TEST(DeploySettings, FileOverridesDefaultsAndSetOverridesTheFile) {
  TempDir home;
  // The text opens with a UTF-8 byte order mark and uses CRLF line ends. A key under [other] is
  // ignored, both ';' and '#' start comment lines, and spaces around '=' are trimmed, as the
  // expected values below show.
  writeDeployFile(home,
                  "\xEF\xBB\xBF; deployment of the test bed\r\n"
                  "[other]\r\n"
                  "gatewayHost = ignored.example\r\n"
                  "[deploy]\r\n"
                  "gatewayHost = 127.0.0.1:8080\r\n"
                  "# comment\r\n"
                  "timeoutSeconds=30\r\n"
                  "proxy=127.0.0.1:3128\r\n"
                  "makerServiceBase=file:///srv/maker\r\n"
                  "rotation=3\r\n"
                  "helpPage=http://127.0.0.1:8080/帮助.html\r\n");
  // The empty "proxy=" assignment overrides the file's proxy, so an empty value counts as a value
  // and not as "unset".
  DeploySettings d;
  std::string error;
  ASSERT_TRUE(loadDeploySettings(
      d, home.path(), {"timeoutSeconds=5", "offerDetailHost=detail.test:81", "proxy="}, error))
      << error;
  EXPECT_EQ(d.gatewayHost, "127.0.0.1:8080");          // file over default
  EXPECT_EQ(d.timeoutSeconds, 5);                      // --set over file
  EXPECT_EQ(d.offerDetailHost, "detail.test:81");      // --set over default
  EXPECT_EQ(d.proxy, "");                              // --set may empty a value
  EXPECT_EQ(d.makerServiceBase, "file:///srv/maker");  // file
  EXPECT_EQ(d.rotation, 3);
  EXPECT_EQ(d.helpPage, "http://127.0.0.1:8080/帮助.html");
  EXPECT_EQ(d.mallDetailHost, "detail.tmall.com");  // default
  // The last --set of a name wins.
  ASSERT_TRUE(loadDeploySettings(d, home.path(), {"rotation=2", "rotation=5"}, error));
  // Both rotation assignments are valid and applied in order, so 5 replaces 2.
  EXPECT_EQ(d.rotation, 5);
}

TEST(DeploySettings, RefusalsOnTheCommandLine) {
  // Each case pairs a refused assignment with text its error must contain. The table shows that
  // names are case-sensitive, hosts are a bare host with an optional port in 1..65535 and no
  // scheme, path or space, and pageInterval needs digits on both sides of a decimal point.
  struct Case {
    const char* assignment;
    const char* mentions;  // the message names what is wrong
  } cases[] = {
      {"gatewayhost=x", "unknown setting \"gatewayhost\""},
      {"colour=red", "unknown setting"},
      {"timeoutSeconds=abc", "timeoutSeconds"},
      {"timeoutSeconds=0", "timeoutSeconds"},
      {"timeoutSeconds=-5", "timeoutSeconds"},
      {"timeoutSeconds=", "timeoutSeconds"},
      {"timeoutSeconds=1.5", "timeoutSeconds"},
      {"timeoutSeconds=99999999999999999999", "timeoutSeconds"},
      {"rotation=x", "rotation"},
      {"rotation=0", "rotation"},
      {"rotation=10", "rotation"},
      {"gatewayHost=http://gw.open.1688.com", "gatewayHost"},
      {"gatewayHost=", "gatewayHost"},
      {"gatewayHost=a b", "gatewayHost"},
      {"gatewayHost=host:0", "gatewayHost"},
      {"gatewayHost=host:70000", "gatewayHost"},
      {"gatewayHost=host/path", "gatewayHost"},
      {"makerServiceBase=ftp://x", "makerServiceBase"},
      {"newsPage=javascript:alert(1)", "newsPage"},
      {"proxy=a proxy", "proxy"},
      {"maxBodyBytes=10", "maxBodyBytes"},
      {"no-equals-sign", "name=value"},
      {"=value", "name=value"},
      {"pageInterval=-1", "pageInterval"},
      {"pageInterval=3601", "pageInterval"},
      {"pageInterval=1.", "pageInterval"},
      {"pageInterval=.5", "pageInterval"},
      {"pageInterval=2s", "pageInterval"},
      {"pageInterval=", "pageInterval"},
      {"userAgent=", "userAgent"},
      {"userAgent=Mozilla/5.0\r\nX-Injected: 1", "userAgent"},
      {"cookieFile=a\nb", "cookieFile"},
  };
  for (const Case& c : cases) {
    DeploySettings d;
    // A non-default timeout lets the checks below tell "left as the caller had it" apart from
    // "reset to the defaults".
    d.timeoutSeconds = 42;
    const DeploySettings before = d;
    std::string error;
    // A refusal must also leave every field as it was, not only the field the assignment names.
    EXPECT_FALSE(applyDeploySetting(d, c.assignment, error)) << c.assignment;
    EXPECT_NE(error.find(c.mentions), std::string::npos) << c.assignment << " -> " << error;
    EXPECT_EQ(d.timeoutSeconds, before.timeoutSeconds) << c.assignment;
    EXPECT_EQ(d.gatewayHost, before.gatewayHost) << c.assignment;
    EXPECT_EQ(d.rotation, before.rotation) << c.assignment;

    // Through the loader, the caller's settings stay as they were.
    TempDir home;
    error.clear();
    // The valid timeoutSeconds=7 comes before the bad assignment. The expected 42 therefore shows
    // that an earlier accepted assignment is not kept once a later one fails.
    EXPECT_FALSE(loadDeploySettings(d, home.path(), {"timeoutSeconds=7", c.assignment}, error))
        << c.assignment;
    EXPECT_EQ(d.timeoutSeconds, 42) << c.assignment;
    EXPECT_FALSE(error.empty());
  }
}

TEST(DeploySettings, RefusalsInTheFileNameTheLine) {
  struct Case {
    const char* text;
    const char* mentions;
  } cases[] = {
      {"[deploy]\nfoo=1\n", "line 2: unknown setting \"foo\""},
      {"[deploy]\n\ntimeoutSeconds=soon\n", "line 3: "},
      {"[deploy]\ngatewayHost\n", "line 2: expected name=value"},
      {"timeoutSeconds=5\n[deploy]\n", "line 1: setting outside the [deploy] section"},
      {"[deploy\n", "line 1: malformed section line"},
  };
  for (const Case& c : cases) {
    TempDir home;
    writeDeployFile(home, c.text);
    DeploySettings d;
    std::string error;
    EXPECT_FALSE(loadDeploySettings(d, home.path(), {}, error)) << c.text;
    // The message must start with the settings file path, then a space, then "line N: " and the
    // reason.
    EXPECT_NE(error.find(deploySettingsPath(home.path()) + " " + c.mentions), std::string::npos)
        << c.text << " -> " << error;
    // A file that fails to load leaves the defaults in place, even for lines that came before the
    // bad one.
    EXPECT_EQ(d.timeoutSeconds, 90);
  }
}

TEST(DeploySettings, UnreadableFileIsRefused) {
  TempDir home;
  // A directory where the file should be exists but cannot be read as a file, so the load fails
  // instead of treating it as missing, and the message names the path.
  std::filesystem::create_directories(deploySettingsPath(home.path()));  // a folder in its place
  DeploySettings d;
  std::string error;
  EXPECT_FALSE(loadDeploySettings(d, home.path(), {}, error));
  EXPECT_NE(error.find(deploySettingsPath(home.path())), std::string::npos) << error;
}

TEST(DeploySettings, CaFileMustBeReadableAtStart) {
  TempDir home;
  const std::string pem = home.file("company-ca.pem");
  std::string error;
  ASSERT_TRUE(writeFileAtomic(pem, "-----BEGIN CERTIFICATE-----\n", error)) << error;
  // A directory with a .pem name checks that the load reads the file and does not only test that
  // the path exists.
  std::filesystem::create_directories(home.file("folder.pem"));
  struct Case {
    std::string value;
    const char* reason;  // empty: accepted
  };
  // An empty value means no CA file and is accepted. A refused path gives "caFile <path>: "
  // followed by the system's text for the failure, and caFile stays empty.
  const Case cases[] = {
      {"", ""},
      {pem, ""},
      {home.file("missing.pem"), "No such file or directory"},
      {home.file("folder.pem"), "Is a directory"},
  };
  for (const Case& c : cases) {
    DeploySettings d;
    error.clear();
    const bool loaded = loadDeploySettings(d, home.path(), {"caFile=" + c.value}, error);
    if (*c.reason == '\0') {
      EXPECT_TRUE(loaded) << c.value << ": " << error;
      EXPECT_EQ(d.caFile, c.value);
    } else {
      EXPECT_FALSE(loaded) << c.value;
      EXPECT_EQ(error, "caFile " + c.value + ": " + c.reason);
      EXPECT_EQ(d.caFile, "");
    }
  }
  // The same check holds for a path from deploy.ini.
  writeDeployFile(home, "[deploy]\ncaFile=" + home.file("gone.pem") + "\n");
  DeploySettings d;
  EXPECT_FALSE(loadDeploySettings(d, home.path(), {}, error));
  EXPECT_EQ(error, "caFile " + home.file("gone.pem") + ": No such file or directory");
}

TEST(DeploySettings, PageRequestSettings) {
  const DeploySettings defaults;
  EXPECT_EQ(defaults.pageInterval, 2.0);
  EXPECT_EQ(defaults.cookieFile, "");
  // rfind with position 0 matches only at the start, so this checks that the default user agent
  // begins with the given prefix.
  EXPECT_EQ(defaults.userAgent.rfind("Mozilla/5.0 (Windows NT 10.0", 0), 0u);

  TempDir home;
  writeDeployFile(home,
                  "[deploy]\n"
                  "userAgent = Mozilla/5.0 (X11; Linux x86_64) Firefox/133.0\n"
                  "pageInterval = 0.5\n"
                  "cookieFile = /home/me/.mozilla/firefox/x.default/cookies.sqlite\n");
  DeploySettings d;
  std::string error;
  ASSERT_TRUE(loadDeploySettings(d, home.path(), {}, error)) << error;
  EXPECT_EQ(d.userAgent, "Mozilla/5.0 (X11; Linux x86_64) Firefox/133.0");
  EXPECT_EQ(d.pageInterval, 0.5);
  // The cookie file is read when a run starts, where a message can name it; a missing one does
  // not stop the program from starting.
  EXPECT_EQ(d.cookieFile, "/home/me/.mozilla/firefox/x.default/cookies.sqlite");
  // Zero is a valid interval, and an empty assignment clears the cookie file the file had set.
  ASSERT_TRUE(loadDeploySettings(d, home.path(), {"pageInterval=0", "cookieFile="}, error));
  EXPECT_EQ(d.pageInterval, 0.0);
  EXPECT_EQ(d.cookieFile, "");
  // 3600 is accepted while 3601 is refused above, so the upper bound is inclusive.
  ASSERT_TRUE(loadDeploySettings(d, home.path(), {"pageInterval=3600"}, error));
  EXPECT_EQ(d.pageInterval, 3600.0);
}

TEST(DeploySettings, NamesForHelpTexts) {
  // Every name checked here must appear in the list returned for help texts and must also be
  // accepted by applyDeploySetting.
  const std::vector<std::string> names = deploySettingNames();
  for (const char* n : {"gatewayHost", "offerDetailHost", "mallDetailHost", "taobaoItemHost",
                        "makerServiceBase", "rotation", "proxy", "timeoutSeconds", "newsPage",
                        "helpPage", "contactPage", "sampleShop", "pageInterval"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
    // Every listed name is accepted with a sensible value.
    DeploySettings d;
    std::string error;
    // Each value is picked to suit its setting. The numeric settings get 3, the host names a bare
    // host, proxy a host:port, and every other name an http address.
    const std::string value = std::string(n) == "rotation" || std::string(n) == "timeoutSeconds" ||
                                      std::string(n) == "pageInterval"
                                  ? "3"
                              : std::string(n).ends_with("Host") ? "h.example"
                              : std::string(n) == "proxy"        ? "127.0.0.1:1"
                                                                 : "http://a/b";
    EXPECT_TRUE(applyDeploySetting(d, std::string(n) + "=" + value, error)) << n << ": " << error;
  }
}

}  // namespace
}  // namespace tessavo

namespace tessavo {
namespace {

// Platform bases must be http or https addresses with no trailing slash and no query part. An
// empty value is refused, unlike proxy.
TEST(DeploySettings, PlatformBasesAreAddressesWithoutATrailingSlash) {
  struct Case {
    const char* assignment;
    bool ok;
  } cases[] = {
      {"platformGatewayBase=http://127.0.0.1:8080", true},
      {"platformAuthBase=https://auth.example.com", true},
      {"platformGatewayBase=http://127.0.0.1:8080/", false},
      {"platformAuthBase=ftp://auth.example.com", false},
      {"platformAuthBase=", false},
      {"platformGatewayBase=http://h?x=1", false},
  };
  for (const Case& c : cases) {
    DeploySettings d;
    std::string error;
    EXPECT_EQ(applyDeploySetting(d, c.assignment, error), c.ok) << c.assignment << error;
  }
  // A fresh DeploySettings holds https bases for both platform settings, which are not named in
  // the list checked above.
  DeploySettings d;
  EXPECT_EQ(d.platformGatewayBase, "https://gw.open.1688.com");
  EXPECT_EQ(d.platformAuthBase, "https://auth.1688.com");
}

}  // namespace
}  // namespace tessavo

namespace tessavo {
namespace {

// What saving one setting leaves in deploy.ini: the setting's line replaced or added in [deploy],
// every other line as it was, and the file still loads.
TEST(DeploySettings, SavingOneSettingKeepsTheRestOfTheFile) {
  // Each case gives the file before a save (or none) and the exact bytes the save must leave.
  struct Case {
    const char* label;
    const char* before;  // nullptr: no file
    const char* after;
  } cases[] = {
      {"no file", nullptr, "[deploy]\ncookieFile=/home/u/cookies.txt\n"},
      {"the line replaced",
       "; hosts\n[deploy]\nproxy=\ncookieFile=/old.txt\ntimeoutSeconds=30\n[other]\nx=1\n",
       "; hosts\n[deploy]\nproxy=\ncookieFile=/home/u/cookies.txt\ntimeoutSeconds=30\n[other]\n"
       "x=1\n"},
      {"added at the end of the section",
       "[deploy]\r\nproxy=\r\n\r\n[other]\r\nx=1",
       "[deploy]\r\nproxy=\r\ncookieFile=/home/u/cookies.txt\n\r\n[other]\r\nx=1"},
      {"a section of its own", "[other]\nx=1", "[other]\nx=1\n[deploy]\ncookieFile=/home/u/cookies.txt\n"},
  };
  // In "added at the end of the section" the new line uses LF among CRLF lines and goes before the
  // blank line that ends [deploy]. With no [deploy] section a new one is appended after a line
  // break.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir home;
    if (c.before != nullptr) writeDeployFile(home, c.before);
    std::string error;
    ASSERT_TRUE(saveDeploySetting(home.path(), "cookieFile", "/home/u/cookies.txt", error))
        << error;
    std::string text;
    ASSERT_TRUE(readFileBytes(deploySettingsPath(home.path()), text, error));
    // Bytes are compared exactly, so line ends, comments and the other sections must come through
    // unchanged.
    EXPECT_EQ(text, c.after);
    DeploySettings loaded;
    ASSERT_TRUE(loadDeploySettings(loaded, home.path(), {}, error)) << error;
    EXPECT_EQ(loaded.cookieFile, "/home/u/cookies.txt");
  }
  // A value the setting refuses, or one that would split the line, writes nothing.
  TempDir home;
  std::string error;
  // A value the setting refuses is rejected before writing. The file does not exist afterwards, so
  // a refused save does not create it either.
  EXPECT_FALSE(saveDeploySetting(home.path(), "timeoutSeconds", "soon", error));
  // A value with a line break is refused because it would add lines and a section of its own to
  // the file.
  EXPECT_FALSE(saveDeploySetting(home.path(), "cookieFile", "/a\n[deploy]\nproxy=x", error));
  EXPECT_FALSE(std::filesystem::exists(deploySettingsPath(home.path())));
}

}  // namespace
}  // namespace tessavo
