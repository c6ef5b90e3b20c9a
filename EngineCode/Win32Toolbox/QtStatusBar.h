#pragma once
// The status bar of the Qt dialog: parts of fixed widths side by side (the last one
// reaching the right end), each with a small icon, a text and a tooltip.

#include <vector>

#include <QWidget>

#include "Win32Toolbox/DialogBackend.h"

namespace cv
{
class QtStatusBar : public QWidget
{
public:
    QtStatusBar(QWidget* parent, bool withTooltips);

    void SetParts(const std::vector<StatusBarPart>& parts);
    const std::vector<StatusBarPart>& GetParts() const { return m_Parts; }
    // A part's area in the bar; empty for an index out of range.
    QRect PartRect(int index) const;
    // The part under a point of the bar, -1 for none.
    int PartAt(const QPoint& point) const;
    // The tooltip shown at a point, empty for none.
    QString ToolTipAt(const QPoint& point) const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<StatusBarPart> m_Parts;
    bool m_WithTooltips;
};
}  // namespace cv
