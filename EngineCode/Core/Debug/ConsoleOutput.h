#pragma once
// The console and the debugger channel as the logger sees them.

#include <string_view>

namespace cv
{
// Whether the standard output shows colours (a terminal).
bool ConsoleShowsColours();
// Switches what follows on the standard output to a console character attribute:
// colour bits 1 blue, 2 green, 4 red, 8 bright; 7 is the console's normal grey.
void SetConsoleColour(int attribute);
// Sends text to the debugger output, in one piece so that it is not interleaved.
void WriteDebuggerOutput(std::string_view text);
}  // namespace cv
