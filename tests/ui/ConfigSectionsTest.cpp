// The 配置 page's keys and price/title sections: what load shows and save writes, the key table's
// add, edit and remove with the secret never in sight, the key check against the sandbox's
// gateway, and the window signing with keys added while it runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAccessible>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTableWidget>
#include <filesystem>
#include <functional>
#include <memory>

#include "Catalogue.h"
#include "WindowTesting.h"
#include "openapi/UserCredentials.h"
#include "package/GenerationRun.h"
#include "settings/PackageRules.h"
#include "sources/OpenPlatform.h"
#include "support/Sandbox.h"
#include "support/TempDir.h"
#include "text/Codepage.h"
#include "text/FileIO.h"
#include "ui/ConfigPage.h"
#include "ui/DialogSeam.h"

namespace tessavo {
namespace {

using test::TempDir;

// Returns the file's bytes. A failed read comes back as the read error in parentheses, so a broken
// file shows up in the failing comparison's output instead of ending the test.
std::string readText(const std::string& path) {
  std::string bytes, error;
  if (!readFileBytes(path, bytes, error)) return "(" + error + ")";
  return bytes;
}

// Creates the options directory first, then writes the text converted from UTF-8 to GBK. The
// ASSERT ends only this helper on failure, as gtest does for fatal assertions in a void function,
// so the calling test carries on.
void writeOptions(const TempDir& home, const std::string& utf8Text) {
  std::filesystem::create_directories(home.file("options"));
  std::string error;
  ASSERT_TRUE(writeFileAtomic(optionsIniPath(home.path()), utf8ToGbk(utf8Text), error)) << error;
}

// Every text a person or a screen reader could get from the widgets under `root`: captions,
// field contents, tips, names, table cells in every role, and the accessibility tree's texts.
QStringList visibleTexts(QWidget* root) {
  QStringList texts;
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  // findChildren returns only descendants, so the root is added by hand to include its own title,
  // tips and names.
  widgets.prepend(root);
  for (QWidget* w : widgets) {
    texts << w->windowTitle() << w->toolTip() << w->statusTip() << w->whatsThis()
          << w->accessibleName() << w->accessibleDescription();
    if (auto* label = qobject_cast<QLabel*>(w)) texts << label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) texts << button->text();
    // Both text() and displayText() are collected. A field that holds a secret fails the scan even
    // when its echo mode masks the display.
    if (auto* edit = qobject_cast<QLineEdit*>(w)) texts << edit->text() << edit->displayText();
    if (auto* table = qobject_cast<QTableWidget*>(w)) {
      for (int r = 0; r < table->rowCount(); ++r) {
        for (int c = 0; c < table->columnCount(); ++c) {
          const QTableWidgetItem* item = table->item(r, c);
          // An empty cell has no item, so there is nothing to read in it.
          if (item == nullptr) continue;
          // Each role is read separately because a cell can carry a different text for its tooltip
          // or accessibility roles than it displays.
          for (int role :
               {Qt::DisplayRole, Qt::EditRole, Qt::ToolTipRole, Qt::StatusTipRole,
                Qt::WhatsThisRole, Qt::AccessibleTextRole, Qt::AccessibleDescriptionRole}) {
            texts << item->data(role).toString();
          }
        }
      }
    }
  }
  // Walks the accessibility tree depth first, adding the name, description, value and help of
  // every node.
  std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node,
                                                             int depth) {
    // child() can give null. The depth cap of 40 keeps a cyclic or runaway tree from recursing
    // without end.
    if (node == nullptr || depth > 40) return;
    for (QAccessible::Text t :
         {QAccessible::Name, QAccessible::Description, QAccessible::Value, QAccessible::Help}) {
      texts << node->text(t);
    }
    for (int i = 0; i < node->childCount(); ++i) walk(node->child(i), depth + 1);
  };
  // The tree is started from the root's interface, so texts exposed only through accessibility are
  // caught as well as widget properties.
  walk(QAccessible::queryAccessibleInterface(root), 0);
  return texts;
}

// Runs the event loop until `done` holds or `ms` pass.
bool waitUntil(const std::function<bool()>& done, int ms = 20000) {
  QElapsedTimer timer;
  timer.start();
  // Each pass handles events for at most 20 ms. Signals queued from other threads are delivered
  // here, which is how a worker's result reaches the page.
  while (!done() && timer.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  // done() is checked again after the deadline, so a condition that became true during the last
  // slice still counts as success.
  return done();
}

// Before each test the dialog seam is reset and set headless. Dialogs then do not block, and
// message boxes are recorded in shown() as "caption|text" strings. TearDown resets the seam again
// so a filler or answer cannot leak into the next test.
class ConfigSectionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DialogSeam::reset();
    DialogSeam::setHeadless(true);
  }
  void TearDown() override { DialogSeam::reset(); }

  // The next key dialog is filled in with these values and accepted. What the dialog offered
  // before it was filled in is kept for the test.
  void answerKeyDialog(const QString& key, const QString& secret) {
    // The filler runs on the page's key dialog before it is answered. seenDialog is cleared first,
    // so values from an earlier dialog cannot be mistaken for this one's.
    DialogSeam::setDialogFiller([this, key, secret](QDialog* dialog) {
      seenDialog = {};
      for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
        if (edit->accessibleName() == "App Key") {
          // The key's text is recorded before anything is typed, so the test sees what the dialog
          // offered.
          seenDialog.key = edit->text();
          seenDialog.keyReadOnly = edit->isReadOnly();
          // A read-only key field, as in edit mode, is left untouched. The key passed in, such as
          // "ignored", then never reaches it.
          if (!edit->isReadOnly()) edit->setText(key);
        } else if (edit->accessibleName() == "App Secret") {
          seenDialog.secret = edit->text();
          // The echo mode is recorded so the test can require the secret field to be a password
          // field in both add and edit.
          seenDialog.secretMasked = edit->echoMode() == QLineEdit::Password;
          edit->setText(secret);
        }
      }
      seenDialog.title = dialog->windowTitle();
    });
    // Accepts the dialog after it is filled in.
    DialogSeam::setNextAnswer(true);
  }
  // Reads the keys from the credentials file on disk rather than from the table, so tests check
  // what was actually persisted. A failed load is an EXPECT, leaving the vector empty and the test
  // running.
  std::vector<ApiCredential> storedKeys() {
    std::vector<ApiCredential> pairs;
    std::string error;
    EXPECT_TRUE(loadUserCredentials(home.path(), pairs, error)) << error;
    return pairs;
  }
  static QStringList tableColumn(QTableWidget* table, int column) {
    QStringList out;
    for (int r = 0; r < table->rowCount(); ++r) {
      // A missing item reads as "(none)", so a hole in the table shows in the compared list
      // instead of dereferencing null.
      out << (table->item(r, column) ? table->item(r, column)->text() : QString("(none)"));
    }
    return out;
  }
  static void selectKey(ConfigPage& page, const QString& key) {
    // The selection is cleared first, so only the row whose column-0 text matches ends up
    // selected. An unknown key leaves nothing selected.
    page.keysTable()->clearSelection();
    for (int r = 0; r < page.keysTable()->rowCount(); ++r) {
      // Every row is assumed to have an item in column 0.
      if (page.keysTable()->item(r, 0)->text() == key) page.keysTable()->selectRow(r);
    }
  }

  // What the last key dialog offered before the filler changed it: title, key, secret, whether the
  // key was read-only and whether the secret was masked.
  struct SeenDialog {
    QString title, key, secret;
    bool keyReadOnly = false;
    bool secretMasked = false;
  } seenDialog;
  // A fresh home directory per test. Settings stays shared by the pages built in a single test.
  TempDir home;
  Settings settings;
};

// ---------------------------------------------------------------------------------------------
// 价格与标题

TEST_F(ConfigSectionsTest, RulesLoadTable) {
  // One load per case. A null file means no options.ini at all, and the expected box texts are
  // what load puts in the fields.
  struct Case {
    const char* name;
    const char* file;  // nullptr: no options.ini
    bool loads;
    // An empty part matches any error text, including an empty one, because std::string::find of
    // an empty string returns 0.
    const char* errorNames;  // a part of the load error
    const char *factor, *addend, *prefix, *suffix;
    QStringList finds, replaces;
    bool cut;
  } cases[] = {
      {"no file", nullptr, true, "", "1", "0", "", "", {}, {}, false},
      {"every rule",
       "[RULES]\r\npriceFactor=1.2\r\npriceAdd=-3\r\ntitlePrefix=\" 【新】\"\r\n"
       "titleSuffix=\"包邮 \"\r\ntitleCut=真\r\ntitleReplaceCount=2\r\ntitleFind1=\"旧\"\r\n"
       "titleReplace1=\"新\"\r\ntitleFind2=\"|\"\r\ntitleReplace2=\"\"\r\n",
       true,
       "",
       "1.2",
       "-3",
       " 【新】",
       "包邮 ",
       {"旧", "|"},
       {"新", ""},
       true},
      {"a factor that does not read leaves the others on",
       "[RULES]\r\npriceFactor=abc\r\npriceAdd=2\r\ntitlePrefix=\"P\"\r\n",
       false,
       "priceFactor",
       "1",
       "2",
       "P",
       "",
       {},
       {},
       false},
  };
  // Each case gets its own directory and Settings, so no file or state carries over between cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    if (c.file) writeOptions(fresh, c.file);
    Settings s;
    ConfigPage page(s, fresh.path());
    std::string error;
    // The last case expects load to return false but still fill the fields: the bad factor falls
    // back to "1" while addend 2 and prefix "P" are shown.
    EXPECT_EQ(page.load(error), c.loads) << error;
    EXPECT_NE(error.find(c.errorNames), std::string::npos) << error;
    EXPECT_EQ(page.priceFactorEdit()->text(), QString::fromUtf8(c.factor));
    EXPECT_EQ(page.priceAddendEdit()->text(), QString::fromUtf8(c.addend));
    EXPECT_EQ(page.titlePrefixEdit()->text(), QString::fromUtf8(c.prefix));
    EXPECT_EQ(page.titleSuffixEdit()->text(), QString::fromUtf8(c.suffix));
    // Column 0 of the replacements table holds the texts to find and column 1 their replacements,
    // in file order.
    EXPECT_EQ(tableColumn(page.replacementsTable(), 0), c.finds);
    EXPECT_EQ(tableColumn(page.replacementsTable(), 1), c.replaces);
    // Given only a factor, the defaults show as factor "1", addend "0", empty prefix and suffix,
    // and the cut box off.
    EXPECT_EQ(page.titleCutBox()->isChecked(), c.cut);
  }
}

// Each case saves through the page over an options.ini that already has another section, then
// checks either the one message or the file read back.
TEST_F(ConfigSectionsTest, RulesSaveTable) {
  const std::string before = "[DL_PIC]\r\nfall=2\r\n";
  struct Case {
    const char* name;
    const char *factor, *addend, *prefix, *suffix;
    std::vector<std::pair<const char*, const char*>> replacements;
    bool cut;
    // Null means a refusal whose wording is checked only for the field name.
    const char* message;  // the one message box
    bool saved;           // options.ini changed
    // A value-initialised PackageRules is what "rules off" reads back as.
    PackageRules expect;  // read back when saved
  } cases[] = {
      {"every rule",
       " 1.5 ",
       "-2",
       "A ",
       " B",
       {{"旧", "新"}, {"\"", "'"}},
       true,
       "提示|已经保存！",
       true,
       {1.5, -2, "A ", " B", {{"旧", "新"}, {"\"", "'"}}, true}},
      {"empty number boxes are the rules off",
       "",
       "",
       "",
       "",
       {},
       false,
       "提示|已经保存！",
       true,
       {}},
      {"a factor that is no number", "abc", "0", "", "", {}, false, nullptr, false, {}},
      {"a factor of 0", "0", "0", "", "", {}, false, nullptr, false, {}},
      {"an addend with a comma", "1", "1,5", "", "", {}, false, nullptr, false, {}},
      {"a replacement with nothing to find",
       "1",
       "0",
       "",
       "",
       {{"a", "b"}, {"", "c"}},
       false,
       "提示|“标题替换”第 2 行的“查找”为空",
       false,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    writeOptions(fresh, before);
    const std::string fileBefore = readText(optionsIniPath(fresh.path()));
    // The seam is reset per case, so shown() holds only the boxes from this case's save.
    DialogSeam::reset();
    Settings s;
    ConfigPage page(s, fresh.path());
    std::string error;
    ASSERT_TRUE(page.load(error)) << error;
    page.priceFactorEdit()->setText(QString::fromUtf8(c.factor));
    page.priceAddendEdit()->setText(QString::fromUtf8(c.addend));
    page.titlePrefixEdit()->setText(QString::fromUtf8(c.prefix));
    page.titleSuffixEdit()->setText(QString::fromUtf8(c.suffix));
    // Each added row is filled through its items. The add button appends at the bottom, so the
    // newest row is rowCount() - 1.
    for (const auto& [find, replace] : c.replacements) {
      page.addReplacementButton()->click();
      const int row = page.replacementsTable()->rowCount() - 1;
      page.replacementsTable()->item(row, 0)->setText(QString::fromUtf8(find));
      page.replacementsTable()->item(row, 1)->setText(QString::fromUtf8(replace));
    }
    page.titleCutBox()->setChecked(c.cut);
    page.saveButton()->click();
    // Whether the save succeeds or is refused, exactly one message box must appear.
    ASSERT_EQ(DialogSeam::shown().size(), 1) << DialogSeam::shown().join("\n").toStdString();
    const std::string shown = DialogSeam::shown().first().toStdString();
    if (c.message) {
      EXPECT_EQ(shown, c.message);
    } else {
      // The message names the field in the page's words.
      const char* field =
          std::string(c.name).find("addend") != std::string::npos ? "“价格加数”" : "“价格倍数”";
      EXPECT_NE(shown.find(field), std::string::npos) << shown;
    }
    // A refused save must leave options.ini byte for byte as it was.
    if (!c.saved) {
      EXPECT_EQ(readText(optionsIniPath(fresh.path())), fileBefore);
      continue;
    }
    // Read back with loadPackageRules rather than through a page. The first case checks that " 1.5
    // " is stored as 1.5, that the spaces in "A " and " B" survive, and that a quote character
    // survives as a find text.
    PackageRules back;
    ASSERT_TRUE(loadPackageRules(fresh.path(), back, error)) << error;
    EXPECT_EQ(back.priceFactor, c.expect.priceFactor);
    EXPECT_EQ(back.priceAddend, c.expect.priceAddend);
    EXPECT_EQ(back.titlePrefix, c.expect.titlePrefix);
    EXPECT_EQ(back.titleSuffix, c.expect.titleSuffix);
    EXPECT_EQ(back.titleReplacements, c.expect.titleReplacements);
    EXPECT_EQ(back.titleCut, c.expect.titleCut);
  }
}

// A page saved with its defaults writes no [RULES] section. Once rules were written, clearing them
// must store them as off, not just drop them.
TEST_F(ConfigSectionsTest, RulesOffStayOutOfTheFileUntilTheyWereOn) {
  writeOptions(home, "[DL_PIC]\r\nfall=2\r\n");
  {
    ConfigPage page(settings, home.path());
    std::string error;
    ASSERT_TRUE(page.load(error)) << error;
    page.saveButton()->click();
    // The search is on the raw GBK bytes. That works because "[RULES]" is plain ASCII and reads
    // the same in both encodings.
    EXPECT_EQ(readText(optionsIniPath(home.path())).find("[RULES]"), std::string::npos);
    page.titlePrefixEdit()->setText("X");
    page.saveButton()->click();
  }
  // Turned off again later, the rules are written off: the old prefix must not come back.
  ConfigPage page(settings, home.path());
  // The first page was destroyed with its scope, so this is a second page loading what the first
  // one saved.
  std::string error;
  ASSERT_TRUE(page.load(error)) << error;
  ASSERT_EQ(page.titlePrefixEdit()->text(), "X");
  // With the prefix cleared, saving must write the rules off. If it did not, the stored "X" would
  // be loaded again.
  page.titlePrefixEdit()->clear();
  page.saveButton()->click();
  PackageRules back;
  ASSERT_TRUE(loadPackageRules(home.path(), back, error)) << error;
  EXPECT_FALSE(back.titleOn());
  EXPECT_FALSE(back.pricesOn());
}

// ---------------------------------------------------------------------------------------------
// 宝贝数据来源

TEST_F(ConfigSectionsTest, OfferSourceRadiosLoadAndSave) {
  // The counter is shared by both pages, so the expected counts of 1 and then 2 are cumulative.
  writeOptions(home, "[DL_PIC]\r\nfall=2\r\n");
  int changes = 0;
  {
    // A fresh install without keys: pages. Saving what it showed leaves the choice unwritten, so
    // keys stored later still bring the Open API.
    ConfigPage page(settings, home.path());
    // Counts offerSourceChanged. A save that changes nothing must not emit it.
    QObject::connect(&page, &ConfigPage::offerSourceChanged, [&changes] { ++changes; });
    std::string error;
    ASSERT_TRUE(page.load(error)) << error;
    EXPECT_EQ(page.pageSourceRadio()->text(), "宝贝页面（无需密钥）");
    EXPECT_EQ(page.apiSourceRadio()->text(), "开放平台接口");
    EXPECT_TRUE(page.pageSourceRadio()->isChecked());
    EXPECT_FALSE(page.apiSourceRadio()->isChecked());
    EXPECT_TRUE(visibleTexts(&page).contains("宝贝数据来源"));
    page.saveButton()->click();
    EXPECT_TRUE(DialogSeam::shown().contains("提示|已经保存！"));
    // Saving the shown default leaves [SOURCE] out of the file, so a later load can still choose
    // by stored keys.
    EXPECT_EQ(readText(optionsIniPath(home.path())).find("[SOURCE]"), std::string::npos);
    EXPECT_EQ(changes, 0);

    // Chosen, it is written and said; unsaved, the choice changes nothing.
    page.apiSourceRadio()->click();
    // Read from disk after the click but before the save: the stored choice is still the page
    // source.
    EXPECT_EQ(offerSourceSetting(home.path(), {}), OfferSourceKind::kPage);
    page.saveButton()->click();
    EXPECT_EQ(storedOfferSource(home.path()), "api");
    EXPECT_EQ(changes, 1);
    // After the save, the page itself reports the API source.
    EXPECT_EQ(page.offerSource(), OfferSourceKind::kApi);
  }
  {
    // A new page loads the stored "api" and must show that radio checked.
    ConfigPage page(settings, home.path());
    QObject::connect(&page, &ConfigPage::offerSourceChanged, [&changes] { ++changes; });
    std::string error;
    ASSERT_TRUE(page.load(error)) << error;
    EXPECT_TRUE(page.apiSourceRadio()->isChecked());
    page.pageSourceRadio()->click();
    page.saveButton()->click();
    EXPECT_EQ(storedOfferSource(home.path()), "page");
    // The second emit comes from this page's save of "page", added to the first page's one.
    EXPECT_EQ(changes, 2);
    // The rest of the file is as it was.
    EXPECT_EQ(gbkToUtf8(readText(optionsIniPath(home.path()))).find("[DL_PIC]\r\nfall=2\r\n"),
              0u);
  }
}

TEST_F(ConfigSectionsTest, OfferSourceFollowsStoredKeysUntilChosen) {
  std::string error;
  // Keys are stored but no source is chosen, so load must pick the Open API radio.
  ASSERT_TRUE(saveUserCredentials(home.path(), {{"1234567", "abcdefghij"}}, error)) << error;
  ConfigPage page(settings, home.path());
  ASSERT_TRUE(page.load(error)) << error;
  EXPECT_TRUE(page.apiSourceRadio()->isChecked());
  // The maker's deployment keeps the Open API too.
  TempDir other;
  // A page in an empty directory, with no keys or options, given a maker's service base before
  // load.
  ConfigPage maker(settings, other.path());
  DeploySettings deploy;
  deploy.makerServiceBase = "http://service.tessavo.example";
  maker.setDeploy(deploy);
  ASSERT_TRUE(maker.load(error)) << error;
  EXPECT_TRUE(maker.apiSourceRadio()->isChecked());
}

// Four rows a–d, each with its upper-case replacement, are moved and removed. The order and the
// current row are checked after each press.
TEST_F(ConfigSectionsTest, ReplacementListKeepsItsOrderThroughMovesAndRemoval) {
  writeOptions(home, "[DL_PIC]\r\nfall=2\r\n");
  ConfigPage page(settings, home.path());
  std::string error;
  ASSERT_TRUE(page.load(error)) << error;
  QTableWidget* table = page.replacementsTable();
  // The upper-case replacement lets the test check later that each find kept its own replacement.
  for (const char* find : {"a", "b", "c", "d"}) {
    page.addReplacementButton()->click();
    table->item(table->rowCount() - 1, 0)->setText(find);
    table->item(table->rowCount() - 1, 1)->setText(QString(find).toUpper());
  }
  // Trace from a b c d. Selecting row 0 and pressing down gives b a c d with row 1 current. Later,
  // with b c d a and row 1 selected, remove gives b d a with row 1 current. Removing the last row,
  // 2, gives b d with row 1 current, the new last row.
  struct Step {
    int select;  // the current row before the press
    QPushButton* button;
    QStringList finds;
    int current;  // the current row after it
  } steps[] = {
      {0, page.moveDownButton(), {"b", "a", "c", "d"}, 1},
      {1, page.moveDownButton(), {"b", "c", "a", "d"}, 2},
      {0, page.moveUpButton(), {"b", "c", "a", "d"}, 0},    // the top row stays
      {3, page.moveDownButton(), {"b", "c", "a", "d"}, 3},  // the bottom row stays
      {3, page.moveUpButton(), {"b", "c", "d", "a"}, 2},
      {1, page.removeReplacementButton(), {"b", "d", "a"}, 1},
      {2, page.removeReplacementButton(), {"b", "d"}, 1},
  };
  for (const Step& s : steps) {
    // The move and remove buttons act on the current row, which setCurrentCell sets.
    table->setCurrentCell(s.select, 0);
    s.button->click();
    EXPECT_EQ(tableColumn(table, 0), s.finds) << s.button->text().toStdString();
    EXPECT_EQ(table->currentRow(), s.current) << s.button->text().toStdString();
  }
  // Each find keeps its own replacement through the moves.
  EXPECT_EQ(tableColumn(table, 1), QStringList({"B", "D"}));
  page.saveButton()->click();
  PackageRules back;
  ASSERT_TRUE(loadPackageRules(home.path(), back, error)) << error;
  // The saved list must keep the table's final order.
  const std::vector<std::pair<std::string, std::string>> expected = {{"b", "B"}, {"d", "D"}};
  EXPECT_EQ(back.titleReplacements, expected);
}

// ---------------------------------------------------------------------------------------------
// 开放平台密钥

TEST_F(ConfigSectionsTest, KeysAddEditRemoveAndTheSecretIsNeverShown) {
  ConfigPage page(settings, home.path());
  page.show();
  std::string error;
  ASSERT_TRUE(page.load(error)) << error;
  int changes = 0;
  // credentialsChanged must fire once per stored change: each add, the edit and the removal, but
  // not the cancel or the refusal.
  QObject::connect(&page, &ConfigPage::credentialsChanged, [&] { ++changes; });
  const QString secretA = "SeCrEt-a-0123", secretB = "SeCrEt-b-4567", secretC = "SeCrEt-c-89ab";
  // With no row selected, the edit, remove and check buttons are disabled.
  EXPECT_FALSE(page.editKeyButton()->isEnabled());
  EXPECT_FALSE(page.removeKeyButton()->isEnabled());
  EXPECT_FALSE(page.checkKeyButton()->isEnabled());

  answerKeyDialog("1111111", secretA);
  page.addKeyButton()->click();
  EXPECT_EQ(seenDialog.title, "添加密钥");
  EXPECT_FALSE(seenDialog.keyReadOnly);
  EXPECT_TRUE(seenDialog.secretMasked);
  // Pasted with a line end: stored without it.
  answerKeyDialog(" 2222222", secretB + "\n");
  page.addKeyButton()->click();
  EXPECT_EQ(tableColumn(page.keysTable(), 0), QStringList({"1111111", "2222222"}));
  // The secret column shows the same eight asterisks for every key, whatever the secret's length.
  EXPECT_EQ(tableColumn(page.keysTable(), 1), QStringList({"********", "********"}));
  EXPECT_EQ(changes, 2);
  // The credentials file must be readable and writable only by its owner, mode 0600.
  struct stat st {};
  ASSERT_EQ(::stat(userCredentialsPath(home.path()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Editing offers the key fixed and an empty password field, never the stored secret.
  selectKey(page, "1111111");
  ASSERT_TRUE(page.editKeyButton()->isEnabled());
  // The key "ignored" is never typed because the edit dialog's key field is read-only. Only the
  // new secret is applied.
  answerKeyDialog("ignored", secretC);
  page.editKeyButton()->click();
  EXPECT_EQ(seenDialog.title, "修改密钥");
  EXPECT_EQ(seenDialog.key, "1111111");
  EXPECT_TRUE(seenDialog.keyReadOnly);
  // The password field starts empty, so the stored secret is never loaded into the dialog.
  EXPECT_TRUE(seenDialog.secret.isEmpty());
  EXPECT_TRUE(seenDialog.secretMasked);
  std::vector<ApiCredential> pairs = storedKeys();
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].appKey, "1111111");
  // The edit replaces the secret in place: 1111111 stays first and the other pair is untouched.
  EXPECT_EQ(pairs[0].appSecret, secretC.toStdString());  // in place, first still
  EXPECT_EQ(pairs[1].appSecret, secretB.toStdString());
  EXPECT_EQ(changes, 3);

  // A cancelled dialog and a refused removal change nothing.
  DialogSeam::setDialogFiller(nullptr);
  DialogSeam::setNextAnswer(false);
  page.addKeyButton()->click();
  selectKey(page, "2222222");
  // A false answer refuses the removal's confirmation box.
  DialogSeam::setNextAnswer(false);
  page.removeKeyButton()->click();
  EXPECT_EQ(storedKeys().size(), 2u);
  EXPECT_EQ(changes, 3);

  // Every text the page exposes, including table roles and the accessibility tree, is searched for
  // each secret used so far.
  for (const QString& text : visibleTexts(&page)) {
    for (const QString& secret : {secretA, secretB, secretC}) {
      EXPECT_FALSE(text.contains(secret)) << text.toStdString();
    }
  }

  selectKey(page, "2222222");
  DialogSeam::setNextAnswer(true);
  page.removeKeyButton()->click();
  // The confirmation names the key being removed.
  EXPECT_TRUE(DialogSeam::shown().contains("提示|确定删除密钥 2222222 吗？"));
  EXPECT_EQ(tableColumn(page.keysTable(), 0), QStringList({"1111111"}));
  ASSERT_EQ(storedKeys().size(), 1u);
  EXPECT_EQ(changes, 4);
}

// Each case goes through the add dialog and must be refused with a message that does not repeat
// the secret. The key table must stay empty.
TEST_F(ConfigSectionsTest, KeysThatCannotBeStoredAreRefusedWithoutTheSecret) {
  ConfigPage page(settings, home.path());
  std::string error;
  ASSERT_TRUE(page.load(error)) << error;
  struct Case {
    const char* name;
    QString key, secret;
  } cases[] = {
      {"space inside the secret", "3333333", "two words-secret"},
      {"space inside the key", "33 33", "Secret-ok-1"},
      {"secret too long", "3333333", QString(129, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogSeam::reset();
    answerKeyDialog(c.key, c.secret);
    page.addKeyButton()->click();
    // The seam records the dialog itself as well as message boxes, so a refusal leaves two
    // entries.
    ASSERT_EQ(DialogSeam::shown().size(), 2);  // the dialog, then the message
    const QString message = DialogSeam::shown().at(1);
    EXPECT_TRUE(message.startsWith("提示|密钥保存失败：")) << message.toStdString();
    // The refusal must not echo the secret it refused, whatever the reason.
    EXPECT_FALSE(message.contains(c.secret)) << message.toStdString();
    EXPECT_EQ(page.keysTable()->rowCount(), 0);
  }
  // None of the refused pairs reached the file.
  EXPECT_TRUE(storedKeys().empty());

  // A damaged key file is said in the section and never overwritten by an add.
  const std::string damaged = "<credentials><key appkey=\"1\"";
  std::filesystem::create_directories(home.file("options"));
  // Written with mode 0600, like a file the page would have written itself.
  ASSERT_TRUE(writeFileAtomic(userCredentialsPath(home.path()), damaged, error, 0600)) << error;
  // reloadKeys reports the failure, and the section's result label says the key file cannot be
  // read.
  EXPECT_FALSE(page.reloadKeys(error));
  EXPECT_TRUE(page.keyCheckLabel()->text().startsWith("密钥文件无法读取："))
      << page.keyCheckLabel()->text().toStdString();
  DialogSeam::reset();
  answerKeyDialog("4444444", "Secret-ok-2");
  page.addKeyButton()->click();
  // Adding over a damaged file is refused instead of replacing its contents.
  EXPECT_TRUE(DialogSeam::shown().last().startsWith("提示|密钥保存失败："));
  // The damaged bytes are still exactly as written.
  EXPECT_EQ(readText(userCredentialsPath(home.path())), damaged);
}

// The check button against the sandbox's gateway: a good pair, a wrong secret, an unknown key.
TEST_F(ConfigSectionsTest, CheckButtonAsksTheGatewayOffTheGuiThread) {
  // The sandbox runs with seed 7 and 150 ms of latency. The catalogue is generated from the same
  // seed 7, which the test uses to know keys and offers the gateway accepts.
  test::Sandbox sandbox({"--seed", "7", "--latency-ms", "150"});
  ASSERT_TRUE(sandbox.ok()) << sandbox.error();
  const sandbox::Catalogue catalogue = sandbox::Catalogue::generate(7);
  ASSERT_GE(catalogue.credentials.size(), 2u);
  const sandbox::Credential& good = catalogue.credentials[0];
  const sandbox::Credential& other = catalogue.credentials[1];
  // The first credential must not be used up, or the gateway's acceptance could not be expected.
  ASSERT_FALSE(good.usedUp);
  std::string offer;
  // Keeps the first offer the API knows. Later matches are skipped once offer is set.
  for (const sandbox::Offer& o : catalogue.offers) {
    if (o.apiKnown && offer.empty()) offer = o.id;
  }
  std::string error;
  // Three pairs: a good one, a known key with a secret made wrong by a prefix, and a key that
  // cannot exist because of a prepended "9".
  ASSERT_TRUE(updateUserCredentials(
      home.path(),
      [&](std::vector<ApiCredential>& pairs, std::string&) {
        pairs = {{good.appKey, good.appSecret},
                 {other.appKey, "wrong" + other.appSecret},
                 {"9" + good.appKey, "abcdefghij"}};
        return true;
      },
      error))
      << error;

  ConfigPage page(settings, home.path());
  page.show();
  ASSERT_TRUE(page.load(error)) << error;
  DeploySettings deploy;
  deploy.proxy = sandbox.proxy();
  deploy.timeoutSeconds = 20;

  // Without an offer to ask for, the check says how to set one and asks nothing.
  page.setDeploy(deploy);
  // Checking without checkOfferId must not start a request; the check only shows a message naming
  // that setting.
  selectKey(page, QString::fromStdString(good.appKey));
  page.checkKeyButton()->click();
  EXPECT_FALSE(page.checkingKey());
  ASSERT_EQ(DialogSeam::shown().size(), 1);
  EXPECT_TRUE(DialogSeam::shown().first().contains("checkOfferId"));

  // With an offer to ask for, the same deploy is given to the page again.
  deploy.checkOfferId = offer;
  page.setDeploy(deploy);
  struct Case {
    std::string key;
    const char* result;  // the start of the result
    const char* gatewaySaid;
  } cases[] = {
      {good.appKey, "网关接受了密钥 ", ""},
      {other.appKey, "网关拒绝了密钥 ", "签名验证失败"},
      {"9" + good.appKey, "网关拒绝了密钥 ", "应用不存在"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    DialogSeam::reset();
    selectKey(page, QString::fromStdString(c.key));
    // The click returns while the request is still out. checkingKey is already true, showing the
    // work runs off the GUI thread.
    page.checkKeyButton()->click();
    // Working: the button says so and takes no second press; the window keeps turning.
    EXPECT_TRUE(page.checkingKey());
    EXPECT_EQ(page.checkKeyButton()->text(), "正在检查…");
    EXPECT_FALSE(page.checkKeyButton()->isEnabled());
    // Events are pumped until the check ends, so the result can be delivered back to the page.
    ASSERT_TRUE(waitUntil([&] { return !page.checkingKey(); }));
    EXPECT_EQ(page.checkKeyButton()->text(), "检查密钥");
    EXPECT_TRUE(page.checkKeyButton()->isEnabled());
    const QString said = page.keyCheckLabel()->text();
    EXPECT_TRUE(said.startsWith(QString::fromUtf8(c.result) + QString::fromStdString(c.key)))
        << said.toStdString();
    EXPECT_TRUE(said.contains(QString::fromUtf8(c.gatewaySaid))) << said.toStdString();
    // The result label's accessible name follows its text, so a screen reader hears the same
    // result.
    EXPECT_EQ(page.keyCheckLabel()->accessibleName(), said);
    ASSERT_EQ(DialogSeam::shown().size(), 1);
    // The same result is also shown as the one message box of this check.
    EXPECT_EQ(DialogSeam::shown().first(), "提示|" + said);
  }
  // Neither real secret may appear anywhere, including in the gateway's answers shown on the page.
  for (const QString& text : visibleTexts(&page)) {
    EXPECT_FALSE(text.contains(QString::fromStdString(good.appSecret))) << text.toStdString();
    EXPECT_FALSE(text.contains(QString::fromStdString(other.appSecret))) << text.toStdString();
  }
}

TEST_F(ConfigSectionsTest, ClosingThePageDuringACheckEndsItWithoutWaitingForTheGateway) {
  // With 8000 ms of gateway latency, a page that waited for the answer would take far longer than
  // the 4000 ms allowed below.
  test::Sandbox sandbox({"--seed", "7", "--latency-ms", "8000"});
  ASSERT_TRUE(sandbox.ok()) << sandbox.error();
  std::string error;
  ASSERT_TRUE(updateUserCredentials(
      home.path(),
      [](std::vector<ApiCredential>& pairs, std::string&) {
        pairs = {{"1234567", "abcdefghij"}};
        return true;
      },
      error));
  auto page = std::make_unique<ConfigPage>(settings, home.path());
  ASSERT_TRUE(page->load(error)) << error;
  DeploySettings deploy;
  deploy.proxy = sandbox.proxy();
  // Any offer id will do: the check only has to be in flight when the page goes away.
  deploy.checkOfferId = "1";
  page->setDeploy(deploy);
  selectKey(*page, "1234567");
  page->checkKeyButton()->click();
  ASSERT_TRUE(page->checkingKey());
  QElapsedTimer timer;
  timer.start();
  // Destroying the page is what must end the check, and it must return well before the latency
  // runs out.
  page.reset();
  EXPECT_LT(timer.elapsed(), 4000);
  // A late answer queued for the destroyed page must not be delivered to it.
  QCoreApplication::processEvents();  // the dropped answer must not reach the gone page
}

// ---------------------------------------------------------------------------------------------
// The window: keys added while it runs are used at the next "生成数据包"

class KeysWindowTest : public test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // Emptied before each window is made, as at a first start with no keys to sign with.
    pool = CredentialPool{};  // a first start: nothing to sign with
  }
  void startSandbox() {
    // The first run's sandbox, with seed 7 so it agrees with the catalogue generated below.
    sandbox = std::make_unique<test::Sandbox>(std::vector<std::string>{"--seed", "7"});
    ASSERT_TRUE(sandbox->ok()) << sandbox->error();
    deploy.proxy = sandbox->proxy();
    deploy.timeoutSeconds = 20;
    // The keys sign offer.get themselves; today's interfaces would want an authorization too.
    std::string error;
    // Stored so the runs sign offer.get with the keys alone.
    ASSERT_TRUE(writeOpenApiSetting(home.path(), OpenApi::kOfferGet, error)) << error;
  }
  MainWindow& makeKeysWindow(int offers) {
    MainWindowOptions options;
    options.deploy = deploy;
    MainWindow& w = makeWindow(options);
    // Queues the given number of catalogue offers as the run's input.
    queueCatalogueOffers(w, catalogue, offers);
    return w;
  }
  // Adds a key through the config page's own dialog. The filler is cleared after the click, so
  // later dialogs in the test are not filled in.
  void addKeyThroughThePage(MainWindow& w, const sandbox::Credential& c) {
    DialogSeam::setDialogFiller([c](QDialog* dialog) {
      for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
        if (edit->accessibleName() == "App Key") edit->setText(QString::fromStdString(c.appKey));
        if (edit->accessibleName() == "App Secret") {
          edit->setText(QString::fromStdString(c.appSecret));
        }
      }
    });
    DialogSeam::setNextAnswer(true);
    w.configPage()->addKeyButton()->click();
    DialogSeam::setDialogFiller(nullptr);
  }

  sandbox::Catalogue catalogue = sandbox::Catalogue::generate(7);
  std::unique_ptr<test::Sandbox> sandbox;
  DeploySettings deploy;
};

TEST_F(KeysWindowTest, GenerateWorksAfterAKeyIsAddedWithoutARestart) {
  startSandbox();
  // A user of the Open API: without keys a fresh install would copy from pages.
  std::string error;
  // The API source is stored first, so a window without keys must ask for them instead of falling
  // back to pages.
  ASSERT_TRUE(saveOfferSource(home.path(), OfferSourceKind::kApi, error)) << error;
  MainWindow& w = makeKeysWindow(3);
  w.askForKeys();
  // Asking for keys switches the page stack to index 2 and shows the config page's key hint.
  EXPECT_EQ(w.pages()->currentIndex(), 2);
  EXPECT_EQ(w.hintLabel()->text(), "请先填写开放平台密钥");
  EXPECT_FALSE(w.configPage()->keysHint()->isHidden());

  // Nothing to sign with: the core's refusal, and nothing starts.
  w.startRun();
  // The refusal comes as a message box within 5 seconds, and no run starts.
  ASSERT_TRUE(waitFor([] { return !DialogSeam::shown().isEmpty(); }, 5000));
  EXPECT_EQ(DialogSeam::shown().last(), "提示|预定信息 加载失败，请重新启动--");
  EXPECT_FALSE(w.run().running());

  addKeyThroughThePage(w, catalogue.credentials[0]);
  // The key added on the page is in the window's pool at once, without a restart, and the hint
  // hides.
  EXPECT_EQ(w.credentialPool().size(), 1u);
  EXPECT_TRUE(w.configPage()->keysHint()->isHidden());
  w.startRun();
  ASSERT_TRUE(w.run().running());
  ASSERT_TRUE(waitFor([&] { return !w.run().running(); }, 60000));
  // Joined before the results are read, so the run's thread has ended.
  w.run().join();
  // All 3 queued offers succeed, signed with the key added while the window was running.
  EXPECT_EQ(w.run().lastSummary().success, 3);
  EXPECT_TRUE(std::filesystem::exists(home.file("out/package.csv")));

  // Removing the last key brings the hint back.
  w.configPage()->keysTable()->selectRow(0);
  // Accepts the removal's confirmation box.
  DialogSeam::setNextAnswer(true);
  w.configPage()->removeKeyButton()->click();
  // Removing the only key empties the pool and brings the hint back.
  EXPECT_TRUE(w.credentialPool().empty());
  EXPECT_FALSE(w.configPage()->keysHint()->isHidden());
}

TEST_F(KeysWindowTest, PagesNeedNoKeys) {
  // A fresh install without keys copies from the offer pages: no hint, no refusal.
  startSandbox();
  // Set to 0 for this run, which copies from the offer pages.
  deploy.pageInterval = 0;
  MainWindow& w = makeKeysWindow(3);
  EXPECT_TRUE(w.configPage()->keysHint()->isHidden());
  w.startRun();
  ASSERT_TRUE(w.run().running());
  ASSERT_TRUE(waitFor([&] { return !w.run().running(); }, 60000));
  w.run().join();
  EXPECT_EQ(w.run().lastSummary().success, 3);
  // No message box at all, since the page source needs no keys.
  EXPECT_TRUE(DialogSeam::shown().isEmpty()) << DialogSeam::shown().join("\n").toStdString();
  EXPECT_TRUE(std::filesystem::exists(home.file("out/package.csv")));
}

TEST_F(KeysWindowTest, AChangeDuringARunWaitsForTheNextStart) {
  startSandbox();
  // A slow gateway keeps the run going while the key is changed.
  sandbox.reset();
  sandbox = std::make_unique<test::Sandbox>(
      std::vector<std::string>{"--seed", "7", "--latency-ms", "300"});
  ASSERT_TRUE(sandbox->ok()) << sandbox->error();
  deploy.proxy = sandbox->proxy();
  std::string error;
  ASSERT_TRUE(updateUserCredentials(
      home.path(),
      [&](std::vector<ApiCredential>& pairs, std::string&) {
        pairs = {{catalogue.credentials[0].appKey, catalogue.credentials[0].appSecret}};
        return true;
      },
      error));
  // The pool is built from the stored key the way the window is given it at startup.
  pool = loadStartupCredentialPool(deploy, home.path());
  ASSERT_EQ(pool.size(), 1u);
  MainWindow& w = makeKeysWindow(4);
  w.startRun();
  ASSERT_TRUE(w.run().running());
  addKeyThroughThePage(w, catalogue.credentials[1]);
  // The key reaches the file, but the running workers' pool keeps its single key until the next
  // start.
  EXPECT_EQ(w.credentialPool().size(), 1u);  // the workers' pool is left alone
  w.stopRun();
  ASSERT_TRUE(waitFor([&] { return !w.run().running(); }, 20000));
  // Accepts the prompt to replace a package, in case the stopped run left one.
  DialogSeam::setNextAnswer(true);  // replace the package if the stop left one
  w.startRun();
  // The new start reloads the pool and now holds both keys.
  EXPECT_EQ(w.credentialPool().size(), 2u);
  w.stopRun();
  // Joined so the second run's thread has ended before the test tears down.
  w.run().join();
}

TEST_F(KeysWindowTest, TheMakersServiceKeepsItsOwnPool) {
  // The window starts with one key in its pool and a maker's service base.
  pool.add({"1234567", "abcdefghij"});
  MainWindowOptions options;
  options.deploy.makerServiceBase = "file:///nowhere";
  MainWindow& w = makeWindow(options);
  addKeyThroughThePage(w, {"7654321", "zyxwvutsrq"});
  // The page shows the added key, but the window's pool still holds only the key it started with.
  ASSERT_EQ(w.configPage()->keysTable()->rowCount(), 1);
  ASSERT_EQ(w.credentialPool().size(), 1u);
  EXPECT_EQ(w.credentialPool().at(1).appKey, "1234567");
}

// Each listed name must belong to a config-page widget with the given accessible role. Tab must
// then visit the listed names in order.
TEST_F(KeysWindowTest, NewControlsHaveNamesAndTabWalksThemInReadingOrder) {
  MainWindow& w = makeWindow();
  w.show();
  // A key is added and its row selected, so the per-key authorization button and the enabled key
  // buttons are in the tab order.
  w.activateNavItem(5);
  addKeyThroughThePage(w, {"1234567", "abcdefghij"});
  w.configPage()->keysTable()->selectRow(0);
  struct Expect {
    const char* name;
    QAccessible::Role role;
  } table[] = {
      {"导入浏览器 Cookie…", QAccessible::Button},
      {"开放平台密钥", QAccessible::Table},
      {"授权 1234567", QAccessible::Button},
      {"添加密钥", QAccessible::Button},
      {"修改密钥", QAccessible::Button},
      {"删除密钥", QAccessible::Button},
      {"检查密钥", QAccessible::Button},
      {"密钥检查结果", QAccessible::StaticText},
      {"价格倍数", QAccessible::EditableText},
      {"价格加数", QAccessible::EditableText},
      {"标题前缀", QAccessible::EditableText},
      {"标题后缀", QAccessible::EditableText},
      {"标题替换", QAccessible::Table},
      {"添加替换", QAccessible::Button},
      {"删除替换", QAccessible::Button},
      {"上移", QAccessible::Button},
      {"下移", QAccessible::Button},
      {"标题截断到 60 字节（30 个汉字）", QAccessible::CheckBox},
      {"生成淘宝助理5.x数据（新版格式，推荐）", QAccessible::RadioButton},
  };
  for (const Expect& e : table) {
    bool found = false;
    // Any descendant of the config page may match. Name and role must both agree on the same
    // widget.
    for (QWidget* child : w.configPage()->findChildren<QWidget*>()) {
      QAccessibleInterface* node = QAccessible::queryAccessibleInterface(child);
      if (node && node->text(QAccessible::Name) == QString::fromUtf8(e.name) &&
          node->role() == e.role) {
        found = true;
      }
    }
    EXPECT_TRUE(found) << e.name;
  }

  // The tab order, starting from the page-source radio, as accessible names.
  const QStringList expected = {"宝贝页面（无需密钥）",
                                "开放平台接口",
                                "导入浏览器 Cookie…",
                                "接口",
                                "开放平台密钥",
                                "授权 1234567",
                                "添加密钥",
                                "修改密钥",
                                "删除密钥",
                                "检查密钥",
                                "下载描述图片",
                                "描述图片下载失败处理方式：",
                                "生成阿里巴巴商机助理数据包",
                                "生成淘宝助理5.X数据",
                                "生成淘宝助理5.x数据（新版格式，推荐）",
                                "价格倍数",
                                "价格加数",
                                "标题前缀",
                                "标题后缀",
                                "标题替换",
                                "添加替换",
                                "删除替换",
                                "上移",
                                "下移",
                                "标题截断到 60 字节（30 个汉字）",
                                "保存配置"};
  QWidget* at = w.configPage()->pageSourceRadio();
  QStringList seen;
  // Records each stop's accessible name and stops after as many stops as expected.
  for (int i = 0; i < expected.size() && at; ++i) {
    seen << at->accessibleName();
    do {
      // Steps along the focus chain, skipping widgets that Tab would not stop at: those without
      // tab focus, disabled or hidden.
      at = at->nextInFocusChain();
    } while (at && !((at->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && at->isEnabled() &&
                     at->isVisible()));
  }
  // Any widget added, dropped or out of order changes this list.
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace tessavo
