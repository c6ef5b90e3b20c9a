#pragma once
// The desktop's window system for a program: whether there is one, starting and ending
// the session with it (message boxes and the clipboard then go to the desktop), and the
// real window for the dialog toolkit.

#include <memory>

namespace cv
{
class DialogBackend;

// True when a display can be reached: WAYLAND_DISPLAY or DISPLAY is set, or a window
// platform is named in QT_QPA_PLATFORM (offscreen for tests).
bool DesktopAvailable();
// Whether the X server a DISPLAY value names answers (a local one is tried; a remote
// one is taken as reachable).
bool LocalXServerReachable(const char* display);

// Starts the session once per process (later calls return true at once). argc must
// stay alive as long as the session. Installs the message-box presenter and the
// clipboard provider. False without a display.
bool StartDesktopSession(int& argc, char** argv);

// Takes the presenter and the clipboard provider back and ends the session; windows
// made in it must be gone.
void EndDesktopSession();

// A real window for FriendlyDialog::CreateWindow; null when no session runs.
std::unique_ptr<DialogBackend> CreateDesktopDialog();
}  // namespace cv
