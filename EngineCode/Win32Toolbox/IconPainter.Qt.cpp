/*
 * Draws a picture for each known icon id with QPainter on a fixed 32-unit grid and caches the
 * resulting icons at several sizes. Paint maps an id to one drawing function, or returns false for
 * an id it does not know. PaintIconImage prepares a transparent, antialiased image scaled so that
 * the grid fills it. ResourceIcon paints one image per size into a QIcon the first time an id is
 * asked for. The cache is one map shared by every caller; only ClearIconCache empties it, which
 * invalidates the references ResourceIcon has handed out.
 */
#include "Win32Toolbox/IconPainter.h"

#include <cmath>
#include <map>

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace cv
{
namespace
{
// Every picture is drawn on a 32 × 32 grid and scaled to the size asked for.
constexpr double ICONGRID_Size = 32.0;

const QColor g_Green(46, 160, 67);
const QColor g_Red(210, 45, 45);
const QColor g_Amber(245, 170, 20);
const QColor g_Grey(150, 150, 150);
const QColor g_Blue(40, 110, 200);
const QColor g_Ink(40, 40, 40);

QPen Stroke(const QColor& color, double width)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Shared round background: a filled circle inset 2 units from each edge, outlined in a darker
// shade of its fill.
void Disc(QPainter& p, const QColor& fill)
{
    p.setPen(Stroke(fill.darker(130), 1.5));
    p.setBrush(fill);
    p.drawEllipse(QRectF(2, 2, 28, 28));
}

void PaintPassed(QPainter& p)
{
    Disc(p, g_Green);
    p.setPen(Stroke(Qt::white, 4));
    p.drawPolyline(QPolygonF({QPointF(9, 16.5), QPointF(14, 21.5), QPointF(23, 10.5)}));
}

void PaintFailed(QPainter& p)
{
    Disc(p, g_Red);
    p.setPen(Stroke(Qt::white, 4));
    p.drawLine(QPointF(10.5, 10.5), QPointF(21.5, 21.5));
    p.drawLine(QPointF(21.5, 10.5), QPointF(10.5, 21.5));
}

void PaintWarning(QPainter& p)
{
    p.setPen(Stroke(g_Amber.darker(140), 1.5));
    p.setBrush(g_Amber);
    p.drawPolygon(QPolygonF({QPointF(16, 2.5), QPointF(30, 28.5), QPointF(2, 28.5)}));
    p.setPen(Stroke(g_Ink, 3.5));
    p.drawLine(QPointF(16, 11), QPointF(16, 19));
    p.setPen(Qt::NoPen);
    p.setBrush(g_Ink);
    p.drawEllipse(QPointF(16, 24.2), 2, 2);
}

// Not tested yet: a hollow grey ring with a dash, so that it never reads as a result.
void PaintUntested(QPainter& p)
{
    p.setPen(Stroke(g_Grey, 3));
    p.setBrush(QColor(235, 235, 235));
    p.drawEllipse(QRectF(3.5, 3.5, 25, 25));
    p.setPen(Stroke(g_Grey.darker(120), 3.5));
    p.drawLine(QPointF(10.5, 16), QPointF(21.5, 16));
}

void PaintNotInstalled(QPainter& p)
{
    Disc(p, g_Grey);
    QFont font;
    font.setPixelSize(22);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    // The font's pixel size is in grid units, so the painter's scale enlarges or shrinks it with
    // the rest of the picture.
    p.drawText(QRectF(2, 2, 28, 28), Qt::AlignCenter, QStringLiteral("?"));
}

void PaintInformation(QPainter& p)
{
    Disc(p, g_Blue);
    p.setPen(Stroke(Qt::white, 4));
    p.drawLine(QPointF(16, 14.5), QPointF(16, 23.5));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(16, 9), 2.4, 2.4);
}

void PaintPlay(QPainter& p)
{
    p.setPen(Stroke(g_Green.darker(140), 1.5));
    p.setBrush(g_Green);
    p.drawPolygon(QPolygonF({QPointF(8, 4), QPointF(28, 16), QPointF(8, 28)}));
}

void PaintStop(QPainter& p)
{
    p.setPen(Stroke(g_Red.darker(140), 1.5));
    p.setBrush(g_Red);
    p.drawRoundedRect(QRectF(5, 5, 22, 22), 3, 3);
}

void PaintPower(QPainter& p, const QColor& color)
{
    p.setPen(Stroke(color, 3.5));
    p.setBrush(Qt::NoBrush);
    // The ring opens at the top, where the stroke stands.
    p.drawArc(QRectF(5, 6, 22, 22), 120 * 16, -240 * 16);
    p.drawLine(QPointF(16, 3), QPointF(16, 15));
}

void PaintShuttingDown(QPainter& p)
{
    PaintPower(p, g_Amber.darker(115));
    p.setPen(Qt::NoPen);
    p.setBrush(g_Red);
    p.drawEllipse(QPointF(25, 25), 5, 5);
    p.setPen(Stroke(Qt::white, 2));
    p.drawLine(QPointF(22.5, 25), QPointF(27.5, 25));
}

void PaintPage(QPainter& p, const QRectF& page)
{
    p.setPen(Stroke(g_Ink, 1.5));
    p.setBrush(Qt::white);
    p.drawRect(page);
}

void PaintServerLog(QPainter& p)
{
    PaintPage(p, QRectF(6, 3, 20, 26));
    p.setPen(Stroke(g_Blue, 2));
    for (int line = 0; line < 5; ++line)
        p.drawLine(QPointF(10, 9 + line * 4), QPointF(line % 2 == 0 ? 22 : 19, 9 + line * 4));
}

void PaintCopy(QPainter& p)
{
    PaintPage(p, QRectF(4, 3, 16, 19));
    PaintPage(p, QRectF(12, 10, 16, 19));
    p.setPen(Stroke(g_Grey, 1.5));
    for (int line = 0; line < 3; ++line)
        p.drawLine(QPointF(15, 16 + line * 4), QPointF(25, 16 + line * 4));
}

void PaintConfiguration(QPainter& p)
{
    QPainterPath gear;
    const QPointF centre(16, 16);
    // Sixteen segments of π/8 each alternate between a tooth on radius 14 and a gap on radius
    // 10.5. Each segment adds two points at ±0.34 of a segment from its middle, so segment 0 gives
    // angles 0.16·π/8 and 0.84·π/8. The first point starts the path and every later one extends
    // it.
    const int teeth = 8;
    for (int i = 0; i < teeth * 2; ++i)
    {
        // Each tooth is a pair of points on the outer radius, each gap a pair on the inner one.
        const double radius = (i % 2 == 0) ? 14.0 : 10.5;
        for (double offset : {-0.17, 0.17})
        {
            const double angle = (i + 0.5 + offset * 2) * M_PI / teeth;
            const QPointF point(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
            if (gear.elementCount() == 0)
                gear.moveTo(point);
            else
                gear.lineTo(point);
        }
    }
    gear.closeSubpath();
    // The centre circle is a second subpath; odd-even filling leaves it as a hole through the
    // gear.
    gear.addEllipse(centre, 4.5, 4.5);
    gear.setFillRule(Qt::OddEvenFill);
    p.setPen(Stroke(g_Ink, 1.2));
    p.setBrush(QColor(120, 130, 145));
    p.drawPath(gear);
}

void PaintSummary(QPainter& p)
{
    p.setPen(Stroke(g_Ink, 1.5));
    p.setBrush(QColor(190, 140, 80));
    p.drawRoundedRect(QRectF(5, 4, 22, 26), 2, 2);
    PaintPage(p, QRectF(8, 8, 16, 19));
    p.setBrush(g_Grey);
    p.drawRoundedRect(QRectF(11, 2, 10, 5), 1.5, 1.5);
    p.setPen(Stroke(g_Blue, 1.8));
    for (int line = 0; line < 3; ++line)
        p.drawLine(QPointF(11, 13 + line * 4.5), QPointF(21, 13 + line * 4.5));
}

// A ring of eight dots with the bright one a quarter turn further on each frame.
void PaintUpdating(QPainter& p, int frame)
{
    p.setPen(Qt::NoPen);
    for (int dot = 0; dot < 8; ++dot)
    {
        // age counts how many places a dot trails the bright one: frame 1 gives dot 2 age 0 (alpha
        // 255) and dot 1 age 7 (alpha 73). Adding 8 keeps the remainder non-negative for frames 0
        // to 3.
        const int age = (dot - frame * 2 + 8) % 8;
        QColor color = g_Blue;
        color.setAlpha(255 - age * 26);
        p.setBrush(color);
        // Dot 0 sits at the top; with y growing downwards, larger angles go clockwise on screen.
        const double angle = dot * M_PI / 4 - M_PI / 2;
        p.drawEllipse(QPointF(16 + 11 * std::cos(angle), 16 + 11 * std::sin(angle)), 3.4, 3.4);
    }
}

void PaintStatusLoad(QPainter& p)
{
    p.setPen(Stroke(g_Ink, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(3, 29), QPointF(29, 29));
    const double heights[] = {8, 14, 20, 25};
    for (int bar = 0; bar < 4; ++bar)
    {
        p.setBrush(bar < 3 ? g_Blue : g_Amber);
        // Bars start at x 4, 10.5, 17 and 23.5 and rise from the baseline at y 29; only the last
        // and tallest is amber.
        p.drawRect(QRectF(4 + bar * 6.5, 29 - heights[bar], 5, heights[bar]));
    }
}

void PaintStatusUptime(QPainter& p)
{
    p.setPen(Stroke(g_Ink, 1.8));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(3, 3, 26, 26));
    p.setPen(Stroke(g_Blue, 2.5));
    p.drawLine(QPointF(16, 16), QPointF(16, 8));
    p.drawLine(QPointF(16, 16), QPointF(22, 19));
}

void PaintWindow(QPainter& p)
{
    p.setPen(Stroke(g_Ink, 1.5));
    for (int unit = 0; unit < 3; ++unit)
    {
        const QRectF box(4, 3 + unit * 9, 24, 7.5);
        p.setBrush(QColor(60, 75, 100));
        p.drawRoundedRect(box, 1.5, 1.5);
        // The pen is dropped for the dot and bar and restored at the end of each pass, so the next
        // box gets its outline again.
        p.setPen(Qt::NoPen);
        p.setBrush(unit == 0 ? g_Green : QColor(120, 200, 255));
        p.drawEllipse(QPointF(8, box.center().y()), 1.6, 1.6);
        p.setBrush(QColor(200, 205, 215));
        p.drawRect(QRectF(13, box.center().y() - 0.8, 11, 1.6));
        p.setPen(Stroke(g_Ink, 1.5));
    }
}

bool Paint(QPainter& p, int iconId)
{
    switch (iconId)
    {
    case 101: PaintWindow(p); return true;
    case 107: PaintPower(p, g_Blue); return true;
    case 109: PaintShuttingDown(p); return true;
    case 110: PaintStatusLoad(p); return true;
    case 111: PaintStatusUptime(p); return true;
    case 112: PaintInformation(p); return true;
    case 113: PaintPassed(p); return true;
    case 114: PaintFailed(p); return true;
    case 115: PaintWarning(p); return true;
    case 116: PaintServerLog(p); return true;
    case 120: PaintPlay(p); return true;
    case 121: PaintStop(p); return true;
    case 122: PaintCopy(p); return true;
    case 124: PaintConfiguration(p); return true;
    case 127:
    case 128:
    case 129:
    // Ids 127 to 130 become frames 0 to 3 of the same animation.
    case 130: PaintUpdating(p, iconId - 127); return true;
    case 131: PaintNotInstalled(p); return true;
    case 132: PaintUntested(p); return true;
    case 133: PaintSummary(p); return true;
    default: return false;
    }
}

std::map<int, QIcon>& IconCache()
{
    // Never destroyed at exit: pixmaps must not outlive the application object, so the
    // session clears the cache while that still exists.
    static auto* s_Icons = new std::map<int, QIcon>();
    return *s_Icons;
}
}  // namespace

QImage PaintIconImage(int iconId, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // A size of 16 scales by 0.5 and a size of 64 by 2, so pen widths and fonts scale with the
    // picture.
    painter.scale(size / ICONGRID_Size, size / ICONGRID_Size);
    const bool painted = Paint(painter, iconId);
    // The painter is ended before the image is returned, so all drawing is finished. An unknown id
    // gives a null image rather than a blank one.
    painter.end();
    return painted ? image : QImage();
}

const QIcon& ResourceIcon(int iconId)
{
    std::map<int, QIcon>& cache = IconCache();
    auto found = cache.find(iconId);
    if (found != cache.end())
        return found->second;
    QIcon icon;
    // Sizes are tried smallest first. The first null image stops the loop, so an unknown id gets a
    // QIcon with no pixmaps, and that icon is cached like any other.
    for (int size : {16, 20, 24, 32, 48, 64})
    {
        const QImage image = PaintIconImage(iconId, size);
        if (image.isNull())
            break;
        icon.addPixmap(QPixmap::fromImage(image));
    }
    // std::map does not move its elements on insertion, so this reference stays valid until
    // ClearIconCache empties the map.
    return cache.emplace(iconId, icon).first->second;
}

void ClearIconCache()
{
    // After this, every reference ResourceIcon returned dangles, and icons are painted afresh on
    // their next use.
    IconCache().clear();
}
}  // namespace cv
