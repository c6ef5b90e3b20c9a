#pragma once
// Levels and categories of log entries.

#include <cstdint>

namespace cv
{
enum DebugLevel : uint32_t
{
    e_Info0 = 0,
    e_Info1 = 1,
    e_Info2 = 2,
    e_CodeWarning = 3,
    e_DataWarning = 4,
    e_DataError = 5,
    e_CodeError = 6,
    e_Important = 7,
    e_DebugLevelCount = 8,
};

// Indices into the fixed category table (621 entries). Only the categories this
// system logs under are named here; CategoryName() gives every entry's name.
enum CodeNames : int32_t
{
    e_Root = 0,
    e_Core = 11,
    e_Initialization = 12,
    e_ErrorHandling = 13,
    e_StdErr = 75,
    e_StdOut = 76,
    e_Main = 77,
    e_BugReport = 127,
    e_IOFIle = 414,
    e_Server = 535,
    e_URLWrapper = 577,
    e_DedicatedServerLauncher = 606,
    e_CodeNamesCount = 621,
};

// Log-output flags of an application.
enum LogOutputs : uint32_t
{
    LOGOUTPUT_Console = 0x1,
    LOGOUTPUT_File = 0x2,
};
}  // namespace cv
