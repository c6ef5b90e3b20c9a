#pragma once
// A launcher on a scratch base folder, its window in memory: tests act on the
// window as the operator would and look at files, memory and controls.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "DedicatedServerLauncher.h"
#include "Support/TestSupport.h"
#include "Win32Toolbox/MemoryDialog.h"

namespace test
{
class LauncherFixture
{
public:
    // The window is created at once unless told otherwise, so the first settings
    // load has run when the constructor returns.
    explicit LauncherFixture(bool createWindow = true);
    ~LauncherFixture();

    bool CreateWindow();
    dsl::DedicatedServerLauncher& Launcher() { return *m_Launcher; }
    cv::MemoryDialog& Window() { return *m_Window; }
    const dsl::LauncherPaths& Paths() const { return m_Launcher->GetPaths(); }
    const std::string& Base() const { return m_Base.Path(); }

    // Runs the one-second timer until the condition holds, as the window would; false
    // when it still does not hold at the limit.
    bool StepUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);

    // Writes an INI file of the installation with a write time that surely differs
    // from the one the launcher saw last.
    void WriteIni(const std::string& path, const std::string& content);

private:
    TempFolder m_Base;
    std::unique_ptr<dsl::DedicatedServerLauncher> m_Launcher;
    cv::MemoryDialog* m_Window = nullptr;
};
}  // namespace test
