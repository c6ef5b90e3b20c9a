#include "Support/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace test
{
TempFolder::TempFolder()
{
    std::error_code error;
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
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return static_cast<bool>(out);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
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
    return TEST_BIN_DIR;
}
}  // namespace test
