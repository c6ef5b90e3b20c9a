/*
 * A label that lets the mouse through until it is given a click handler, draws its text shortened
 * in the middle when eliding is on, and calls the handler on a left-button release inside it.
 */
#include "Win32Toolbox/QtLabel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace cv
{
QtLabel::QtLabel(QWidget* parent) : QLabel(parent)
{
    // Starts transparent, since a new label has no handler yet.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QtLabel::SetClickHandler(std::function<void()> onClick)
{
    m_OnClick = std::move(onClick);
    // An empty handler turns transparency back on, so clicks again reach the widget below.
    setAttribute(Qt::WA_TransparentForMouseEvents, !m_OnClick);
}

QString QtLabel::DisplayedText() const
{
    if (!m_ElideMiddle)
        return text();
    // Elided to the contents width, so frame and margins are not counted.
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

void QtLabel::paintEvent(QPaintEvent* event)
{
    if (!m_ElideMiddle)
    {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // Drawn from DisplayedText, so what is painted always matches what DisplayedText reports.
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(), isEnabled(),
                          DisplayedText(), foregroundRole());
}

void QtLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // The release must fall inside the label: pressing and then dragging out clicks nothing.
    if (m_OnClick && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    {
        event->accept();
        m_OnClick();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}
}  // namespace cv
