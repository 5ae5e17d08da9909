/*
 * Routes message boxes, questions, dialogs, file choosers, pop-up menus and link opening through
 * one process-wide state, so tests can queue answers, file names and menu choices and read back
 * what was shown. Each call first appends a line to shown, then uses the front queued value if
 * there is one, else returns a refusal or empty result when headless, else shows the real Qt
 * widget. question and exec share the answers queue, so queued values are used in call order
 * across both. reset clears the record, the queues and both hooks but leaves headless as it is.
 */
#include "ui/DialogSeam.h"

#include <QAction>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <cstdio>

namespace tessavo {

struct DialogSeam::State {
  QStringList shown;
  QStringList menuEntries;
  QPoint menuPosition;
  QString fileDialogFolder;
  std::deque<bool> answers;
  std::deque<QString> fileNames;
  std::deque<QString> menuChoices;
  std::function<void(const QUrl&)> opener;
  std::function<void(QDialog*)> filler;
  // Starts from the TESSAVO_UNATTENDED environment variable being 1; setHeadless overrides it.
  bool headless = qEnvironmentVariableIntValue("TESSAVO_UNATTENDED") == 1;
};

DialogSeam::State& DialogSeam::state() {
  // A function-local static, built on first use and kept for the rest of the process.
  static State s;
  return s;
}

QStringList& DialogSeam::shown() { return state().shown; }
QStringList& DialogSeam::lastMenuEntries() { return state().menuEntries; }
QPoint& DialogSeam::lastMenuPosition() { return state().menuPosition; }
QString& DialogSeam::lastFileDialogFolder() { return state().fileDialogFolder; }

void DialogSeam::message(QWidget* parent, const QString& text, const QString& caption) {
  State& s = state();
  // Recorded as "caption|text" before any branch, so headless calls are recorded too.
  s.shown << caption + "|" + text;
  if (s.headless) {
    // Messages take no queued answer; headless, the text goes to stderr in the local 8-bit
    // encoding.
    std::fprintf(stderr, "%s\n", (caption + QStringLiteral("：") + text).toLocal8Bit().constData());
    return;
  }
  QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok, parent);
  box.setAccessibleName(caption);
  box.exec();
}

bool DialogSeam::question(QWidget* parent, const QString& text, const QString& caption) {
  State& s = state();
  s.shown << caption + "|" + text;
  if (!s.answers.empty()) {
    const bool answer = s.answers.front();
    s.answers.pop_front();
    return answer;
  }
  // Headless with nothing queued counts as "No".
  if (s.headless) return false;
  QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
  // "No" is the default so that pressing Enter does not confirm.
  box.setDefaultButton(QMessageBox::No);
  box.setAccessibleName(caption);
  return box.exec() == QMessageBox::Yes;
}

int DialogSeam::exec(QDialog* dialog) {
  State& s = state();
  s.shown << dialog->windowTitle();
  if (!s.answers.empty()) {
    // The filler runs before the queued answer is used, for accepted and rejected alike, so a test
    // can fill the dialog's fields.
    if (s.filler) s.filler(dialog);
    const bool answer = s.answers.front();
    s.answers.pop_front();
    return answer ? QDialog::Accepted : QDialog::Rejected;
  }
  if (s.headless) return QDialog::Rejected;
  return dialog->exec();
}

QString DialogSeam::openFileName(QWidget* parent, const QString& filter, const QString& start) {
  State& s = state();
  s.shown << "open|" + filter;
  // The start folder is recorded even when a queued name answers.
  s.fileDialogFolder = start;
  if (!s.fileNames.empty()) {
    QString name = s.fileNames.front();
    s.fileNames.pop_front();
    return name;
  }
  if (s.headless) return {};
  return QFileDialog::getOpenFileName(parent, {}, start, filter);
}

QString DialogSeam::saveFileName(QWidget* parent, const QString& filter, const QString& suffix,
                                 const QString& start) {
  State& s = state();
  s.shown << "save|" + filter;
  s.fileDialogFolder = start;
  if (!s.fileNames.empty()) {
    QString name = s.fileNames.front();
    s.fileNames.pop_front();
    return name;
  }
  if (s.headless) return {};
  QFileDialog dialog(parent, {}, start, filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(suffix);
  // Cancelling or selecting nothing gives an empty string.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

QString DialogSeam::popupMenu(QMenu* menu, const QPoint& globalPos) {
  State& s = state();
  s.shown << menu->title();
  s.menuPosition = globalPos;
  s.menuEntries.clear();
  for (QAction* action : menu->actions())
    s.menuEntries << (action->isSeparator() ? QStringLiteral("-") : action->text());
  if (!s.menuChoices.empty()) {
    const QString choice = s.menuChoices.front();
    s.menuChoices.pop_front();
    // Matches the first non-separator action with exactly that text and triggers it as a click
    // would; with no match the choice is still used up and an empty string comes back.
    for (QAction* action : menu->actions()) {
      if (!action->isSeparator() && action->text() == choice) {
        action->trigger();
        return choice;
      }
    }
    return {};
  }
  if (s.headless) return {};
  QAction* chosen = menu->exec(globalPos);
  return chosen ? chosen->text() : QString();
}

void DialogSeam::openUrl(const QUrl& url) {
  State& s = state();
  // A set opener takes precedence over headless mode.
  if (s.opener) {
    s.opener(url);
    return;
  }
  if (s.headless) return;
  QDesktopServices::openUrl(url);
}

void DialogSeam::setNextAnswer(bool yesOrAccept) { state().answers.push_back(yesOrAccept); }
void DialogSeam::setDialogFiller(std::function<void(QDialog*)> filler) {
  state().filler = std::move(filler);
}
void DialogSeam::setNextFileName(const QString& path) { state().fileNames.push_back(path); }
void DialogSeam::setNextMenuChoice(const QString& entryText) {
  state().menuChoices.push_back(entryText);
}
void DialogSeam::setUrlOpener(std::function<void(const QUrl&)> opener) {
  state().opener = std::move(opener);
}
void DialogSeam::setHeadless(bool headless) { state().headless = headless; }
bool DialogSeam::headless() { return state().headless; }

void DialogSeam::reset() {
  State& s = state();
  s.shown.clear();
  s.menuEntries.clear();
  s.menuPosition = {};
  s.fileDialogFolder.clear();
  s.answers.clear();
  s.fileNames.clear();
  s.menuChoices.clear();
  s.opener = nullptr;
  s.filler = nullptr;
}

}  // namespace tessavo
