#pragma once
// The fixed category table and the level display table of the logger.

#include <cstdint>

#include "Debug/LogTypes.h"

namespace cv
{
struct CodeNameInfo
{
    const char* m_Name;
    int32_t m_Parent;  // -1 for Root only
};
// One row per category, indexed by CodeNames.
extern const CodeNameInfo g_CodeNameTable[e_CodeNamesCount];

struct LevelDisplay
{
    const char* m_Name;
    int m_ConsoleAttribute;  // console character attribute (colour bits: 1 blue, 2 green, 4 red, 8 bright)
};
// One row per level, indexed by DebugLevel.
extern const LevelDisplay g_InfoLevelDisplay[e_DebugLevelCount];
}  // namespace cv
