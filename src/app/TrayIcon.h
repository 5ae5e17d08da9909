#pragma once
// The program's icon in the system tray. The main window's close button hides the window to the
// tray while a tray is there; a double click on the icon brings the window back, and a right
// click offers "退出程序" through the menu "系统菜单".
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>

class QMenu;
class QWidget;

namespace tessavo {

inline constexpr int kTrayTipMaxBytes = 127;

// The caption cut to at most 127 bytes of UTF-8, never inside a character.
QString trayTipText(const QString& caption);

class TrayIcon : public QObject {
  Q_OBJECT
 public:
  // requestExit asks whether to end the program (the exit dialog). trayAvailable defaults to
  // QSystemTrayIcon::isSystemTrayAvailable; tests pass their own.
  TrayIcon(QWidget* window, std::function<void()> requestExit,
           std::function<bool()> trayAvailable = {});
  ~TrayIcon() override;  // takes the icon out of the tray

  QSystemTrayIcon* icon() const { return icon_; }
  QMenu* menu() const { return menu_; }
  // Whether the close button hides the window now: only while there is a tray to come back from.
  bool closeHidesWindow() const;
  // Takes the icon out of the tray (at the end of the program).
  void remove();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void activated(QSystemTrayIcon::ActivationReason reason);

  QWidget* window_;
  std::function<void()> requestExit_;
  std::function<bool()> trayAvailable_;
  QSystemTrayIcon* icon_;
  QMenu* menu_;
};

}  // namespace tessavo
