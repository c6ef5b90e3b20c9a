#pragma once
// The top-level window of the Qt dialog: a menu bar above a client area in which the
// controls stand at absolute pixel positions. The close box and resizing are reported
// to the dialog instead of being acted on.

#include <functional>

#include <QMainWindow>
#include <QSize>
#include <QWidget>

namespace cv
{
// The area below the menu bar; its size is the dialog's client size.
class QtClientArea : public QWidget
{
public:
    explicit QtClientArea(QSize preferredSize) : m_PreferredSize(preferredSize) {}

    QSize sizeHint() const override { return m_PreferredSize; }
    std::function<void(QSize)> m_OnResize;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QSize m_PreferredSize;
};

class QtDialogWindow : public QMainWindow
{
public:
    QtDialogWindow();

    // The close box: the window stays open unless the program closes it with Destroy.
    std::function<void()> m_OnCloseRequest;
    // F5 anywhere in the window, before the key goes on.
    std::function<void()> m_OnRefreshKey;
    // Lets the next close go through (the program is done with the window).
    void AllowClose() { m_CloseAllowed = true; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_CloseAllowed = false;
};
}  // namespace cv
