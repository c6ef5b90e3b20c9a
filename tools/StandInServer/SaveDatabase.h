#pragma once
// The server's save database, Saved/game.db: a small text file of counters that grows
// with the world's age. It is replaced whole on every save (new file, then rename), so a
// crash leaves either the previous save or the new one, never a torn file.

#include <cstdint>
#include <string>

namespace standin
{
class LogFile;

class SaveDatabase
{
public:
    // Reads the file when there is one; an unreadable or foreign file starts a new world.
    void Load(const std::string& path, LogFile& log);
    bool Save(uint64_t secondsThisRun, LogFile& log);

    uint64_t RunCount() const { return m_Runs; }

private:
    std::string m_Path;
    uint64_t m_Runs = 0;
    uint64_t m_Saves = 0;
    uint64_t m_WorldSecondsBefore = 0;  // the world's age when this run began
};
}  // namespace standin
