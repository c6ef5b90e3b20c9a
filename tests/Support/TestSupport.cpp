/*
 * Implements the shared test fixtures: a uniquely named temporary folder that is deleted with its
 * contents on destruction, whole-file writes and reads, a bounded polling wait, and a lookup of
 * programs through PATH. Every filesystem call passes an error_code or checks a stream, so
 * failures come back as empty strings or false instead of exceptions.
 */
#include "Support/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace test
{
TempFolder::TempFolder()
{
    std::error_code error;
    // mkdtemp replaces the six X's in place, so the pattern must be a writable buffer. When it
    // fails, m_Path stays empty and the destructor removes nothing.
    std::string pattern = (std::filesystem::temp_directory_path(error) / "dsltest-XXXXXX").string();
    if (char* made = ::mkdtemp(pattern.data()))
        m_Path = std::string(made) + "/";
}

TempFolder::~TempFolder()
{
    if (m_Path.empty())
        return;
    std::error_code error;
    std::filesystem::remove_all(m_Path, error);
}

bool WriteFile(const std::string& path, const std::string& content)
{
    std::error_code error;
    // Missing parent folders are created first, so a nested path inside a fresh folder can be
    // written. Errors here are ignored and show up as the stream's failure.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // False when the open or the write failed.
    return static_cast<bool>(out);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened yields an empty string.
    text << in.rdbuf();
    return text.str();
}

bool FileExists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is checked before the deadline, so a condition that already holds returns true
    // even with a zero limit. After each sleep the condition is checked again before the deadline
    // is.
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string BinDir()
{
    // TEST_BIN_DIR is a macro supplied by the build.
    return TEST_BIN_DIR;
}

std::string FindProgram(const std::string& name)
{
    std::vector<std::string> folders;
    if (const char* path = std::getenv("PATH"))
    {
        std::stringstream list(path);
        std::string folder;
        while (std::getline(list, folder, ':'))
        {
            // Empty PATH entries are skipped.
            if (!folder.empty())
                folders.push_back(folder);
        }
    }
    // /usr/bin is searched last, and it is searched even when PATH is unset.
    folders.push_back("/usr/bin");
    for (const std::string& folder : folders)
    {
        const std::string candidate = folder + "/" + name;
        // The first executable match in PATH order wins.
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}
}  // namespace test
