#pragma once
// The main window as data: every control with its id, kind, text and place.

#include "Win32Toolbox/DialogTemplate.h"

namespace dsl
{
const cv::DialogTemplate& MainWindowTemplate();
}
