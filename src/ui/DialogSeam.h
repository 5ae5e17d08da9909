#pragma once
// Every modal dialog, message box, file dialog, popup menu and hand-over to the desktop (browser,
// default program) goes through here. In normal use each call shows the real thing. A test queues
// answers first (setNextAnswer and friends); a queued answer is taken instead of showing anything,
// so no test ever blocks in a nested event loop. Everything shown is recorded for the test to read.
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <deque>
#include <functional>
#include <optional>

class QDialog;
class QMenu;
class QPoint;
class QWidget;

namespace tessavo {

class DialogSeam {
 public:
  // What was shown, in order (message boxes and questions: caption + "|" + text; menus: their
  // title; dialogs: their window title).
  static QStringList& shown();
  // The entries of the last menu popped up, in order; a separator is "-".
  static QStringList& lastMenuEntries();
  // Where popupMenu() was asked to open the last menu (global coordinates).
  static QPoint& lastMenuPosition();
  // The folder the last file dialog was asked to open in (empty: the current folder).
  static QString& lastFileDialogFolder();

  // A message box with an OK button.
  static void message(QWidget* parent, const QString& text, const QString& caption);
  // A yes/no question; true for yes.
  static bool question(QWidget* parent, const QString& text, const QString& caption);
  // Runs a modal dialog; its result (QDialog::Accepted or Rejected).
  static int exec(QDialog* dialog);
  // An open dialog for an existing file, or a save dialog; empty when cancelled. `filter` in Qt
  // form ("名称(*.ext)"); `suffix` is appended by the save dialog when the name has none; `start`
  // is the folder (or, for saving, the file) the dialog opens at.
  static QString openFileName(QWidget* parent, const QString& filter, const QString& start = {});
  static QString saveFileName(QWidget* parent, const QString& filter, const QString& suffix,
                              const QString& start = {});
  // Pops a menu up at a global position; the chosen entry's text, empty when dismissed.
  static QString popupMenu(QMenu* menu, const QPoint& globalPos);
  // Hands an address to the desktop (browser, default program for a file).
  static void openUrl(const QUrl& url);

  // Test side. Answers are taken first in, first out, one per call of the matching kind.
  static void setNextAnswer(bool yesOrAccept);              // question() and exec()
  static void setNextFileName(const QString& path);         // openFileName() and saveFileName()
  static void setNextMenuChoice(const QString& entryText);  // popupMenu()
  // While set, openUrl() hands every address to it instead of the desktop.
  static void setUrlOpener(std::function<void(const QUrl&)> opener);
  // While set, exec() hands the dialog to it before taking a queued answer, so a test fills in
  // the dialog's fields as a user would.
  static void setDialogFiller(std::function<void(QDialog*)> filler);
  // While true, a call with no queued answer does not show anything either: messages are only
  // recorded (and written to stderr), questions answer no, dialogs Rejected, file dialogs cancel,
  // menus dismiss. It starts true when the environment sets TESSAVO_UNATTENDED=1 (scripted runs
  // of the program, where nobody could answer a box).
  static void setHeadless(bool headless);
  static bool headless();
  // Forgets queued answers, records, the opener and the filler; headless stays as set.
  static void reset();

 private:
  struct State;
  static State& state();
};

}  // namespace tessavo
