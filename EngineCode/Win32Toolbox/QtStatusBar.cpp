/*
 * Draws a row of parts whose places come from their widths, each framed, with an optional icon and
 * right-elided text, and answers tooltip events for the part under the mouse. PartRect is the one
 * geometry behind hit-testing, tooltip areas and painting, so all three agree. SetParts copies the
 * parts and schedules a repaint.
 */
#include "Win32Toolbox/QtStatusBar.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>

#include "Win32Toolbox/IconPainter.h"

namespace cv
{
namespace
{
// Icons are drawn in a square of this side, in pixels.
constexpr int STATUSBAR_IconSize = 16;
// Gap between the frame's left edge, the icon and the text, and between the text and the right
// edge.
constexpr int STATUSBAR_Padding = 3;
}  // namespace

QtStatusBar::QtStatusBar(QWidget* parent, bool withTooltips) : QWidget(parent), m_WithTooltips(withTooltips)
{
    // The background is filled with the palette before painting, since paintEvent does not clear
    // it.
    setAutoFillBackground(true);
}

void QtStatusBar::SetParts(const std::vector<StatusBarPart>& parts)
{
    m_Parts = parts;
    update();
}

QRect QtStatusBar::PartRect(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_Parts.size()))
        return {};
    // Right edges are the running sums of the widths; the last part takes what is left.
    int left = 0;
    // Example: widths 100, 80, 50 in a bar 300 wide; part 1 spans 100 to 179, and the last part
    // spans 180 to 299, its own 50 ignored.
    for (int i = 0; i < index; ++i)
        left += m_Parts[static_cast<size_t>(i)].m_Width;
    const bool last = index + 1 == static_cast<int>(m_Parts.size());
    const int right = last ? width() : left + m_Parts[static_cast<size_t>(index)].m_Width;
    // A rect built from two points includes both, hence right - 1.
    return QRect(QPoint(left, 0), QPoint(right - 1, height() - 1));
}

int QtStatusBar::PartAt(const QPoint& point) const
{
    for (int i = 0; i < static_cast<int>(m_Parts.size()); ++i)
    {
        // The first part whose rect holds the point wins; with no parts, or a point outside the
        // bar, the result is -1.
        if (PartRect(i).contains(point))
            return i;
    }
    return -1;
}

QString QtStatusBar::ToolTipAt(const QPoint& point) const
{
    const int part = PartAt(point);
    // A bar made without tooltips returns empty for every point.
    if (!m_WithTooltips || part < 0)
        return {};
    return QString::fromUtf8(m_Parts[static_cast<size_t>(part)].m_Tooltip);
}

bool QtStatusBar::event(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QString tip = ToolTipAt(help->pos());
    if (tip.isEmpty())
    {
        // Hides a tip still shown from another part and leaves the event unaccepted.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    // Passing the part's rect lets the tip disappear once the mouse leaves that part.
    QToolTip::showText(help->globalPos(), tip, this, PartRect(PartAt(help->pos())));
    return true;
}

void QtStatusBar::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    // A line along the top edge parts the bar from what lies above it.
    painter.drawLine(0, 0, width() - 1, 0);
    for (int i = 0; i < static_cast<int>(m_Parts.size()); ++i)
    {
        const StatusBarPart& part = m_Parts[static_cast<size_t>(i)];
        // Inset 2 at the top to stay below that line, 1 elsewhere.
        const QRect area = PartRect(i).adjusted(1, 2, -1, -1);
        QStyleOption frame;
        frame.initFrom(this);
        frame.rect = area;
        style()->drawPrimitive(QStyle::PE_FrameStatusBarItem, &frame, &painter, this);
        // A separator after each part but the last.
        if (i + 1 < static_cast<int>(m_Parts.size()))
        {
            painter.setPen(palette().color(QPalette::Mid));
            painter.drawLine(area.right(), area.top() + 1, area.right(), area.bottom() - 1);
        }
        int textLeft = area.left() + STATUSBAR_Padding;
        // Icon id 0 stands for no icon.
        const QIcon& icon = part.m_IconId != 0 ? ResourceIcon(part.m_IconId) : QIcon();
        if (!icon.isNull())
        {
            // Centred on the area with a 1-pixel nudge: in a bar 22 high the area spans 2 to 20,
            // centre 11, so the icon spans 4 to 19; for the first part it starts at x 4 and the
            // text at 23.
            const QRect iconArea(textLeft, area.center().y() - STATUSBAR_IconSize / 2 + 1, STATUSBAR_IconSize,
                                 STATUSBAR_IconSize);
            icon.paint(&painter, iconArea, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
            textLeft = iconArea.right() + 1 + STATUSBAR_Padding;
        }
        const QRect textArea(QPoint(textLeft, area.top()), QPoint(area.right() - STATUSBAR_Padding, area.bottom()));
        const QString text =
            fontMetrics().elidedText(QString::fromUtf8(part.m_Text), Qt::ElideRight, textArea.width());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter, text);
    }
}
}  // namespace cv
