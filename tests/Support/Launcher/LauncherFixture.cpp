/*
 * Builds a launcher on a temporary base folder whose port test points at a closed loopback port,
 * with an optional memory dialog as its main window. StepUntil advances the launcher by firing the
 * supervisor timer, and WriteIni rewrites an ini so its modification time moves forward.
 */
#include "Support/Launcher/LauncherFixture.h"

#include <filesystem>
#include <thread>

#include "ResourceIds.h"

namespace test
{
LauncherFixture::LauncherFixture(bool createWindow) : m_Launcher(std::make_unique<dsl::DedicatedServerLauncher>())
{
    m_Launcher->GetOptions().m_BaseFolder = m_Base.Path();
    // Never the built-in service: a closed loopback port fails at once, without traffic.
    m_Launcher->GetOptions().m_PortTestServer = {"127.0.0.1", 1};
    m_Launcher->DerivePathsFromOptions();
    if (createWindow)
        CreateWindow();
}

LauncherFixture::~LauncherFixture() = default;

bool LauncherFixture::CreateWindow()
{
    auto window = std::make_unique<cv::MemoryDialog>();
    // Keeps a raw pointer before ownership moves into the launcher; it stays valid only as long as
    // the launcher lives.
    m_Window = window.get();
    return m_Launcher->CreateMainWindow(std::move(window));
}

bool LauncherFixture::StepUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        // Ticks before testing the condition, so even a zero limit gives one supervisor step;
        // later checks come 100 ms apart.
        m_Window->FireTimer(dsl::TIMER_Supervisor);
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void LauncherFixture::WriteIni(const std::string& path, const std::string& content)
{
    std::error_code error;
    // When the file does not exist yet, error is set and the time written by WriteFile is kept.
    const auto before = std::filesystem::last_write_time(path, error);
    test::WriteFile(path, content);
    if (!error)
        std::filesystem::last_write_time(path, before + std::chrono::seconds(1), error);
}
}  // namespace test
