// The window and today's Open Platform: the 配置 page's "接口" combo box, each pair's "授权"
// button against the sandbox's authorize page and token service (through the loopback listener
// and through a pasted address, and every way it fails), a run through the chosen JSON interface,
// a run refused for want of an authorized pair, and the import of the browser's cookies.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <filesystem>
#include <fstream>
#include <memory>

#include "Catalogue.h"
#include "WindowTesting.h"
#include "openapi/UserCredentials.h"
#include "settings/OptionsIni.h"
#include "sources/OpenPlatform.h"
#include "support/Sandbox.h"
#include "support/TempDir.h"
#include "support/TimeScale.h"
#include "text/FileIO.h"
#include "ui/ConfigPage.h"
#include "ui/DialogSeam.h"

namespace tessavo {
namespace {

using test::TempDir;

// Binary mode writes the bytes unchanged, including the embedded NULs of the binary cookie case.
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A read failure is reported through EXPECT, so the test is marked failed but still carries on
// with whatever pairs were loaded.
std::vector<ApiCredential> storedPairs(const std::string& home) {
  std::vector<ApiCredential> pairs;
  std::string error;
  EXPECT_TRUE(loadUserCredentials(home, pairs, error)) << error;
  return pairs;
}

// The update callback replaces the stored list wholesale and returns true so that it is written.
// An ASSERT inside this void helper ends only the helper, not the calling test.
void storePairs(const std::string& home, const std::vector<ApiCredential>& pairs) {
  std::string error;
  ASSERT_TRUE(updateUserCredentials(
      home,
      [&pairs](std::vector<ApiCredential>& stored, std::string&) {
        stored = pairs;
        return true;
      },
      error))
      << error;
}

// Every text the page shows or names, table cells included.
QStringList pageTexts(QWidget* root) {
  // Gathers the tooltip and accessible name of every descendant, plus the shown text of labels,
  // line edits, buttons and every table cell. The tests use this to check that no secret, token or
  // cookie value is on the page.
  QStringList texts;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    texts << w->toolTip() << w->accessibleName();
    if (auto* label = qobject_cast<QLabel*>(w)) texts << label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(w)) texts << edit->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) texts << button->text();
    if (auto* table = qobject_cast<QTableWidget*>(w)) {
      for (int r = 0; r < table->rowCount(); ++r) {
        for (int c = 0; c < table->columnCount(); ++c) {
          if (table->item(r, c)) texts << table->item(r, c)->text();
        }
      }
    }
  }
  return texts;
}

class PlatformWindowTest : public test::WindowTest {
 protected:
  void startSandbox() {
    // Seed 7 is also the seed the catalogue field is generated with, and the tests give the
    // catalogue's credentials to this sandbox.
    sandbox = std::make_unique<test::Sandbox>(std::vector<std::string>{"--seed", "7"});
    ASSERT_TRUE(sandbox->ok()) << sandbox->error();
    // Gateway, authorize service and proxy all point at the sandbox, so the window's platform
    // calls are answered by it.
    deploy.proxy = sandbox->proxy();
    deploy.platformGatewayBase = sandbox->baseUrl();
    deploy.platformAuthBase = sandbox->baseUrl();
    deploy.timeoutSeconds = 20;
  }
  // A settings load error is not checked here; offers is the number of catalogue offers queued for
  // a later run.
  MainWindow& openWindow(int offers = 0) {
    MainWindowOptions options;
    options.deploy = deploy;
    MainWindow& w = makeWindow(options);
    std::string error;
    w.loadSettings(error);
    queueCatalogueOffers(w, catalogue, offers);
    return w;
  }
  // The browser: opens the authorize page, presses "同意" and returns where it is sent.
  std::string agree(const QUrl& address) const {
    // Keeps only the path and query, because the simulated browser always talks to the sandbox's
    // port, whatever host the address names.
    const std::string target =
        address.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority).toStdString();
    EXPECT_TRUE(target.starts_with("/oauth/authorize?")) << target;
    httplib::Client browser("127.0.0.1", sandbox->port());
    const auto page = browser.Get(target);
    // An empty string on any failure makes the caller's checks on the returned address fail.
    if (!page || page->status != 200 || page->body.find("同意") == std::string::npos) return {};
    // The agree form resends the page's own query with agree=1 added: "/oauth/authorize?a=1&b=2"
    // posts "a=1&b=2&agree=1". A 302 answer carries the callback address in Location.
    const auto agreed =
        browser.Post("/oauth/authorize", target.substr(target.find('?') + 1) + "&agree=1",
                     "application/x-www-form-urlencoded");
    if (!agreed || agreed->status != 302) return {};
    return agreed->get_header_value("Location");
  }
  // The browser comes back to the loopback listener.
  static void returnTo(const std::string& callback) {
    ASSERT_TRUE(callback.starts_with("http://127.0.0.1:")) << callback;
    const size_t slash = callback.find('/', 7);
    const std::string hostPort = callback.substr(7, slash - 7);
    httplib::Client back("127.0.0.1", std::stoi(hostPort.substr(hostPort.find(':') + 1)));
    const auto r = back.Get(callback.substr(slash));
    // Only a response is required here; the window's own state then tells whether the code was
    // accepted.
    ASSERT_TRUE(r) << callback;
  }
  // The next paste box gets what `paste` makes of the address the browser was sent to.
  void answerPasteBox(std::function<std::string(const QUrl&)> paste, bool accept = true) {
    // The filler runs on the next dialog. It records the authorize address shown to the user, and
    // fills the return box from the last URL handed to the opener.
    DialogSeam::setDialogFiller([this, paste](QDialog* dialog) {
      for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
        if (edit->accessibleName() == "授权地址") shownAddress = edit->text();
        if (edit->accessibleName() == "授权返回地址") {
          edit->setText(QString::fromStdString(paste(opened.back())));
        }
      }
    });
    // Passing accept as false answers the paste box with a cancel.
    DialogSeam::setNextAnswer(accept);
  }
  // Column 0 holds the app key and column 2 its authorization status; "(no row)" makes a missing
  // pair fail any comparison readably.
  static QString status(MainWindow& w, const std::string& appKey) {
    QTableWidget* table = w.configPage()->keysTable();
    for (int r = 0; r < table->rowCount(); ++r) {
      if (table->item(r, 0)->text() == QString::fromStdString(appKey)) {
        return table->item(r, 2)->text();
      }
    }
    return "(no row)";
  }
  // Authorizes the pair through the page's button and the loopback listener.
  void authorizeByLoopback(MainWindow& w, const std::string& appKey) {
    QPushButton* button = w.configPage()->authorizeButton(QString::fromStdString(appKey));
    ASSERT_NE(button, nullptr);
    const size_t before = opened.size();
    button->click();
    // The click must hand exactly one new URL, the authorize page, to the opener.
    ASSERT_EQ(opened.size(), before + 1);
    ASSERT_TRUE(w.configPage()->authorizing());
    returnTo(agree(opened.back()));
    // Thirty seconds, multiplied by test::kTimeScale.
    ASSERT_TRUE(waitFor([&] { return !w.configPage()->authorizing(); }, 30000 * test::kTimeScale));
  }

  sandbox::Catalogue catalogue = sandbox::Catalogue::generate(7);
  std::unique_ptr<test::Sandbox> sandbox;
  DeploySettings deploy;
  // The authorize address the paste box displayed, as read by the filler.
  QString shownAddress;
};

// ---------------------------------------------------------------------------------------------
// 接口

TEST_F(PlatformWindowTest, InterfaceComboShowsTheDefaultAndSavesTheChoice) {
  // The interface shown by default depends only on whether the deployment names a maker service
  // base.
  struct Case {
    const char* name;
    std::string makerService;
    const char* shown;
  } defaults[] = {
      {"the user's own keys", "", "alibaba.fenxiao.productInfo.get"},
      {"the maker's credential service", "http://service.tessavo.example", "offer.get"},
  };
  for (const Case& c : defaults) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, so nothing saved by one case is seen by the next.
    TempDir dir;
    Settings settings;
    std::string error;
    ASSERT_TRUE(writeIniKey(optionsIniPath(dir.path()), "DL_PIC", "fall", "2", error)) << error;
    ConfigPage page(settings, dir.path());
    DeploySettings d;
    d.makerServiceBase = c.makerService;
    page.setDeploy(d);
    ASSERT_TRUE(page.load(error)) << error;
    QStringList items;
    for (int i = 0; i < page.openApiCombo()->count(); ++i)
      items << page.openApiCombo()->itemText(i);
    EXPECT_EQ(items, QStringList({"offer.get", "alibaba.cross.productInfo",
                                  "alibaba.fenxiao.productInfo.get", "alibaba.cpsMedia.productInfo",
                                  "alibaba.product.get"}));
    EXPECT_EQ(page.openApiCombo()->currentText(), c.shown);
    EXPECT_EQ(page.openApiCombo()->accessibleName(), "接口");
    // Saved as shown, the default stays unwritten and can still follow the deployment.
    page.saveButton()->click();
    EXPECT_TRUE(DialogSeam::shown().contains("提示|已经保存！"));
    // Saving the shown default leaves the openApi key unwritten; the empty read proves the default
    // was not pinned into the file.
    EXPECT_EQ(readIniKey(optionsIniPath(dir.path()), "SOURCE", "openApi"), "");
  }

  Settings settings;
  std::string error;
  ASSERT_TRUE(writeIniKey(optionsIniPath(home.path()), "DL_PIC", "fall", "2", error)) << error;
  // Each interface in turn is chosen, saved with the button and read back three ways: the ini key,
  // readOpenApiSetting and a freshly loaded page.
  for (OpenApi api : allOpenApis()) {
    SCOPED_TRACE(openApiName(api));
    {
      ConfigPage page(settings, home.path());
      ASSERT_TRUE(page.load(error)) << error;
      page.openApiCombo()->setCurrentText(QString::fromStdString(openApiName(api)));
      // Not saved yet: the setting is as it was.
      EXPECT_NE(readIniKey(optionsIniPath(home.path()), "SOURCE", "openApi"), openApiName(api));
      page.saveButton()->click();
    }
    // The block has ended, so the page is gone and everything from here on is read from disk.
    EXPECT_EQ(readIniKey(optionsIniPath(home.path()), "SOURCE", "openApi"), openApiName(api));
    EXPECT_EQ(readOpenApiSetting(home.path(), {}), api);
    ConfigPage again(settings, home.path());
    ASSERT_TRUE(again.load(error)) << error;
    EXPECT_EQ(again.openApi(), api);
  }
}

// ---------------------------------------------------------------------------------------------
// 授权

TEST_F(PlatformWindowTest, AuthorizeThroughTheLoopbackListenerAndThroughAPastedAddress) {
  startSandbox();
  const sandbox::Credential& own = catalogue.credentials[0];
  const sandbox::Credential& elsewhere = catalogue.credentials[1];
  storePairs(home.path(), {{own.appKey, own.appSecret}, {elsewhere.appKey, elsewhere.appSecret}});
  MainWindow& w = openWindow();
  ConfigPage* page = w.configPage();
  // Both pairs start with no grant.
  EXPECT_EQ(status(w, own.appKey), "未授权");
  EXPECT_EQ(status(w, elsewhere.appKey), "未授权");

  // The second app's callback is its own: set through the edit box, the secret left as it is.
  page->keysTable()->selectRow(1);
  // The filler answers the edit dialog that the button opens. The callback comes padded with a
  // space and a newline, and the stored value must be trimmed.
  DialogSeam::setDialogFiller([](QDialog* dialog) {
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
      if (edit->accessibleName() == "回调地址") edit->setText(" https://app.example.com/cb\n");
    }
  });
  DialogSeam::setNextAnswer(true);
  page->editKeyButton()->click();
  std::vector<ApiCredential> pairs = storedPairs(home.path());
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[1].redirectUri, "https://app.example.com/cb");
  // Editing the callback must not touch the stored secret.
  EXPECT_EQ(pairs[1].appSecret, elsewhere.appSecret);

  // The loopback listener: the browser opens, the button cancels meanwhile, the others wait.
  QPushButton* first = page->authorizeButton(QString::fromStdString(own.appKey));
  QPushButton* second = page->authorizeButton(QString::fromStdString(elsewhere.appKey));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->text(), "授权");
  EXPECT_EQ(first->accessibleName(), QString::fromStdString("授权 " + own.appKey));
  // reset drops the earlier filler and the record of shown dialogs, so the opener is installed
  // again after it.
  DialogSeam::reset();
  DialogSeam::setUrlOpener([this](const QUrl& url) { opened.push_back(url); });
  first->click();
  ASSERT_EQ(opened.size(), 1u);
  // The redirect points at the loopback listener, percent-encoded inside the query.
  EXPECT_TRUE(opened[0].toString().contains("redirect_uri=http%3A%2F%2F127.0.0.1%3A"))
      << opened[0].toString().toStdString();
  ASSERT_TRUE(page->authorizing());
  // While one pair waits, its button becomes a cancel and stays enabled, and the other authorize
  // buttons are disabled.
  EXPECT_EQ(first->text(), "取消授权");
  EXPECT_TRUE(first->isEnabled());
  EXPECT_FALSE(second->isEnabled());
  EXPECT_FALSE(page->authorizeAddressEdit()->isHidden());
  // The address edit shows exactly the URL that was opened, fully encoded, so it can be copied by
  // hand.
  EXPECT_EQ(page->authorizeAddressEdit()->text(), opened[0].toString(QUrl::FullyEncoded));
  returnTo(agree(opened[0]));
  ASSERT_TRUE(waitFor([&] { return !page->authorizing(); }, 30000 * test::kTimeScale));
  EXPECT_TRUE(status(w, own.appKey).startsWith("已授权（到期 "))
      << status(w, own.appKey).toStdString();
  // Success shows one message: the app key with the same status text the table now shows.
  ASSERT_EQ(DialogSeam::shown().size(), 1) << DialogSeam::shown().join("\n").toStdString();
  EXPECT_EQ(DialogSeam::shown()[0],
            "提示|" + QString::fromStdString(own.appKey) + "：" + status(w, own.appKey));
  EXPECT_TRUE(page->authorizeAddressEdit()->isHidden());

  // The pasted address of an app whose callback is elsewhere.
  DialogSeam::reset();
  DialogSeam::setUrlOpener([this](const QUrl& url) { opened.push_back(url); });
  std::string pasted;
  // The second pair's callback is not the loopback, so a paste box asks for the address the
  // browser ended on; agree's result is typed in and kept for the check below.
  answerPasteBox([&](const QUrl& address) { return pasted = agree(address); });
  page->authorizeButton(QString::fromStdString(elsewhere.appKey))->click();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_TRUE(pasted.starts_with("https://app.example.com/cb?code=")) << pasted;
  // The paste box shows the same address that was handed to the opener.
  EXPECT_EQ(shownAddress, opened[1].toString(QUrl::FullyEncoded));
  ASSERT_TRUE(waitFor([&] { return !page->authorizing(); }, 30000 * test::kTimeScale));
  EXPECT_TRUE(status(w, elsewhere.appKey).startsWith("已授权（到期 "));

  // Both pairs now hold tokens and a refresh expiry, and none of the tokens or secrets may appear
  // in any text on the page.
  pairs = storedPairs(home.path());
  ASSERT_EQ(pairs.size(), 2u);
  for (const ApiCredential& p : pairs) {
    SCOPED_TRACE(p.appKey);
    EXPECT_FALSE(p.grant.accessToken.empty());
    EXPECT_FALSE(p.grant.refreshToken.empty());
    EXPECT_GT(p.grant.refreshTokenExpiresMs, 0);
    for (const QString& text : pageTexts(page)) {
      EXPECT_FALSE(text.contains(QString::fromStdString(p.grant.accessToken)))
          << text.toStdString();
      EXPECT_FALSE(text.contains(QString::fromStdString(p.grant.refreshToken)))
          << text.toStdString();
      EXPECT_FALSE(text.contains(QString::fromStdString(p.appSecret))) << text.toStdString();
    }
  }
}

TEST_F(PlatformWindowTest, AnAuthorizationThatFailsSaysWhyAndStoresNothing) {
  startSandbox();
  const sandbox::Credential& c = catalogue.credentials[0];
  // An external callback on every case sends the flow through the paste box rather than the
  // listener.
  const std::string callback = "https://app.example.com/cb";
  // paste turns the browser's returned address into what is typed in the box. The second case
  // keeps the code but swaps the state, so "…/cb?code=abc&state=xyz" becomes
  // "…/cb?code=abc&state=0123". The third case types no code at all, and the last one cancels the
  // box.
  struct Case {
    const char* name;
    std::string secret;
    std::function<std::string(const std::string& agreed)> paste;
    bool accept;
    const char* says;  // within the message; "" for no message
  } cases[] = {
      {"a wrong secret", "wrong" + c.appSecret, [](const std::string& a) { return a; }, true,
       "授权失败："},
      {"the return of another authorization", c.appSecret,
       [](const std::string& a) { return a.substr(0, a.find("&state=")) + "&state=0123"; }, true,
       "授权失败："},
      {"a made-up code", c.appSecret, [](const std::string&) { return "not-a-code"; }, true,
       "授权失败："},
      {"the paste box cancelled", c.appSecret, [](const std::string& a) { return a; }, false, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Storing the pair again clears any grant left from an earlier case.
    storePairs(home.path(), {{c.appKey, k.secret, callback}});
    MainWindow& w = openWindow();
    DialogSeam::reset();
    DialogSeam::setUrlOpener([this](const QUrl& url) { opened.push_back(url); });
    answerPasteBox([&](const QUrl& address) { return k.paste(agree(address)); }, k.accept);
    w.configPage()->authorizeButton(QString::fromStdString(c.appKey))->click();
    ASSERT_TRUE(waitFor([&] { return !w.configPage()->authorizing(); }, 30000 * test::kTimeScale));
    // Only records containing "提示|" count as messages.
    const QStringList shown = DialogSeam::shown().filter("提示|");
    // An empty says means no message may appear at all.
    if (*k.says == '\0') {
      EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
    } else {
      ASSERT_EQ(shown.size(), 1) << shown.join("\n").toStdString();
      EXPECT_TRUE(
          shown[0].startsWith(QString::fromStdString("提示|密钥 " + c.appKey + " 授权失败：")))
          << shown[0].toStdString();
      // The failure message never includes the secret.
      EXPECT_FALSE(shown[0].contains(QString::fromStdString(c.appSecret)));
      // mid(3) drops the three characters "提示|", so the label shows the message text itself.
      EXPECT_EQ(w.configPage()->keyCheckLabel()->text(), shown[0].mid(3));
    }
    // Whatever the failure, the pair stays unauthorized, stores no grant, and its button reads 授权
    // again.
    EXPECT_EQ(status(w, c.appKey), "未授权");
    EXPECT_TRUE(storedPairs(home.path())[0].grant.empty());
    EXPECT_EQ(w.configPage()->authorizeButton(QString::fromStdString(c.appKey))->text(), "授权");
  }

  // Waiting for the browser, the button cancels: the listener ends, nothing is stored.
  storePairs(home.path(), {{c.appKey, c.appSecret}});
  MainWindow& w = openWindow();
  DialogSeam::reset();
  QPushButton* button = w.configPage()->authorizeButton(QString::fromStdString(c.appKey));
  button->click();
  ASSERT_TRUE(w.configPage()->authorizing());
  // A second click on the same button cancels the wait.
  button->click();
  ASSERT_TRUE(waitFor([&] { return !w.configPage()->authorizing(); }, 10000 * test::kTimeScale));
  EXPECT_EQ(w.configPage()->keyCheckLabel()->text(),
            QString::fromStdString("已取消密钥 " + c.appKey + " 的授权"));
  // Cancelling is reported on the label only, with no dialog.
  EXPECT_TRUE(DialogSeam::shown().isEmpty()) << DialogSeam::shown().join("\n").toStdString();
  EXPECT_TRUE(storedPairs(home.path())[0].grant.empty());

  // Closed while it waits for the browser, the window does not wait on.
  w.configPage()->authorizeButton(QString::fromStdString(c.appKey))->click();
  ASSERT_TRUE(w.configPage()->authorizing());
  QElapsedTimer timer;
  timer.start();
  // Destroying the window while the listener waits must return well within 4 s.
  window.reset();
  EXPECT_LT(timer.elapsed(), 4000);
  QCoreApplication::processEvents();  // the dropped answer must not reach the gone page
}

// ---------------------------------------------------------------------------------------------
// 生成数据包 through today's Open Platform

TEST_F(PlatformWindowTest, TheRunAsksTheInterfaceChosenOnThePage) {
  startSandbox();
  const sandbox::Credential& c = catalogue.credentials[0];
  storePairs(home.path(), {{c.appKey, c.appSecret}});
  std::string error;
  // Sets the offer source to the API kind, so the run goes through the platform interface counted
  // below.
  ASSERT_TRUE(saveOfferSource(home.path(), OfferSourceKind::kApi, error)) << error;
  MainWindow& w = openWindow(3);
  authorizeByLoopback(w, c.appKey);
  ASSERT_TRUE(status(w, c.appKey).startsWith("已授权"));
  // The choice only takes effect once saved; the record of shown dialogs is reset first.
  w.configPage()->openApiCombo()->setCurrentText("alibaba.cpsMedia.productInfo");
  DialogSeam::reset();
  w.configPage()->saveButton()->click();

  w.startRun();
  ASSERT_TRUE(w.run().running()) << DialogSeam::shown().join("\n").toStdString();
  ASSERT_TRUE(waitFor([&] { return !w.run().running(); }, 60000 * test::kTimeScale));
  // Joins the finished run before its summary is read.
  w.run().join();
  EXPECT_EQ(w.run().lastSummary().success, 3);
  EXPECT_TRUE(std::filesystem::exists(home.file("out/package.csv")));
  int json = 0, xml = 0;
  // Of the requests the sandbox logged, three must name the chosen interface and the app key in
  // their path, and none may carry the marker counted as xml.
  for (const std::string& line : sandbox->requestLogLines()) {
    if (line.find("/alibaba.cpsMedia.productInfo/" + c.appKey) != std::string::npos) ++json;
    if (line.find("cn.alibaba.open") != std::string::npos) ++xml;
  }
  EXPECT_EQ(json, 3);
  EXPECT_EQ(xml, 0);
}

TEST_F(PlatformWindowTest, WithoutAnAuthorizedPairTheRunDoesNotStart) {
  // refused still holds tokens but is flagged for reauthorization; spent has expiries of 1000 and
  // 2000 ms, long past.
  PlatformGrant refused;
  refused.accessToken = "expired-token";
  refused.refreshToken = "refused-refresh";
  refused.needsReauthorization = true;
  PlatformGrant spent;
  spent.accessToken = "old-token";
  spent.accessTokenExpiresMs = 1000;
  spent.refreshToken = "old-refresh";
  spent.refreshTokenExpiresMs = 2000;
  // The first four cases must all give kNoAuthorizedKeyMessage; a key file that cannot be read
  // gives the "开放平台接口无法使用：" message instead.
  struct Case {
    const char* name;
    std::function<void(const std::string& home)> keys;
    const char* says;
  } cases[] = {
      {"no pair stored", [](const std::string&) {}, kNoAuthorizedKeyMessage},
      {"a pair never authorized",
       [](const std::string& h) {
         storePairs(h, {{"1234567", "abcdefghij"}});
       },
       kNoAuthorizedKeyMessage},
      {"a pair whose refresh was refused",
       [&](const std::string& h) {
         storePairs(h, {{"1234567", "abcdefghij", "", refused}});
       },
       kNoAuthorizedKeyMessage},
      {"a pair whose authorization ran out",
       [&](const std::string& h) {
         storePairs(h, {{"1234567", "abcdefghij", "", spent}});
       },
       kNoAuthorizedKeyMessage},
      {"a key file that does not read",
       [](const std::string& h) {
         std::filesystem::create_directories(h + "/options");
         // The file is cut off inside its first element, so it cannot be parsed.
         writeFile(userCredentialsPath(h), "<credentials><key appkey=\"1\"");
       },
       "开放平台接口无法使用："},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.keys(dir.path());
    std::string error;
    ASSERT_TRUE(saveOfferSource(dir.path(), OfferSourceKind::kApi, error)) << error;
    // The API source and an explicit interface are set, so only the stored keys decide whether the
    // run may start.
    ASSERT_TRUE(writeOpenApiSetting(dir.path(), OpenApi::kFenxiaoProduct, error)) << error;
    MainWindowOptions options;
    options.homeDir = dir.path();
    MainWindow& w = makeWindow(options);
    // One item and an output path are given, so nothing but the keys is missing.
    w.itemList().appendItem({"t", "1", "https://detail.1688.com/offer/1.html", "1"});
    w.setOutputPath(QString::fromStdString(dir.file("out/package.csv")));
    w.activateNavItem(4);
    DialogSeam::reset();
    w.startRun();
    // The refusal leaves the run stopped, shows exactly one message, creates no out folder and
    // keeps the item list.
    EXPECT_FALSE(w.run().running());
    ASSERT_EQ(DialogSeam::shown().size(), 1);
    EXPECT_TRUE(DialogSeam::shown()[0].startsWith("提示|" + QString::fromUtf8(c.says)))
        << DialogSeam::shown()[0].toStdString();
    // The pointer comparison works because the cases pass in the kNoAuthorizedKeyMessage constant
    // itself. That message switches to page 2, while the unreadable file switches to page 1.
    EXPECT_EQ(w.pages()->currentIndex(), c.says == kNoAuthorizedKeyMessage ? 2 : 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
    EXPECT_EQ(w.itemList().rowCount(), 1);
    // The window is destroyed before the next case begins.
    window.reset();
  }
}

// ---------------------------------------------------------------------------------------------
// 导入浏览器 Cookie…

TEST_F(PlatformWindowTest, CookieButtonCountsSavesAndKeepsTheOldFileOnAFailure) {
  MainWindow& w = makeWindow();
  std::string error;
  ASSERT_TRUE(w.loadSettings(error)) << error;
  ConfigPage* page = w.configPage();
  EXPECT_EQ(page->cookieButton()->text(), "导入浏览器 Cookie…");
  EXPECT_EQ(page->cookieLabel()->text(), "");
  // Reads the cookie file back from the deployment settings saved under home.
  const auto savedCookieFile = [&] {
    DeploySettings saved;
    std::string why;
    EXPECT_TRUE(loadDeploySettings(saved, home.path(), {}, why)) << why;
    return saved.cookieFile;
  };

  // Two of the site's cookies; another site's and an expired one are not counted.
  const std::string good = home.file("cookies.txt");
  // Only the two cookies of the site's domains count, the HttpOnly-prefixed line included; the
  // other domain's line and the one expiring at 1000 do not.
  writeFile(good,
            "# Netscape HTTP Cookie File\n"
            ".1688.com\tTRUE\t/\tFALSE\t4102444800\tcna\tvalue-one\n"
            "#HttpOnly_.taobao.com\tTRUE\t/\tTRUE\t4102444800\t_tb_token_\tvalue-two\n"
            "www.example.com\tFALSE\t/\tFALSE\t4102444800\tother\tvalue-three\n"
            ".1688.com\tTRUE\t/\tFALSE\t1000\tgone\tvalue-four\n");
  // The chooser is answered with this path; the shown record holds the open dialog with its
  // filter.
  DialogSeam::setNextFileName(QString::fromStdString(good));
  page->cookieButton()->click();
  EXPECT_EQ(DialogSeam::shown(), QStringList({"open|浏览器 Cookie 文件(cookies.txt cookies.sqlite "
                                              "*.txt *.sqlite);;所有文件(*)"}));
  // The label gives the count and the file name, the tooltip the full path; both the saved setting
  // and the window keep the path, and no cookie value reaches the page.
  EXPECT_EQ(page->cookieLabel()->text(), "已导入 2 条 Cookie（cookies.txt）");
  EXPECT_EQ(page->cookieLabel()->toolTip(), QString::fromStdString(good));
  EXPECT_EQ(savedCookieFile(), good);
  EXPECT_EQ(w.deploySettings().cookieFile, good);
  for (const QString& text : pageTexts(page))
    EXPECT_FALSE(text.contains("value-")) << text.toStdString();

  const std::string binary = home.file("picture.png");
  writeFile(binary, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  const std::string empty = home.file("empty.txt");
  writeFile(empty, "# Netscape HTTP Cookie File\n");
  const std::string foreign = home.file("foreign.txt");
  writeFile(foreign, "www.example.com\tFALSE\t/\tFALSE\t4102444800\tother\tvalue-five\n");
  std::filesystem::create_directories(home.file("folder"));
  // A missing file, a folder, a binary file, a file with only the header line, and one whose
  // cookies all belong to another domain must each fail.
  const std::string cases[] = {home.file("missing.txt"), home.file("folder"), binary, empty,
                               foreign};
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    DialogSeam::reset();
    DialogSeam::setNextFileName(QString::fromStdString(path));
    page->cookieButton()->click();
    // Every chooser opens in the home folder.
    EXPECT_EQ(DialogSeam::lastFileDialogFolder(), QString::fromStdString(home.path()));
    // Two records: the open dialog, then the failure message, which names the path but no cookie
    // value.
    ASSERT_EQ(DialogSeam::shown().size(), 2);
    EXPECT_TRUE(DialogSeam::shown()[1].startsWith("提示|导入浏览器 Cookie 失败："))
        << DialogSeam::shown()[1].toStdString();
    EXPECT_TRUE(DialogSeam::shown()[1].contains(QString::fromStdString(path)));
    EXPECT_FALSE(DialogSeam::shown()[1].contains("value-"));
    // A failed import leaves the earlier file saved, in use and named on the label.
    EXPECT_EQ(savedCookieFile(), good);
    EXPECT_EQ(w.deploySettings().cookieFile, good);
    EXPECT_EQ(page->cookieLabel()->text(), "已导入 2 条 Cookie（cookies.txt）");
  }

  // The chooser cancelled: nothing said, nothing changed.
  DialogSeam::reset();
  // An empty file name is a cancelled chooser: only the open dialog is recorded and nothing
  // changes.
  DialogSeam::setNextFileName(QString());
  page->cookieButton()->click();
  EXPECT_EQ(DialogSeam::shown().size(), 1);
  EXPECT_EQ(savedCookieFile(), good);

  // A later start shows the file the setting names.
  MainWindowOptions options;
  options.deploy.cookieFile = good;
  MainWindow& again = makeWindow(options);
  ASSERT_TRUE(again.loadSettings(error)) << error;
  // A window whose deployment already names a file shows just the file name, without a count.
  EXPECT_EQ(again.configPage()->cookieLabel()->text(), "Cookie 文件：cookies.txt");
}

}  // namespace
}  // namespace tessavo
