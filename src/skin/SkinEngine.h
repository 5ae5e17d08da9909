#pragma once
// The skin engine inside libtessavo-skin.so: a skin description applied to the whole application
// as its palette and style sheet, every colour adjusted in HSV.
//
// A skin description is UTF-8 text:
//
//   tessavo-skin 1
//   Window=#dde6ef
//   Button=#c9d6e3
//   ...                     palette roles (QPalette::ColorRole names) and colours
//   [style]
//   QPushButton { ... }     a Qt style sheet; each #rrggbb in it is adjusted too
#include <QColor>
#include <QList>
#include <QPair>
#include <QPalette>
#include <QString>
#include <optional>

namespace tessavo::skin {

struct SkinDescription {
  QList<QPair<QPalette::ColorRole, QColor>> colours;
  QString styleSheet;
};

// Nothing when the text is not a skin description (wrong first line, a bad colour or role).
std::optional<SkinDescription> parseSkinDescription(const QByteArray& text);

// Hue turns by `hue` degrees; saturation and brightness move by the given percent of the way to
// their full value (positive) or to zero (negative). Alpha and grey hues stay.
QColor adjustColour(const QColor& colour, int hue, int saturation, int brightness);

// Every #rrggbb of a style sheet adjusted.
QString adjustStyleSheet(const QString& sheet, int hue, int saturation, int brightness);

// The application palette under a skin: the native palette with the skin's colours, adjusted, in
// every colour group. Disabled text the skin colours is its text colour half way to the background
// it stands on, so that a disabled control still looks disabled.
QPalette skinPalette(const QPalette& native, const SkinDescription& description, int hue,
                     int saturation, int brightness);

}  // namespace tessavo::skin
