#pragma once
// Whether a debugger watches this process, and stopping in it.

namespace cv
{
bool IsDebuggerAttached();
// Stops in the attached debugger; without one nothing happens.
void BreakIntoDebugger();
}  // namespace cv
