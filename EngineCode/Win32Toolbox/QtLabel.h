#pragma once
// A text label of the Qt dialog: optionally shortened in the middle when it does not
// fit (a path keeps its start and its file name), optionally reporting clicks.

#include <functional>

#include <QLabel>

namespace cv
{
class QtLabel : public QLabel
{
public:
    explicit QtLabel(QWidget* parent);

    void SetElideMiddle(bool elide) { m_ElideMiddle = elide; }
    // Without a handler the label lets the mouse through to what lies below, as a
    // static text does.
    void SetClickHandler(std::function<void()> onClick);
    // The text as drawn in the label's present width.
    QString DisplayedText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_ElideMiddle = false;
    std::function<void()> m_OnClick;
};
}  // namespace cv
