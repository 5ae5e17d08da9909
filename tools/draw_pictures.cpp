// Draws every picture of the window (NavBar icons, banners, splash, contact, exit and program
// icons) into a folder, normally src/ui/pictures. Run it again after changing a drawing:
//   cmake --build build/ci --target draw_pictures
//   QT_QPA_PLATFORM=offscreen build/ci/draw_pictures src/ui/pictures
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>

namespace {

// Main brand colour, used for banner text, the splash gradient end, the contact border and the
// program icon.
const QColor kOrange(179, 71, 24);
const QColor kLightOrange(236, 128, 52);
const char* const kFont = "WenQuanYi Micro Hei";

// Transparent ARGB canvas, so the PNG icons keep see-through corners around their shapes.
QImage canvas(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// Every drawing function calls this right after opening its painter, because render hints belong
// to each QPainter.
void prepare(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

// A disc with a soft top highlight and a darker rim.
void glossyDisc(QPainter& p, const QRectF& box, const QColor& colour) {
  // The gradient's centre sits 20% of the height above the box centre and reaches 65% of the
  // width, so the top is lit and the lower edge darkens toward the rim.
  QRadialGradient g(box.center() - QPointF(0, box.height() * 0.2), box.width() * 0.65);
  g.setColorAt(0, colour.lighter(135));
  g.setColorAt(1, colour.darker(115));
  // The rim width grows with the disc: a 116 pixel disc gets a pen about 2.9 pixels wide.
  p.setPen(QPen(colour.darker(150), box.width() / 40));
  p.setBrush(g);
  p.drawEllipse(box);
  QPainterPath shine;
  // The highlight spans 18% to 82% of the width and 6% to 46% of the height, a flat oval across
  // the top of the disc.
  shine.addEllipse(QRectF(box.x() + box.width() * 0.18, box.y() + box.height() * 0.06,
                          box.width() * 0.64, box.height() * 0.4));
  QLinearGradient s(shine.boundingRect().topLeft(), shine.boundingRect().bottomLeft());
  s.setColorAt(0, QColor(255, 255, 255, 150));
  s.setColorAt(1, QColor(255, 255, 255, 10));
  p.setPen(Qt::NoPen);
  p.setBrush(s);
  p.drawPath(shine);
}

// Callers pass a box 1 to 2 pixels above the disc's box, so the glyph looks centred on the disc.
void letter(QPainter& p, const QRectF& box, const QString& text, qreal size, bool serif = false) {
  QFont f(serif ? QStringLiteral("DejaVu Serif") : QStringLiteral("DejaVu Sans"));
  f.setPixelSize(static_cast<int>(size));
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(box, Qt::AlignCenter, text);
}

QImage house() {
  QImage img = canvas(256, 256);
  QPainter p(&img);
  prepare(p);
  // Body.
  QLinearGradient wall(0, 110, 0, 236);
  wall.setColorAt(0, QColor(255, 255, 255));
  wall.setColorAt(1, QColor(222, 226, 232));
  p.setPen(QPen(QColor(120, 120, 130), 5));
  p.setBrush(wall);
  p.drawRect(QRectF(52, 116, 152, 120));
  // Door and window.
  p.setBrush(QColor(150, 92, 50));
  p.drawRoundedRect(QRectF(108, 164, 42, 72), 6, 6);
  p.setBrush(QColor(120, 190, 240));
  p.drawRect(QRectF(70, 140, 28, 28));
  p.drawRect(QRectF(160, 140, 28, 28));
  // Roof.
  QPainterPath roof;
  roof.moveTo(18, 128);
  roof.lineTo(128, 26);
  roof.lineTo(238, 128);
  roof.lineTo(214, 128);
  roof.lineTo(128, 52);
  roof.lineTo(42, 128);
  roof.closeSubpath();
  QLinearGradient red(0, 26, 0, 128);
  red.setColorAt(0, QColor(235, 60, 50));
  red.setColorAt(1, QColor(170, 20, 20));
  p.setPen(QPen(QColor(110, 10, 10), 4));
  p.setBrush(red);
  QPainterPath full;
  full.moveTo(18, 128);
  full.lineTo(128, 26);
  full.lineTo(238, 128);
  full.closeSubpath();
  // The roof is the full triangle from the eaves at y 128 up to the peak; it is drawn after the
  // walls and covers their top edge.
  p.drawPath(full);
  // Chimney.
  p.setBrush(QColor(170, 20, 20));
  // The chimney is drawn last, so it sits in front of the roof.
  p.drawRect(QRectF(176, 46, 22, 44));
  return img;
}

QImage circleLetter(const QColor& colour, const QString& text, bool serif) {
  QImage img = canvas(128, 128);
  QPainter p(&img);
  prepare(p);
  glossyDisc(p, QRectF(6, 6, 116, 116), colour);
  // The text box is the disc box moved up 2 pixels; the glyph is 78 pixels high on a 116 pixel
  // disc.
  letter(p, QRectF(6, 4, 116, 116), text, 78, serif);
  return img;
}

QImage triangle() {
  QImage img = canvas(128, 128);
  QPainter p(&img);
  prepare(p);
  QPainterPath path;
  path.moveTo(64, 8);
  path.lineTo(122, 116);
  path.lineTo(6, 116);
  path.closeSubpath();
  QLinearGradient g(0, 8, 0, 116);
  g.setColorAt(0, QColor(255, 190, 70));
  g.setColorAt(1, QColor(235, 110, 20));
  p.setPen(QPen(QColor(170, 70, 10), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(g);
  p.drawPath(path);
  // Three list lines inside.
  p.setPen(QPen(Qt::white, 8, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(52, 60), QPointF(76, 60));
  p.drawLine(QPointF(42, 80), QPointF(86, 80));
  p.drawLine(QPointF(32, 100), QPointF(96, 100));
  return img;
}

QImage fourSquares() {
  QImage img = canvas(128, 128);
  QPainter p(&img);
  prepare(p);
  const QColor colours[4] = {QColor(230, 60, 50), QColor(60, 170, 70), QColor(40, 120, 220),
                             QColor(245, 180, 30)};
  for (int i = 0; i < 4; ++i) {
    // i%2 picks the column and i/2 the row, so the four 52 pixel squares sit 60 pixels apart with
    // an 8 pixel gap.
    const QRectF box(8 + (i % 2) * 60, 8 + (i / 2) * 60, 52, 52);
    QLinearGradient g(box.topLeft(), box.bottomLeft());
    g.setColorAt(0, colours[i].lighter(130));
    g.setColorAt(1, colours[i]);
    p.setPen(QPen(colours[i].darker(140), 3));
    p.setBrush(g);
    p.drawRoundedRect(box, 8, 8);
  }
  return img;
}

// Builds teeth*4 points around the centre: in each group of four the first two lie on the outer
// radius and the next two on the inner one, which gives flat-topped teeth. With 8 teeth that is 32
// points 11.25 degrees apart. A circle of 0.45 times the inner radius is then cut out as the axle
// hole.
QPainterPath gear(QPointF c, qreal outer, qreal inner, int teeth) {
  QPainterPath path;
  for (int i = 0; i < teeth * 4; ++i) {
    const qreal a = (i / static_cast<qreal>(teeth * 4)) * 2 * M_PI;
    const qreal r = (i % 4 < 2) ? outer : inner;
    const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
    if (i == 0)
      path.moveTo(pt);
    else
      path.lineTo(pt);
  }
  path.closeSubpath();
  QPainterPath hole;
  hole.addEllipse(c, inner * 0.45, inner * 0.45);
  return path.subtracted(hole);
}

QImage documentGear() {
  QImage img = canvas(128, 128);
  QPainter p(&img);
  prepare(p);
  QPainterPath doc;
  doc.moveTo(14, 6);
  doc.lineTo(74, 6);
  doc.lineTo(98, 30);
  doc.lineTo(98, 120);
  doc.lineTo(14, 120);
  doc.closeSubpath();
  p.setPen(QPen(QColor(110, 120, 135), 4, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
  p.setBrush(QColor(250, 250, 252));
  p.drawPath(doc);
  p.setBrush(QColor(215, 220, 228));
  QPainterPath fold;
  fold.moveTo(74, 6);
  fold.lineTo(74, 30);
  fold.lineTo(98, 30);
  fold.closeSubpath();
  p.drawPath(fold);
  p.setPen(QPen(QColor(150, 160, 175), 6, Qt::SolidLine, Qt::RoundCap));
  for (int y : {44, 60, 76}) p.drawLine(28, y, 70, y);
  // The gradient runs from 64 to 126, close to the gear's span of 62 to 126 (centre 94, outer
  // radius 32).
  QLinearGradient g(0, 64, 0, 126);
  g.setColorAt(0, QColor(120, 130, 145));
  g.setColorAt(1, QColor(60, 70, 85));
  p.setPen(QPen(QColor(40, 45, 55), 2));
  p.setBrush(g);
  // Drawn last, so the gear covers the document's lower right corner.
  p.drawPath(gear(QPointF(92, 94), 32, 24, 8));
  return img;
}

QImage exitCross() {
  QImage img = canvas(128, 128);
  QPainter p(&img);
  prepare(p);
  glossyDisc(p, QRectF(6, 6, 116, 116), QColor(240, 120, 30));
  p.setPen(QPen(Qt::white, 16, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(42, 42), QPointF(86, 86));
  p.drawLine(QPointF(86, 42), QPointF(42, 86));
  return img;
}

QImage questionMark() {
  QImage img = canvas(80, 80);
  QPainter p(&img);
  prepare(p);
  glossyDisc(p, QRectF(3, 3, 74, 74), QColor(240, 120, 30));
  letter(p, QRectF(3, 2, 74, 74), QStringLiteral("?"), 50);
  return img;
}

QImage banner(const QString& name) {
  // RGB32 has no alpha, since banners are saved as JPEG; the gradient fill covers every pixel
  // first.
  QImage img(695, 38, QImage::Format_RGB32);
  QPainter p(&img);
  prepare(p);
  QLinearGradient strip(0, 0, 0, 38);
  strip.setColorAt(0, QColor(214, 98, 40));
  strip.setColorAt(1, kOrange);
  p.fillRect(img.rect(), strip);
  // A darker line along the bottom ties the strip to the page under it.
  p.fillRect(QRect(0, 36, 695, 2), kOrange.darker(130));
  // The light tab carrying the page name.
  QPainterPath tab;
  // The tab rises from the bottom left, rounds its top corners with quadratic curves, then slopes
  // back to the bottom at x 136.
  tab.moveTo(0, 38);
  tab.lineTo(0, 8);
  tab.quadTo(0, 4, 4, 4);
  tab.lineTo(112, 4);
  tab.quadTo(118, 4, 122, 12);
  tab.lineTo(136, 38);
  tab.closeSubpath();
  QLinearGradient light(0, 4, 0, 38);
  light.setColorAt(0, QColor(255, 250, 240));
  light.setColorAt(1, QColor(255, 225, 190));
  p.setPen(Qt::NoPen);
  p.setBrush(light);
  p.drawPath(tab);
  QFont f(QString::fromLatin1(kFont));
  f.setPixelSize(16);
  f.setBold(true);
  p.setFont(f);
  p.setPen(kOrange);
  // The name box runs from x 6 to 124, inside the tab, which is widest at its top.
  p.drawText(QRectF(6, 6, 118, 32), Qt::AlignCenter, name);
  return img;
}

QImage splash() {
  QImage img(460, 280, QImage::Format_RGB32);
  QPainter p(&img);
  prepare(p);
  QLinearGradient bg(0, 0, 460, 280);
  bg.setColorAt(0, QColor(236, 128, 52));
  bg.setColorAt(1, kOrange);
  p.fillRect(img.rect(), bg);
  // Soft rings in the corner.
  p.setPen(QPen(QColor(255, 255, 255, 40), 18));
  p.setBrush(Qt::NoBrush);
  // Both rings are centred near the top right corner, so most of each ring falls outside the
  // picture.
  p.drawEllipse(QPointF(430, 40), 90, 90);
  p.drawEllipse(QPointF(430, 40), 150, 150);
  // Two boxes and an arrow between them: one listing copied into another shop.
  auto box = [&](QRectF r, const QString& caption) {
    // The pen and font are set again on every call, because the caption step leaves the pen white.
    p.setPen(QPen(QColor(255, 255, 255, 230), 3));
    p.setBrush(QColor(255, 255, 255, 60));
    p.drawRoundedRect(r, 10, 10);
    QFont f(QString::fromLatin1(kFont));
    f.setPixelSize(20);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, caption);
  };
  box(QRectF(40, 150, 130, 70), QStringLiteral("1688"));
  box(QRectF(290, 150, 130, 70), QStringLiteral("淘宝"));
  p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // A shaft from x 190 to 266 with two strokes meeting at (268, 185) forms the arrowhead pointing
  // at the right box.
  p.drawLine(QPointF(190, 185), QPointF(266, 185));
  p.drawLine(QPointF(250, 170), QPointF(268, 185));
  p.drawLine(QPointF(250, 200), QPointF(268, 185));
  QFont title(QStringLiteral("DejaVu Sans"));
  title.setPixelSize(46);
  title.setBold(true);
  p.setFont(title);
  p.setPen(Qt::white);
  p.drawText(QRectF(40, 28, 380, 60), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Tessavo"));
  QFont sub(QString::fromLatin1(kFont));
  sub.setPixelSize(18);
  p.setFont(sub);
  p.drawText(QRectF(42, 88, 400, 30), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("阿里巴巴宝贝复制到淘宝助理"));
  QFont small(QStringLiteral("DejaVu Sans"));
  small.setPixelSize(13);
  p.setFont(small);
  // Right-aligned in a box ending at x 446, 14 pixels from the right edge.
  p.drawText(QRectF(0, 246, 446, 24), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("V2.06"));
  return img;
}

// The contact picture on the start page; two frames the page alternates to catch the eye.
QImage contact(bool lit) {
  QImage img = canvas(90, 22);
  QPainter p(&img);
  prepare(p);
  p.setPen(QPen(kOrange.darker(120), 1));
  p.setBrush(lit ? QColor(255, 150, 60) : kLightOrange);
  // The 0.5 offset puts the 1 pixel border on pixel centres, so it stays sharp, and 89 by 21 keeps
  // it inside the 90 by 22 canvas.
  p.drawRoundedRect(QRectF(0.5, 0.5, 89, 21), 5, 5);
  // A speech bubble.
  p.setPen(Qt::NoPen);
  // The lit frame changes both the background and the bubble colour, so the two frames differ when
  // the page alternates them.
  p.setBrush(lit ? QColor(255, 255, 180) : Qt::white);
  p.drawEllipse(QRectF(5, 4, 16, 11));
  QPainterPath tail;
  tail.moveTo(8, 13);
  tail.lineTo(6, 18);
  tail.lineTo(12, 14);
  tail.closeSubpath();
  p.drawPath(tail);
  QFont f(QString::fromLatin1(kFont));
  f.setPixelSize(12);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRectF(24, 0, 64, 22), Qt::AlignCenter, QStringLiteral("联系我们"));
  return img;
}

QImage programIcon() {
  QImage img = canvas(256, 256);
  QPainter p(&img);
  prepare(p);
  QLinearGradient g(0, 0, 0, 256);
  g.setColorAt(0, QColor(240, 130, 50));
  g.setColorAt(1, kOrange);
  p.setPen(QPen(kOrange.darker(140), 6));
  p.setBrush(g);
  p.drawRoundedRect(QRectF(8, 8, 240, 240), 44, 44);
  // Two stacked sheets: a listing and its copy.
  p.setPen(QPen(QColor(255, 255, 255, 200), 8));
  p.setBrush(QColor(255, 255, 255, 70));
  p.drawRoundedRect(QRectF(52, 44, 110, 140), 12, 12);
  p.setBrush(QColor(255, 255, 255, 235));
  p.setPen(QPen(Qt::white, 8));
  // The front sheet is drawn after the back one and is more opaque, so it hides the overlap; the
  // letter uses the same rectangle, which centres it on that sheet.
  p.drawRoundedRect(QRectF(94, 80, 110, 140), 12, 12);
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(104);
  f.setBold(true);
  p.setFont(f);
  p.setPen(kOrange);
  p.drawText(QRectF(94, 80, 110, 140), Qt::AlignCenter, QStringLiteral("T"));
  return img;
}

// The default quality of -1 leaves the choice to Qt's writer. A failed write is reported and
// returns false; it does not stop main.
bool save(const QImage& image, const QDir& dir, const char* name, const char* format,
          int quality = -1) {
  const QString path = dir.filePath(QString::fromLatin1(name));
  if (!image.save(path, format, quality)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s %dx%d\n", name, image.width(), image.height());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The application object has to exist before any QPainter text drawing, which the offscreen
  // platform allows without a display.
  QGuiApplication app(argc, argv);
  // Usage errors exit with 2, kept apart from write failures, which exit with 1.
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: draw_pictures OUTPUT_DIR [ICON_THEME_DIR]\n");
    return 2;
  }
  QDir dir(QString::fromLocal8Bit(argv[1]));
  // Creates the output folder and any missing parents; it fails only if that is impossible.
  if (!dir.mkpath(QStringLiteral("."))) return 1;
  // Collects failures with &= so every picture is still attempted after one fails.
  bool ok = true;
  ok &= save(house(), dir, "nav1_start.png", "PNG");
  ok &= save(circleLetter(QColor(40, 110, 220), QStringLiteral("Q"), false), dir, "nav2_single.png",
             "PNG");
  ok &= save(triangle(), dir, "nav3_list.png", "PNG");
  ok &= save(fourSquares(), dir, "nav4_shop.png", "PNG");
  ok &= save(documentGear(), dir, "nav5_config.png", "PNG");
  ok &= save(circleLetter(QColor(40, 110, 220), QStringLiteral("i"), true), dir, "nav6_help.png",
             "PNG");
  ok &= save(exitCross(), dir, "nav7_exit.png", "PNG");
  const struct {
    const char* file;
    const char* name;
  } banners[] = {{"banner_start.jpg", "开始页面"},  {"banner_single.jpg", "单个模式"},
                 {"banner_list.jpg", "列表模式"},   {"banner_shop.jpg", "店铺模式"},
                 {"banner_config.jpg", "下载配置"}, {"banner_help.jpg", "使用帮助"}};
  for (const auto& b : banners)
    ok &= save(banner(QString::fromUtf8(b.name)), dir, b.file, "JPEG", 92);
  ok &= save(splash(), dir, "splash.png", "PNG");
  ok &= save(contact(false), dir, "contact.png", "PNG");
  ok &= save(contact(true), dir, "contact_lit.png", "PNG");
  ok &= save(questionMark(), dir, "exit_question.png", "PNG");
  const QImage icon = programIcon();
  ok &= save(icon, dir, "app_icon.png", "PNG");
  if (argc == 3) {
    // The desktop's icon theme wants the program icon in its usual sizes:
    // ICON_THEME_DIR/<n>x<n>/apps/tessavo.png.
    const QDir theme(QString::fromLocal8Bit(argv[2]));
    // Each size is scaled down from the one 256 pixel drawing. The source is square, so
    // KeepAspectRatio gives exactly size by size.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
      const QString sub = QStringLiteral("%1x%1/apps").arg(size);
      // A theme folder that cannot be created ends the run at once with 1; pictures already saved
      // stay on disk.
      if (!theme.mkpath(sub)) return 1;
      const QImage scaled = icon.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      ok &= save(scaled, QDir(theme.filePath(sub)), "tessavo.png", "PNG");
    }
  }
  // Returns 1 if any save failed, even though later pictures were still written.
  return ok ? 0 : 1;
}
