#include "Win32Toolbox/QtLineEdit.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

namespace cv
{
QtLineEdit::QtLineEdit(QWidget* parent) : QLineEdit(parent) {}

void QtLineEdit::InterceptPaste(std::function<void()> onPaste)
{
    m_OnPaste = std::move(onPaste);
    // A dropped text would arrive unfiltered, past the handler.
    setAcceptDrops(!m_OnPaste);
}

void QtLineEdit::SetConcealed(bool concealed)
{
    m_Concealed = concealed;
    UpdateEchoMode();
}

void QtLineEdit::UpdateEchoMode()
{
    // Not PasswordEchoOnEdit: that mode empties the box at the first key typed.
    setEchoMode(m_Concealed && !hasFocus() ? QLineEdit::Password : QLineEdit::Normal);
}

void QtLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (m_OnPaste && event->matches(QKeySequence::Paste))
    {
        event->accept();
        m_OnPaste();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void QtLineEdit::mouseReleaseEvent(QMouseEvent* event)
{
    // The middle button pastes the X selection: with pastes intercepted it pastes nothing.
    if (m_OnPaste && event->button() == Qt::MiddleButton)
    {
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

QMenu* QtLineEdit::CreateContextMenu()
{
    QMenu* menu = createStandardContextMenu();
    if (!m_OnPaste)
        return menu;
    for (QAction* action : menu->actions())
    {
        // Newer Qt names the action; older Qt is known by its text, translated as Qt's own.
        const bool paste = action->objectName() == QLatin1String("edit-paste") ||
                           action->text().startsWith(QLineEdit::tr("&Paste"));
        if (!paste)
            continue;
        action->setObjectName(QStringLiteral("edit-paste"));
        QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
        QObject::connect(action, &QAction::triggered, this, [this]() {
            if (m_OnPaste)
                m_OnPaste();
        });
    }
    return menu;
}

void QtLineEdit::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = CreateContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void QtLineEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    UpdateEchoMode();
}

void QtLineEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // A context menu takes the focus for a moment; the text stays as it was.
    if (event->reason() != Qt::PopupFocusReason)
        UpdateEchoMode();
}
}  // namespace cv
