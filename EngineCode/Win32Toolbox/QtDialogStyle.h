#pragma once
// The look of the Qt dialog's check boxes and radio buttons: indicators and gaps of the
// classic dialog's measure, so that their texts fit controls sized in dialog units.

#include <QProxyStyle>

namespace cv
{
class QtDialogStyle : public QProxyStyle
{
public:
    // Draws as the application's style does; owned by parent.
    explicit QtDialogStyle(QObject* parent);

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;
};
}  // namespace cv
