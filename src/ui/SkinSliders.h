#pragma once
// The three skin colour sliders of the 配置 page ("皮肤颜色"): hue, saturation and brightness.
// Letting go of a slider re-colours the skin with that slider's new value and the last values of
// the other two, and keeps the positions in options.ini (section SKIN).
#include <QWidget>
#include <functional>
#include <string>

class QSlider;

namespace tessavo {

struct SkinColour {
  int hue = 0;
  int saturation = 0;
  int brightness = 0;
  bool operator==(const SkinColour&) const = default;
};

enum class SkinChannel { Hue, Saturation, Brightness };

// Slider ranges: hue 1..361, saturation and brightness 1..201; the middle is no change.
int skinSliderMinimum();
int skinSliderMaximum(SkinChannel channel);
int skinSliderNeutral(SkinChannel channel);
// hue = position - 181; saturation, brightness = position - 101.
int skinValueOfPosition(SkinChannel channel, int position);
// The colour passed on when a slider is let go at `position`: its own new value, the others' last.
SkinColour releaseSkinSlider(SkinColour last, SkinChannel channel, int position);

class SkinSliders : public QWidget {
  Q_OBJECT
 public:
  using Adjust = std::function<void(int hue, int saturation, int brightness)>;
  // Reads the saved positions from the options file; adjust re-colours the skin.
  SkinSliders(std::string optionsIniPath, Adjust adjust, QWidget* parent = nullptr);

  QSlider* slider(SkinChannel channel) const;
  SkinColour last() const { return last_; }
  // True when positions were saved before; the caller then re-applies last() at start.
  bool restored() const { return restored_; }

 signals:
  // The positions could not be saved.
  void saveFailed(const QString& message);

 private:
  void released(SkinChannel channel);

  std::string optionsIniPath_;
  Adjust adjust_;
  QSlider* sliders_[3] = {};
  SkinColour last_;
  bool restored_ = false;
  bool loading_ = false;
};

}  // namespace tessavo
