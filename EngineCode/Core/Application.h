#pragma once
// The base of every engine program: the one-application rule, the start-up
// sequence and the queries through which the engine asks the program who it is.

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "Time.h"

namespace cv
{
class Configuration;

enum ApplicationType : int
{
    e_ApplicationClient = 0,
    e_ApplicationServer = 1,
    e_ApplicationTool = 2,
    e_ApplicationDevKit = 3,
};

// The bug-report endpoint used when the program names none: host (with an
// optional ":port") followed by the path. A deployment value.
extern const char* const g_DefaultBugReportHost;
constexpr const char* BUGREPORT_Path = "/bugs/bugsubmit.php";

class Application
{
public:
    Application();
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The live application; null before construction and after destruction.
    static Application* GetInstance();

    virtual int Run(int argc, char** argv, const char** extraLines);
    virtual void RequestShutdown();
    virtual int GetProjectId() const { return -1; }
    virtual int GetLocationId() const { return -1; }
    virtual const char* GetConfigurationFile() const { return nullptr; }
    virtual int GetApplicationType() const = 0;
    virtual const char* GetProductName() const = 0;
    virtual const char* GetApplicationName() const = 0;
    virtual const char* GetVersion() const { return ""; }
    virtual std::string GetWindowTitle() const;
    virtual const char* GetBugReporterUrl() const;
    virtual int64_t GetRunningTime() const;
    virtual int64_t GetStartTime() const { return m_StartTime; }
    virtual std::string MakeTimestampedFileName(const char* suffix) const;
    virtual uint32_t GetLogOutputs() const { return 3; }
    virtual std::string GetLogFolder() const { return "."; }
    virtual std::string GetBugReportEmail() const;
    virtual void ShowMainWindow(bool show) {}
    virtual void SpareHook() {}
    virtual bool CanShowMessageBoxes() const { return true; }
    // The owner for message boxes; null when there is no window.
    virtual void* GetMainWindowHandle() const { return nullptr; }
    virtual void* SpareQuery() const { return nullptr; }
    virtual bool ReadConfiguration() { return true; }
    virtual bool Initialize();
    virtual bool StartServer() { return true; }
    virtual void Shutdown() {}
    virtual void OnShutdownRequested() {}

    // The same name for an explicit instant (the log file's daily switch names
    // its new file after the entry that caused it).
    std::string MakeTimestampedFileNameAt(const char* suffix, PreciseTime instant) const;

    // The "-username" value, empty when none was given.
    const std::string& GetUserName() const { return m_UserName; }
    Configuration& GetConfiguration() { return *m_Configuration; }

private:
    // "-bugreportserver host[:port]" replaces the built-in host; a malformed value is ignored.
    void UseBugReportServer(const char* server);

    std::unique_ptr<Configuration> m_Configuration;
    int64_t m_StartTime = 0;
    std::string m_UserName;
    std::string m_BugReporterUrl;

    static Application* s_Instance;
};

const char* ApplicationTypeText(int type);
}  // namespace cv
