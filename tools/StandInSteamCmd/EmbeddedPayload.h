#pragma once
// The stand-in server's files, carried inside steamcmd.exe: the Linux programs always,
// the Windows ones when the build had a Windows compiler. The bytes are put in at build
// time (StandInPayload.cpp and StandInWindowsPayload.cpp are generated from their .in
// files; NoWindowsPayload.cpp stands in for the second without a Windows compiler).

#include <cstddef>

namespace standin
{
struct PayloadFile
{
    const char* m_RelativePath;  // below the install folder
    const unsigned char* m_Begin;
    const unsigned char* m_End;
    size_t Size() const { return static_cast<size_t>(m_End - m_Begin); }
};

struct ServerPayload
{
    const char* m_PlatformName;  // for the log: "Linux", "Windows"
    const PayloadFile* m_Files;
    size_t m_FileCount;  // 0: this build carries no server for the platform
};

// Where each platform's files go: the names are the game's on both.
constexpr const char* PAYLOAD_StarterPath = "TarvosSandboxServer.exe";
constexpr const char* PAYLOAD_ServerPath = "TarvosSandbox/Binaries/Win64/TarvosSandboxServer-Win64-Test.exe";
constexpr const char* PAYLOAD_EngineLibraryPath = "TarvosSandbox/Binaries/Win64/Corvane.dll";

extern const ServerPayload g_LinuxPayload;
extern const ServerPayload g_WindowsPayload;
}  // namespace standin
