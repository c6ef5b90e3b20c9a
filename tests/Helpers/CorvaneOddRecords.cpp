// A Windows engine library for the wine tests of CorvaneVersionProbe.exe: its records
// hold line breaks and '=' where a careless reader would split them, besides the records
// without a key or a value that every reader must skip. Built by tools/WindowsBuild only.

#ifndef _WIN32
#error "CorvaneOddRecords.cpp is a Windows library"
#endif

#include <cstdlib>

namespace
{
struct DebugVersionRecord
{
    const char* m_Key;
    const char* m_Value;
};

const DebugVersionRecord s_Records[] = {
    {"Revision", "12\r\n34"},
    {nullptr, "no key"},
    {"Key=With\nBreaks", "value=kept"},
    {"NoValue", nullptr},
    {"Snapshot", "odd-1"},
};
constexpr int s_RecordCount = static_cast<int>(sizeof(s_Records) / sizeof(s_Records[0]));
}  // namespace

extern "C" __declspec(dllexport) int GetDebugVersionInformation(DebugVersionRecord** outRecords)
{
    auto* records = static_cast<DebugVersionRecord*>(std::malloc(sizeof(s_Records)));
    if (records == nullptr)
        return 0;
    for (int i = 0; i < s_RecordCount; ++i)
        records[i] = s_Records[i];
    *outRecords = records;
    return s_RecordCount;
}

extern "C" __declspec(dllexport) void FreeDebugVersionInformation(DebugVersionRecord* records)
{
    std::free(records);
}
