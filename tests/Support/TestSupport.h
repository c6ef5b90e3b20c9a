#pragma once
// Small fixtures shared by the tests: temporary folders, files, waiting with bounds.

#include <chrono>
#include <functional>
#include <string>

namespace test
{
// A fresh folder under the system's temporary folder, removed with everything in it
// when the object goes away. Path() ends with '/'.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return m_Path; }
    std::string operator/(const std::string& relative) const { return m_Path + relative; }

private:
    std::string m_Path;
};

bool WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// Polls the condition every 20 ms until it holds or the time is up.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// Where the built programs are (build/bin).
std::string BinDir();

// The program's absolute path from PATH (then /usr/bin); empty when it is not there.
std::string FindProgram(const std::string& name);
}  // namespace test
