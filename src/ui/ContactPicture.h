#pragma once
// The small "联系我们" picture on the start page: two frames take turns so it catches the eye, and
// a click (or Enter) opens the maker's contact page in the system browser. Only http and https
// addresses are opened; anything else in the setting is ignored.
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QUrl>
#include <functional>

namespace tessavo {

class ContactPicture : public QLabel {
  Q_OBJECT

 public:
  using LinkOpener = std::function<void(const QUrl&)>;
  static constexpr int kFrameMs = 600;

  explicit ContactPicture(QWidget* parent = nullptr);

  // The contactPage setting.
  void setAddress(const QString& address);
  QUrl address() const { return address_; }
  // Where the address goes; the system browser unless replaced (tests).
  void setLinkOpener(LinkOpener opener) { openLink_ = std::move(opener); }
  // Opens the address as a click does; false when it is not an http(s) address.
  bool open();
  int frame() const { return frame_; }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void nextFrame();

  QPixmap frames_[2];
  int frame_ = 0;
  QTimer timer_;
  QUrl address_;
  LinkOpener openLink_;
};

}  // namespace tessavo
