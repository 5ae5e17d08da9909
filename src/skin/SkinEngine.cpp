#include "skin/SkinEngine.h"

#include <QMetaEnum>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace tessavo::skin {

std::optional<SkinDescription> parseSkinDescription(const QByteArray& text) {
  const QString all = QString::fromUtf8(text);
  const qsizetype styleAt = all.indexOf(QLatin1String("\n[style]"));
  const QString head = styleAt < 0 ? all : all.left(styleAt);
  QStringList lines = head.split(QLatin1Char('\n'));
  if (lines.isEmpty() || lines.front().trimmed() != QLatin1String("tessavo-skin 1")) return {};
  lines.pop_front();
  const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
  SkinDescription description;
  for (const QString& raw : lines) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0) return {};
    bool known = false;
    const int role = roles.keyToValue(line.left(eq).trimmed().toLatin1().constData(), &known);
    const QColor colour = QColor::fromString(line.mid(eq + 1).trimmed());
    if (!known || !colour.isValid() || role >= QPalette::NColorRoles) return {};
    description.colours.append({static_cast<QPalette::ColorRole>(role), colour});
  }
  if (styleAt >= 0) {
    const qsizetype lineEnd = all.indexOf(QLatin1Char('\n'), styleAt + 1);
    if (lineEnd >= 0) description.styleSheet = all.mid(lineEnd + 1);
  }
  return description;
}

namespace {

float moveTowards(float value, int percent) {
  const float p = float(std::clamp(percent, -100, 100)) / 100.0f;
  return p >= 0 ? value + (1.0f - value) * p : value * (1.0f + p);
}

}  // namespace

QColor adjustColour(const QColor& colour, int hue, int saturation, int brightness) {
  // Floating HSV: a round trip through 8-bit HSV would move colours that are not adjusted.
  const QColor hsv = colour.toHsv();
  float h = hsv.hsvHueF();
  if (h >= 0) {
    h = std::fmod(h + float(hue % 360) / 360.0f + 1.0f, 1.0f);
  }
  const float s = moveTowards(hsv.hsvSaturationF(), saturation);
  const float v = moveTowards(hsv.valueF(), brightness);
  return QColor::fromHsvF(h, s, v, colour.alphaF()).toRgb();
}

QString adjustStyleSheet(const QString& sheet, int hue, int saturation, int brightness) {
  static const QRegularExpression kColour(QStringLiteral("#[0-9A-Fa-f]{6}\\b"));
  QString out;
  qsizetype last = 0;
  for (auto it = kColour.globalMatch(sheet); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    out += sheet.mid(last, m.capturedStart() - last);
    out += adjustColour(QColor::fromString(m.captured()), hue, saturation, brightness)
               .name(QColor::HexRgb);
    last = m.capturedEnd();
  }
  out += sheet.mid(last);
  return out;
}

QPalette skinPalette(const QPalette& native, const SkinDescription& description, int hue,
                     int saturation, int brightness) {
  QPalette palette = native;
  QList<QPalette::ColorRole> coloured;
  for (const auto& [role, colour] : description.colours) {
    palette.setColor(QPalette::All, role, adjustColour(colour, hue, saturation, brightness));
    coloured.append(role);
  }
  static constexpr struct {
    QPalette::ColorRole text, ground;
  } kTextOnGround[] = {{QPalette::WindowText, QPalette::Window},
                       {QPalette::ButtonText, QPalette::Button},
                       {QPalette::Text, QPalette::Base}};
  for (const auto& pair : kTextOnGround) {
    if (!coloured.contains(pair.text)) continue;
    const QColor text = palette.color(QPalette::Active, pair.text);
    const QColor ground = palette.color(QPalette::Active, pair.ground);
    palette.setColor(QPalette::Disabled, pair.text,
                     QColor((text.red() + ground.red()) / 2, (text.green() + ground.green()) / 2,
                            (text.blue() + ground.blue()) / 2, text.alpha()));
  }
  return palette;
}

}  // namespace tessavo::skin
