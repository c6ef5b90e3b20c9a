#pragma once
// The engine library's version exports, as the launcher loads them from Corvane.dll.
// The library allocates the array; the caller hands it back to FreeDebugVersionInformation.
// A record's key or value may be null: such records carry nothing and are skipped.

struct DebugVersionRecord
{
    const char* m_Key;
    const char* m_Value;
};

extern "C"
{
    // Sets *outRecords to an array of the returned number of records; 0 and null on failure.
    int GetDebugVersionInformation(DebugVersionRecord** outRecords);
    void FreeDebugVersionInformation(DebugVersionRecord* records);
}

// The exports' types, for looking them up with dlsym.
using GetDebugVersionInformationFunction = int (*)(DebugVersionRecord**);
using FreeDebugVersionInformationFunction = void (*)(DebugVersionRecord*);
