#include "Win32Toolbox/QtDialogWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QResizeEvent>

namespace cv
{
void QtClientArea::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_OnResize)
        m_OnResize(event->size());
}

QtDialogWindow::QtDialogWindow()
    : QMainWindow(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    // F5 reaches the focused control first; the filter sees it on its way there.
    qApp->installEventFilter(this);
}

void QtDialogWindow::closeEvent(QCloseEvent* event)
{
    if (m_CloseAllowed)
    {
        event->accept();
        return;
    }
    event->ignore();
    if (m_OnCloseRequest)
        m_OnCloseRequest();
}

bool QtDialogWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !m_OnRefreshKey)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    auto* widget = qobject_cast<QWidget*>(watched);
    // A key travels from the focus widget up through its parents: act on its first stop only.
    QWidget* focus = QApplication::focusWidget();
    const bool firstStop = widget != nullptr && widget == (focus != nullptr ? focus : static_cast<QWidget*>(this));
    if (key->key() == Qt::Key_F5 && firstStop && widget->window() == this)
        m_OnRefreshKey();
    return false;
}
}  // namespace cv
