#pragma once
// The system's own text for an error number.

#include <string>

namespace cv
{
// The description the system gives for the error code (an errno value on Linux).
std::string GetSystemErrorText(int code);
}  // namespace cv
