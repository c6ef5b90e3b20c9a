// The stand-in engine library: only the two version exports. Revision and snapshot are
// fixed when the library is built.

#include "StandInServer/CorvaneVersionApi.h"

#include <cstdlib>
#include <new>

#ifndef STANDIN_SERVER_REVISION
#error "STANDIN_SERVER_REVISION must be defined by the build"
#endif
#ifndef STANDIN_SERVER_SNAPSHOT
#error "STANDIN_SERVER_SNAPSHOT must be defined by the build"
#endif

// The library is built with hidden symbols on Linux and as a DLL on Windows: only these
// two leave it, by visibility there and by the export table here.
#if defined(_WIN32)
#define CORVANE_EXPORT __declspec(dllexport)
#else
#define CORVANE_EXPORT __attribute__((visibility("default")))
#endif

namespace
{
const DebugVersionRecord s_Records[] = {
    {"Product", "TarvosSandbox stand-in server"},
    {"Revision", STANDIN_SERVER_REVISION},
    {"Snapshot", STANDIN_SERVER_SNAPSHOT},
    {"Changelist", nullptr},  // a record without a value: readers must skip it
    {nullptr, "orphan"},      // and one without a key
    {"Configuration", "Test"},
};
constexpr int s_RecordCount = static_cast<int>(sizeof(s_Records) / sizeof(s_Records[0]));
}  // namespace

extern "C" CORVANE_EXPORT int GetDebugVersionInformation(DebugVersionRecord** outRecords)
{
    if (outRecords == nullptr)
        return 0;
    *outRecords = nullptr;
    // A heap copy, as the real library hands out: the caller must give it back to us.
    auto* records = static_cast<DebugVersionRecord*>(std::malloc(sizeof(s_Records)));
    if (records == nullptr)
        return 0;
    for (int i = 0; i < s_RecordCount; ++i)
        records[i] = s_Records[i];
    *outRecords = records;
    return s_RecordCount;
}

extern "C" CORVANE_EXPORT void FreeDebugVersionInformation(DebugVersionRecord* records)
{
    std::free(records);
}
