#pragma once
// The launcher: the engine application that is also the main window's dialog.

#include <cstdint>
#include <string>

#include "Application.h"
#include "Debug/LogTypes.h"
#include "LauncherOptions.h"
#include "LauncherPaths.h"
#include "Win32Toolbox/DialogTools.h"
#include "Win32Toolbox/InstanceLock.h"

namespace dsl
{
class DedicatedServerLauncher : public cv::Application, public cv::FriendlyDialog
{
public:
    DedicatedServerLauncher();
    ~DedicatedServerLauncher() override;

    int Run(int argc, char** argv, const char** extraLines) override;
    void RequestShutdown() override;
    int GetApplicationType() const override { return cv::e_ApplicationTool; }
    const char* GetProductName() const override { return "TarvosDriftlands"; }
    const char* GetApplicationName() const override { return "DedicatedServerLauncher"; }
    const char* GetVersion() const override { return "1.0.16"; }
    uint32_t GetLogOutputs() const override { return cv::LOGOUTPUT_File; }
    std::string GetLogFolder() const override;
    bool StartServer() override;

    const LauncherOptions& GetOptions() const { return m_Options; }
    const LauncherPaths& GetPaths() const { return m_Paths; }

private:
    bool TakeInstanceLock();
    bool CheckServerLocation();

    LauncherOptions m_Options;
    LauncherPaths m_Paths;
    cv::InstanceLock m_InstanceLock;
};
}  // namespace dsl
