#pragma once
// A single-line edit of the Qt dialog: pastes can be handed to the dialog's owner
// instead of pasting, and its text can be concealed while it does not have the focus.

#include <functional>

#include <QLineEdit>

class QMenu;

namespace cv
{
class QtLineEdit : public QLineEdit
{
public:
    explicit QtLineEdit(QWidget* parent);

    // With a handler, every paste (keys, context menu, middle button, drop) calls it
    // and inserts nothing.
    void InterceptPaste(std::function<void()> onPaste);
    bool IsPasteIntercepted() const { return static_cast<bool>(m_OnPaste); }
    // Dots instead of the text while the edit does not have the focus.
    void SetConcealed(bool concealed);
    bool IsConcealed() const { return m_Concealed; }
    // The context menu as the edit shows it, its Paste routed like the keys.
    QMenu* CreateContextMenu();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void UpdateEchoMode();

    std::function<void()> m_OnPaste;
    bool m_Concealed = false;
};
}  // namespace cv
