#pragma once
// The stand-in server's files, carried inside steamcmd.exe. The bytes are put in at
// build time (StandInPayload.cpp is generated from StandInPayload.cpp.in).

#include <cstddef>

extern "C"
{
    extern const unsigned char g_StandInStarterBegin[];
    extern const unsigned char g_StandInStarterEnd[];
    extern const unsigned char g_StandInServerBegin[];
    extern const unsigned char g_StandInServerEnd[];
    extern const unsigned char g_StandInEngineLibraryBegin[];
    extern const unsigned char g_StandInEngineLibraryEnd[];
}

namespace standin
{
struct PayloadFile
{
    const char* m_RelativePath;  // below the install folder
    const unsigned char* m_Begin;
    const unsigned char* m_End;
    size_t Size() const { return static_cast<size_t>(m_End - m_Begin); }
};

inline const PayloadFile g_PayloadFiles[] = {
    {"TarvosSandboxServer.exe", g_StandInStarterBegin, g_StandInStarterEnd},
    {"TarvosSandbox/Binaries/Win64/TarvosSandboxServer-Win64-Test.exe", g_StandInServerBegin, g_StandInServerEnd},
    {"TarvosSandbox/Binaries/Win64/Corvane.dll", g_StandInEngineLibraryBegin, g_StandInEngineLibraryEnd},
};
}  // namespace standin
