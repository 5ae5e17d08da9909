/*
 * Checks the skin support. SkinLoader opens a skin library and looks up its entry points by exact
 * name. applyStartupSkin and the loader's attach, setTitleBar, adjustHsv and detach recolour the
 * running application, while a NavBar keeps its own look. The skin functions cover HSV arithmetic,
 * palette building, style-sheet rewriting and description parsing, and SkinSliders turns slider
 * releases into HSV adjustments and stores the positions in an options file. Tests that change the
 * application's palette or style sheet use the SkinTest fixture, which saves both first and
 * restores them afterwards, so one test's skin does not leak into the next.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <fstream>

#include "app/SkinLoader.h"
#include "settings/OptionsIni.h"
#include "skin/SkinEngine.h"
#include "skin/SkinEntryPoints.h"
#include "support/TempDir.h"
#include "ui/NavBar.h"
#include "ui/SkinSliders.h"

namespace tessavo {
namespace {

using skin::adjustColour;

// Palette changes reach the widgets through posted events.
void settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Puts the application's look back as it was, whatever a test did to it.
class SkinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    palette_ = QApplication::palette();
    sheet_ = qApp->styleSheet();
  }
  void TearDown() override {
    qApp->setStyleSheet(sheet_);
    QApplication::setPalette(palette_);
  }
  // palette_ also serves as the palette from before any skin, which a test can compare against, as
  // the nav-bar test does.
  QPalette palette_;
  QString sheet_;
};

TEST_F(SkinTest, EntryPointsAreFoundOnlyByTheirExactNames) {
  test::TempDir dir;
  const std::string notALibrary = dir.file("libtessavo-skin.so");
  // A text file with the library's name that holds what looks like a skin description must still
  // not load as a library.
  std::ofstream(notALibrary) << "tessavo-skin 1\nWindow=#ffffff\n";

  const struct {
    const char* what;
    std::string library;
    const char* name;
    bool found;
  } cases[] = {
      {"the engine's attach call", TESSAVO_SKIN_LIBRARY, skin::kAttachName, true},
      {"the engine's title-bar call", TESSAVO_SKIN_LIBRARY, skin::kTitleBarName, true},
      {"the engine's HSV call", TESSAVO_SKIN_LIBRARY, skin::kAdjustHsvName, true},
      {"the engine's detach call", TESSAVO_SKIN_LIBRARY, skin::kDetachName, true},
      {"a prefix of a name", TESSAVO_SKIN_LIBRARY, "tessavo_skin_attac", false},
      {"a name in another letter case", TESSAVO_SKIN_LIBRARY, "Tessavo_Skin_Attach", false},
      {"an unknown name", TESSAVO_SKIN_LIBRARY, "tessavo_skin_detach_all", false},
      {"an internal function of the engine", TESSAVO_SKIN_LIBRARY,
       "_ZN7tessavo4skin12adjustColourERK6QColoriii", false},
      {"a missing file", dir.file("no-such-library.so"), skin::kAttachName, false},
      {"a file that is not a library", notALibrary, skin::kAttachName, false},
      {"a library without the title-bar call", TESSAVO_PARTIAL_SKIN_LIBRARY, skin::kTitleBarName,
       false},
      {"... nor the HSV call", TESSAVO_PARTIAL_SKIN_LIBRARY, skin::kAdjustHsvName, false},
  };
  // Lookups succeed only for the four exported names. A truncated name, another letter case, an
  // unlisted name or an internal C++ symbol all fail. So do a missing file, a file that is not a
  // library, and the title-bar and HSV calls the partial library lacks.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SkinLoader loader(c.library);
    // find returns null for every kind of failure, so each case only compares whether a pointer
    // came back.
    EXPECT_EQ(loader.find(c.name) != nullptr, c.found);
  }
}

TEST_F(SkinTest, CallsWithoutAnEntryPointAreSkippedAndTheOthersStillMade) {
  const SkinLoader partial(TESSAVO_PARTIAL_SKIN_LIBRARY);
  ASSERT_TRUE(partial.loaded());
  // The partial library also exports two functions of its own: one counts how many of its entry
  // points were called, and one gives the last hue it was handed.
  auto calls = reinterpret_cast<int (*)()>(partial.find("partial_skin_calls"));
  auto lastHue = reinterpret_cast<int (*)()>(partial.find("partial_skin_last_hue"));
  ASSERT_TRUE(calls && lastHue);

  QWidget window;
  const int before = calls();
  applyStartupSkin(partial, &window);  // attach, title bar (missing), HSV (missing)
  partial.detach(&window);             // missing
  // applyStartupSkin tries attach, the title bar and HSV, and detach is tried after it. Only
  // attach exists, so the count rises by exactly one and the hue stays 0.
  EXPECT_EQ(calls(), before + 1) << "only the attach call exists under its exact name";
  EXPECT_EQ(lastHue(), 0);

  // Without any library every call is a no-op and nothing changes.
  const SkinLoader none(std::string{});
  EXPECT_FALSE(none.loaded());
  const QPalette palette = QApplication::palette();
  applyStartupSkin(none, &window);
  none.detach(&window);
  EXPECT_EQ(QApplication::palette(), palette);
}

TEST_F(SkinTest, TheSkinRecoloursTheApplicationAndSparesADetachedWidget) {
  const SkinLoader loader(TESSAVO_SKIN_LIBRARY);
  ASSERT_TRUE(loader.loaded());
  const QColor nativeWindow = QApplication::palette().color(QPalette::Window);
  const QColor skinWindow("#e4ebef");  // the shipped skin's window colour
  // Without this difference, the palette check after attach would pass even if attach did nothing.
  ASSERT_NE(nativeWindow, skinWindow);

  QWidget window;
  auto* host = new QLabel(&window);
  // attach with a zero adjustment sets the application palette and the style sheet from the
  // shipped description.
  loader.attach(builtinSkinDescription(), 0, 0, 0);
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), skinWindow);
  EXPECT_TRUE(qApp->styleSheet().contains("QPushButton")) << "the style sheet came along";

  loader.setTitleBar(&window, 1, 22, 0, 15);
  // setTitleBar records the height it was given as a property on the window.
  EXPECT_EQ(window.property("tessavoSkinTitleHeight").toInt(), 22);

  loader.adjustHsv(180, -14, 10);
  settle();
  // The expected colour comes from the same function the engine uses. This test checks that the
  // adjustment is applied; HsvAdjustment checks the arithmetic.
  const QColor adjusted = adjustColour(skinWindow, 180, -14, 10);
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), adjusted);
  EXPECT_EQ(window.palette().color(QPalette::Window), adjusted);
  EXPECT_FALSE(qApp->styleSheet().contains("#d3e0e8")) << "the sheet's colours move too";

  loader.detach(host);
  loader.adjustHsv(-90, 0, 0);  // a later adjustment does not reach the detached widget either
  settle();
  EXPECT_EQ(host->palette().color(QPalette::Window), nativeWindow);
  // Once detached, host keeps the native window colour through a later adjustment, while the
  // window still follows it. Its colour is the skin colour adjusted by -90 alone, so each
  // adjustHsv starts from the skin's own colours rather than adding to the last adjustment.
  EXPECT_EQ(window.palette().color(QPalette::Window), adjustColour(skinWindow, -90, 0, 0));
}

TEST_F(SkinTest, TheNavBarKeepsItsOwnColoursUnderTheSkin) {
  const SkinLoader loader(TESSAVO_SKIN_LIBRARY);
  ASSERT_TRUE(loader.loaded());
  // The bar as the window holds it: a child of the main window, next to skinned widgets.
  QWidget window;
  auto* bar = new NavBar(&window);
  bar->addStandardItems();
  bar->resize(bar->sizeHint());
  auto* button = new QPushButton(QStringLiteral("开始采集"), &window);
  // The bar is shown next to a button so that the grab paints a real layout, and the button can
  // prove the skin took effect.
  window.show();
  settle();
  // plain is grabbed before any skin and is the reference every later grab is compared with.
  const QImage plain = bar->grab().toImage();
  const QColor nativeButton = button->palette().color(QPalette::Button);

  applyStartupSkin(loader, &window);
  loader.detach(bar);
  settle();
  EXPECT_NE(button->palette().color(QPalette::Button), nativeButton) << "the skin took";
  // The detached bar's Window colour equals the palette saved in SetUp, the one in place before
  // the skin.
  EXPECT_EQ(bar->palette().color(QPalette::Window), QPalette(palette_).color(QPalette::Window));
  const QImage skinned = bar->grab().toImage();
  EXPECT_EQ(skinned, plain) << "the bar looks the same with the skin as without it";
  // Pixel (2, 2) lies inside the bar, and there the bar paints its own kBackground.
  EXPECT_EQ(skinned.pixelColor(2, 2), NavBar::kBackground);

  loader.adjustHsv(-90, 30, -20);  // a slider moved later
  settle();
  // A later adjustHsv does not reach the bar either.
  EXPECT_EQ(bar->grab().toImage(), plain);
}

TEST(SkinColourTest, HsvAdjustment) {
  const struct {
    const char* what;
    QColor in;
    int hue, saturation, brightness;
    QColor out;
  } cases[] = {
      {"no change", QColor(179, 71, 24), 0, 0, 0, QColor(179, 71, 24)},
      {"red half way round is cyan", QColor(255, 0, 0), 180, 0, 0, QColor(0, 255, 255)},
      {"hue wraps below zero", QColor(255, 0, 0), -120, 0, 0, QColor(0, 0, 255)},
      {"full desaturation is grey", QColor(255, 0, 0), 0, -100, 0, QColor(255, 255, 255)},
      {"full darkening is black", QColor(20, 200, 90), 0, 0, -100, QColor(0, 0, 0)},
      {"full brightening", QColor(0, 0, 128), 0, 0, 100, QColor(0, 0, 255)},
      {"grey keeps no hue", QColor(128, 128, 128), 90, 0, 0, QColor(128, 128, 128)},
      {"out of range percent is clamped", QColor(0, 0, 128), 0, 0, 500, QColor(0, 0, 255)},
  };
  // Hue is in degrees and wraps: red at 0 turned by -120 lands at 240, which is blue. Saturation
  // and brightness are percentages clamped to -100..100. Navy with value 128 plus 100 (or 500,
  // clamped) reaches value 255, blue. Red with saturation cut by 100 keeps value 255 and becomes
  // white. A grey has no hue to turn.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(adjustColour(c.in, c.hue, c.saturation, c.brightness).name().toStdString(),
              c.out.name().toStdString());
  }
  QColor translucent(255, 0, 0, 40);
  // The alpha passes through the adjustment unchanged.
  EXPECT_EQ(adjustColour(translucent, 180, 0, 0).alpha(), 40);
}

TEST(SkinColourTest, TheSkinPaletteKeepsDisabledTextDistinct) {
  QPalette native;
  native.setColor(QPalette::All, QPalette::Text, QColor("#111111"));
  native.setColor(QPalette::Disabled, QPalette::Text, QColor("#999999"));
  const auto skin = skin::parseSkinDescription(
      "tessavo-skin 1\nWindow=#e0e0e0\nWindowText=#000000\nButton=#ffffff\nButtonText=#202020\n");
  ASSERT_TRUE(skin);
  // Built with a zero adjustment, so every expected colour comes straight from the description or
  // from the native palette.
  const QPalette palette = skin::skinPalette(native, *skin, 0, 0, 0);
  const struct {
    const char* what;
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
    QColor expected;
  } cases[] = {
      {"active text as the skin says", QPalette::Active, QPalette::WindowText, QColor("#000000")},
      {"inactive like active", QPalette::Inactive, QPalette::ButtonText, QColor("#202020")},
      {"backgrounds in every group", QPalette::Disabled, QPalette::Button, QColor("#ffffff")},
      {"disabled text half way to its window", QPalette::Disabled, QPalette::WindowText,
       QColor(0x70, 0x70, 0x70)},
      {"disabled button text half way to the button", QPalette::Disabled, QPalette::ButtonText,
       QColor(0x8f, 0x8f, 0x8f)},
      {"a role the skin leaves alone keeps its native colours", QPalette::Disabled, QPalette::Text,
       QColor("#999999")},
  };
  // Disabled text is blended half way to its background. WindowText #000000 toward Window #e0e0e0
  // gives (0 + 224) / 2 = 112, which is 0x70. ButtonText #202020 toward Button #ffffff gives (32 +
  // 255) / 2 = 143 after truncation, which is 0x8f.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(palette.color(c.group, c.role).name().toStdString(), c.expected.name().toStdString());
  }
  // The shipped skin after the start-up adjustment: a disabled button must not look enabled.
  const auto shipped = skin::parseSkinDescription(builtinSkinDescription());
  ASSERT_TRUE(shipped);
  // Both disabled text roles must still differ from the active ones after the shipped skin is
  // turned by 180, -14 and 10.
  const QPalette started = skin::skinPalette(native, *shipped, 180, -14, 10);
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText}) {
    EXPECT_NE(started.color(QPalette::Disabled, role), started.color(QPalette::Active, role));
  }
}

TEST(SkinColourTest, StyleSheetColoursAreAdjustedAndTheRestKept) {
  // Six-digit colours are matched in either letter case and written back in lower case. A
  // seven-digit run such as #ff00001 and the three-digit #fff are left exactly as written.
  EXPECT_EQ(
      skin::adjustStyleSheet("QPushButton { color: #ff0000; border: 1px #FF0000 }", 180, 0, 0),
      "QPushButton { color: #00ffff; border: 1px #00ffff }");
  EXPECT_EQ(skin::adjustStyleSheet("a { color: #ff00001; b: #fff }", 180, 0, 0),
            "a { color: #ff00001; b: #fff }");
}

// The accepted format: a first line "tessavo-skin 1", then role=colour lines with six hex digits,
// with optional spaces around "=", "#" comments and blank lines. A "[style]" line makes the rest
// of the text the style sheet. An unknown role, a short colour, a line without "=", empty text or
// another header rejects the whole description.
TEST(SkinColourTest, DescriptionsThatAreNotOursAreRefused) {
  const struct {
    const char* what;
    const char* text;
    bool ok;
  } cases[] = {
      {"palette and sheet", "tessavo-skin 1\nWindow=#010203\n[style]\nQLabel{}", true},
      {"palette only, comments and blank lines", "tessavo-skin 1\n# c\n\nButton = #abcdef\n", true},
      {"another format", ".SHE\x01\x02", false},
      {"an unknown role", "tessavo-skin 1\nWindoww=#010203\n", false},
      {"a bad colour", "tessavo-skin 1\nWindow=#0102\n", false},
      {"a line without =", "tessavo-skin 1\nWindow #010203\n", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(skin::parseSkinDescription(QByteArray(c.text)).has_value(), c.ok);
  }
  const auto parsed =
      skin::parseSkinDescription("tessavo-skin 1\nWindow=#010203\n[style]\nQLabel{}");
  ASSERT_TRUE(parsed);
  // colours holds role and colour pairs; only the Window line lands there, and styleSheet holds
  // exactly the text after "[style]".
  ASSERT_EQ(parsed->colours.size(), 1);
  EXPECT_EQ(parsed->colours[0].first, QPalette::Window);
  EXPECT_EQ(parsed->styleSheet.toStdString(), "QLabel{}");
  // The shipped description must parse, since attach and the palette test depend on it.
  EXPECT_TRUE(skin::parseSkinDescription(builtinSkinDescription()).has_value());
}

// Worked: the hue slider runs 1..361 and gives position minus 181, so 361 is 180 and 1 is -180.
// Saturation and brightness run 1..201 and give position minus 101, so 87 is -14 and 111 is 10.
// Only the released channel changes, the other two come from last, and 101 sets its channel to 0.
TEST(SkinSlidersTest, ReleaseArithmetic) {
  const struct {
    const char* what;
    SkinColour last;
    SkinChannel channel;
    int position;
    SkinColour expected;
  } cases[] = {
      {"hue from nothing moved", {}, SkinChannel::Hue, 361, {180, 0, 0}},
      {"hue at the left end", {}, SkinChannel::Hue, 1, {-180, 0, 0}},
      {"saturation keeps the last hue", {180, 0, 0}, SkinChannel::Saturation, 87, {180, -14, 0}},
      {"brightness keeps the other two",
       {180, -14, 0},
       SkinChannel::Brightness,
       111,
       {180, -14, 10}},
      {"brightness at the right end", {}, SkinChannel::Brightness, 201, {0, 0, 100}},
      {"the middle is no change", {5, 6, 7}, SkinChannel::Saturation, 101, {5, 0, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(releaseSkinSlider(c.last, c.channel, c.position), c.expected);
  }
}

TEST(SkinSlidersTest, ReleasesAdjustTheSkinAndTheirPositionsComeBack) {
  test::TempDir dir;
  const std::string ini = dir.file("options/options.ini");
  std::vector<SkinColour> adjusted;
  // record collects every adjustment the sliders ask for, in order.
  auto record = [&](int h, int s, int b) { adjusted.push_back({h, s, b}); };
  {
    SkinSliders sliders(ini, record);
    // With no options file yet, nothing is restored and each slider starts in the middle, hue at
    // 181.
    EXPECT_FALSE(sliders.restored());
    EXPECT_EQ(sliders.slider(SkinChannel::Hue)->value(), 181);
    sliders.slider(SkinChannel::Saturation)->setSliderDown(true);
    sliders.slider(SkinChannel::Saturation)->setValue(71);
    EXPECT_TRUE(adjusted.empty()) << "nothing while the handle is held";
    // Lowering the handle is the release, and it sends 71 - 101 = -30 for saturation with the
    // other channels at 0.
    sliders.slider(SkinChannel::Saturation)->setSliderDown(false);  // the release
    ASSERT_EQ(adjusted.size(), 1u);
    EXPECT_EQ(adjusted.back(), (SkinColour{0, -30, 0}));
    // A key press moves the slider without a press on the handle: that counts as a release.
    sliders.slider(SkinChannel::Hue)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // The single step moves hue from 181 to 182 without a press, and it is sent at once as hue 1.
    EXPECT_EQ(adjusted.back(), (SkinColour{1, -30, 0}));
  }
  // Once the sliders are destroyed, [SKIN] holds the raw positions rather than the adjustments:
  // 182, 71, and the untouched 101.
  EXPECT_EQ(readIniKey(ini, "SKIN", "hue"), "182");
  EXPECT_EQ(readIniKey(ini, "SKIN", "saturation"), "71");
  EXPECT_EQ(readIniKey(ini, "SKIN", "brightness"), "101");

  const std::size_t calls = adjusted.size();
  SkinSliders again(ini, record);
  // The second instance reads the positions back and rebuilds last() as {1, -30, 0} without
  // calling record.
  EXPECT_TRUE(again.restored());
  EXPECT_EQ(again.last(), (SkinColour{1, -30, 0}));
  EXPECT_EQ(again.slider(SkinChannel::Saturation)->value(), 71);
  EXPECT_EQ(adjusted.size(), calls) << "restoring positions is not a release";
}

TEST(SkinSlidersTest, SavedPositionsOutOfRangeAreIgnoredAndASaveFailureIsSaid) {
  test::TempDir dir;
  const std::string ini = dir.file("options.ini");
  std::string error;
  // A hue beyond 361 and a saturation that is no number are both refused, so nothing counts as
  // restored and hue stays at 181.
  ASSERT_TRUE(writeIniKeys(ini, {{"SKIN", "hue", "999"}, {"SKIN", "saturation", "x"}}, error));
  SkinSliders sliders(ini, {});
  EXPECT_FALSE(sliders.restored());
  EXPECT_EQ(sliders.slider(SkinChannel::Hue)->value(), 181);

  // The options folder is a file: the positions cannot be written.
  std::ofstream(dir.file("blocked")) << "x";
  // "blocked" is a plain file, so no options.ini can be created under it.
  SkinSliders blocked(dir.file("blocked/options.ini"), {});
  QString message;
  QObject::connect(&blocked, &SkinSliders::saveFailed, [&](const QString& m) { message = m; });
  // setValue without a held handle counts as a release. Saving is therefore tried at once, and
  // saveFailed delivers a non-empty message before the call returns.
  blocked.slider(SkinChannel::Hue)->setValue(200);
  EXPECT_FALSE(message.isEmpty());
}

}  // namespace
}  // namespace tessavo
