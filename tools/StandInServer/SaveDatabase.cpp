/*
 * Keeps the world's run count, save count and age in a text file of Key=Value lines after a fixed
 * header. Load reads the counters once and counts the new run. Each Save then writes the whole
 * file again with the totals so far.
 */
#include "StandInServer/SaveDatabase.h"

#include "Common/FileUtils.h"
#include "Common/LogFile.h"
#include "Common/SwitchSet.h"
#include "Common/TextUtils.h"

#include <cstdio>

namespace standin
{
namespace
{
constexpr const char* DB_Header = "TarvosSandbox stand-in save database";

// A missing key, a non-number or a negative value all read as 0.
uint64_t ReadCounter(const SwitchSet& values, const char* key)
{
    int64_t value = 0;
    if (!ParseInt(values.Get(key), 0, INT64_MAX, value))
        return 0;
    return static_cast<uint64_t>(value);
}
}  // namespace

void SaveDatabase::Load(const std::string& path, LogFile& log)
{
    m_Path = path;
    std::string text;
    std::string error;
    if (!ReadWholeFile(path, text, error))
    {
        log.Printf("No save database yet (%s); starting a new world", error.c_str());
    }
    else if (text.rfind(DB_Header, 0) != 0)
    {
        log.Printf("Save database %s is not ours; starting a new world", path.c_str());
    }
    else
    {
        SwitchSet values;
        values.AddLines(text);
        m_Runs = ReadCounter(values, "Runs");
        m_Saves = ReadCounter(values, "Saves");
        m_WorldSecondsBefore = ReadCounter(values, "WorldSeconds");
        log.Printf("Loaded save database %s: %llu runs, world age %llu s", path.c_str(), static_cast<unsigned long long>(m_Runs),
                   static_cast<unsigned long long>(m_WorldSecondsBefore));
    }
    // The new run is counted whether or not a file was read, so a fresh world starts at 1 run.
    ++m_Runs;
}

bool SaveDatabase::Save(uint64_t secondsThisRun, LogFile& log)
{
    // Raised before the write, so a save that fails still counts towards later saves.
    ++m_Saves;
    char text[512];
    // The world's age is the age at load plus this run's seconds, and the age at load is never
    // changed. Starting at 100 s, a save at 50 s writes 150 and a later save at 80 s writes 180,
    // with no double counting.
    const int length = std::snprintf(text, sizeof(text), "%s\nRuns=%llu\nSaves=%llu\nWorldSeconds=%llu\nSavedUtc=%s\n", DB_Header,
                                     static_cast<unsigned long long>(m_Runs), static_cast<unsigned long long>(m_Saves),
                                     static_cast<unsigned long long>(m_WorldSecondsBefore + secondsThisRun), UtcTimeStamp().c_str());
    std::string error;
    // A negative result or text that does not fit in 512 bytes counts as a failure, so a cut-off
    // file is never written.
    if (length < 0 || static_cast<size_t>(length) >= sizeof(text) || !ReplaceFile(m_Path, text, static_cast<size_t>(length), 0644, error))
    {
        log.Printf("Failed saving the world to %s: %s", m_Path.c_str(), error.c_str());
        return false;
    }
    return true;
}
}  // namespace standin
