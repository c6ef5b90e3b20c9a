// Built instead of StandInWindowsPayload.cpp when there was no Windows compiler: this
// steamcmd.exe carries no Windows server, and says so when asked for one.

#include "StandInSteamCmd/EmbeddedPayload.h"

namespace standin
{
const ServerPayload g_WindowsPayload = {"Windows", nullptr, 0};
}  // namespace standin
