/*
 * Maps each slider's position from 1 upward to a signed adjustment around its middle, and keeps
 * the three values in a SkinColour. The constructor builds one slider per channel and restores
 * saved positions from the SKIN section of the options file. It wires both handle releases and
 * other value changes to released(). released() updates the last colour, passes all three values
 * to the adjust callback and writes all three positions back in one call.
 */
#include "ui/SkinSliders.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>

#include "settings/OptionsIni.h"

namespace tessavo {

namespace {

constexpr const char* kSection = "SKIN";
constexpr const char* kKeys[3] = {"hue", "saturation", "brightness"};

int index(SkinChannel channel) { return static_cast<int>(channel); }

}  // namespace

int skinSliderMinimum() { return 1; }
// Hue 1..361 around 181 gives -180..180; the other two, 1..201 around 101, give -100..100.
int skinSliderMaximum(SkinChannel channel) { return channel == SkinChannel::Hue ? 361 : 201; }
int skinSliderNeutral(SkinChannel channel) { return channel == SkinChannel::Hue ? 181 : 101; }

int skinValueOfPosition(SkinChannel channel, int position) {
  // For example, hue at 1 gives -180 and saturation at 150 gives 49.
  return position - skinSliderNeutral(channel);
}

SkinColour releaseSkinSlider(SkinColour last, SkinChannel channel, int position) {
  const int value = skinValueOfPosition(channel, position);
  switch (channel) {
    case SkinChannel::Hue:
      last.hue = value;
      break;
    case SkinChannel::Saturation:
      last.saturation = value;
      break;
    case SkinChannel::Brightness:
      last.brightness = value;
      break;
  }
  return last;
}

SkinSliders::SkinSliders(std::string optionsIniPath, Adjust adjust, QWidget* parent)
    : QWidget(parent), optionsIniPath_(std::move(optionsIniPath)), adjust_(std::move(adjust)) {
  auto* box = new QGroupBox(QStringLiteral("皮肤颜色"), this);
  auto* form = new QFormLayout(box);
  const QString captions[3] = {QStringLiteral("色调"), QStringLiteral("饱和度"),
                               QStringLiteral("亮度")};
  IniFile ini;
  std::string error;
  // The load error is ignored; missing keys simply read as empty.
  ini.load(optionsIniPath_, error);  // an unreadable file: neutral positions
  // Keeps setValue during the build from firing released(), which would call adjust and read the
  // other sliders before all three exist.
  loading_ = true;
  for (SkinChannel channel : {SkinChannel::Hue, SkinChannel::Saturation, SkinChannel::Brightness}) {
    auto* s = new QSlider(Qt::Horizontal, box);
    s->setRange(skinSliderMinimum(), skinSliderMaximum(channel));
    s->setValue(skinSliderNeutral(channel));
    s->setAccessibleName(captions[index(channel)]);
    bool ok = false;
    const int saved = QString::fromStdString(ini.value(kSection, kKeys[index(channel)])).toInt(&ok);
    // A missing, non-numeric or out-of-range key leaves the neutral position; one valid key is
    // enough to set restored_.
    if (ok && saved >= s->minimum() && saved <= s->maximum()) {
      s->setValue(saved);
      last_ = releaseSkinSlider(last_, channel, saved);
      restored_ = true;
    }
    sliders_[index(channel)] = s;
    form->addRow(captions[index(channel)], s);
    connect(s, &QSlider::sliderReleased, this, [this, channel] { released(channel); });
    // Keys and clicks on the groove move the slider without a press and release of the handle.
    connect(s, &QSlider::valueChanged, this, [this, channel, s] {
      // While the handle is held, value changes are skipped; sliderReleased handles the final
      // value.
      if (!loading_ && !s->isSliderDown()) released(channel);
    });
  }
  loading_ = false;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(box);
}

QSlider* SkinSliders::slider(SkinChannel channel) const { return sliders_[index(channel)]; }

void SkinSliders::released(SkinChannel channel) {
  last_ = releaseSkinSlider(last_, channel, slider(channel)->value());
  if (adjust_) adjust_(last_.hue, last_.saturation, last_.brightness);
  std::vector<IniAssignment> keys;
  for (SkinChannel c : {SkinChannel::Hue, SkinChannel::Saturation, SkinChannel::Brightness}) {
    // Positions are stored rather than signed values, so neutral hue is saved as 181, which is
    // what the constructor reads back.
    keys.push_back({kSection, kKeys[index(c)], std::to_string(slider(c)->value())});
  }
  std::string error;
  if (!writeIniKeys(optionsIniPath_, keys, error)) emit saveFailed(QString::fromStdString(error));
}

}  // namespace tessavo
