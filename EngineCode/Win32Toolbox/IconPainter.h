#pragma once
// The program's icons, drawn rather than loaded: each resource id the window uses has
// a picture painted at any size, and a process-wide cache hands out each icon once made.
// Qt types: included by the toolkit's Qt files only.

#include <QIcon>
#include <QImage>

namespace cv
{
// The picture of an icon resource at size × size pixels; a null image for an id
// that has no picture.
QImage PaintIconImage(int iconId, int size);

// The icon of a resource id with its usual sizes, made on first use and kept; a null
// icon (also kept) for an id that has no picture. GUI thread only.
const QIcon& ResourceIcon(int iconId);

// Drops the cached icons; called before the application object goes away.
void ClearIconCache();
}  // namespace cv
