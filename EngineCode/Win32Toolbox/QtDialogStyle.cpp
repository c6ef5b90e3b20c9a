/*
 * Wraps a fresh copy of the application's style and changes only the size of the check box and
 * radio button indicators and their gap to the label; every other metric comes from the wrapped
 * style.
 */
#include "Win32Toolbox/QtDialogStyle.h"

#include <QApplication>
#include <QStyleFactory>

namespace cv
{
namespace
{
constexpr int CLASSIC_IndicatorSize = 13;
constexpr int CLASSIC_IndicatorGap = 3;
}  // namespace

// A new instance is created by name because a proxy style takes ownership of the style it wraps.
QtDialogStyle::QtDialogStyle(QObject* parent) : QProxyStyle(QStyleFactory::create(QApplication::style()->name()))
{
    setParent(parent);
}

int QtDialogStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric)
    {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
        return CLASSIC_IndicatorSize;
    case PM_CheckBoxLabelSpacing:
    case PM_RadioButtonLabelSpacing:
        return CLASSIC_IndicatorGap;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}
}  // namespace cv
