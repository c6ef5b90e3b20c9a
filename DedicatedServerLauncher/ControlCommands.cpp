// What the control interface asks of the launcher, on the launcher's own thread: the
// status as the window shows it, and the buttons' own operations with the buttons' checks.
#include <map>

#include "Control/SettingsCatalog.h"
#include "DedicatedServerLauncher.h"
#include "Debug/Logger.h"
#include "ResourceIds.h"
#include "Time.h"

namespace dsl
{
namespace
{
// ISO 8601 text with a literal Z, the form nextRestart uses in ControlStatus.
std::string IsoTime(cv::PreciseTime at)
{
    char text[32];
    cv::FormatTime(at, text, sizeof(text), false, "%Y-%m-%dT%H:%M:%SZ");
    return text;
}

// Refusals carry status 409: the request is well formed, but the launcher's present state does not
// allow it.
CommandResult Refused(std::string reason)
{
    CommandResult result;
    result.m_Status = 409;
    result.m_Error = std::move(reason);
    return result;
}
}  // namespace

// The checks run in precedence order and the first match wins. An update in progress reports
// "updating" even while a server process exists, and a live process reports "running" or
// "stopping" before any start flag counts. "paused" and "waiting" arise only when auto-start is on
// and the server was not stopped by hand: "paused" when the crash-loop guard is paused, "waiting"
// when it does not yet allow a start at the current clock.
std::string DedicatedServerLauncher::ControlState() const
{
    const bool autoStart = GetSettings().m_StartIfNotRunning && !m_Flags.m_ManuallyStopped;
    if (m_SteamCmdProcessId != 0 || m_Flags.m_UpdatePending || m_Flags.m_Updating)
        return "updating";
    if (m_ServerProcessId != 0)
        return m_Flags.m_ShuttingDown ? "stopping" : "running";
    if (m_Flags.m_StartPending || m_Flags.m_ScriptRunning || m_StarterGroup != 0)
        return "starting";
    if (autoStart && m_CrashLoop.IsPaused())
        return "paused";
    if (autoStart && !m_CrashLoop.MayStartAt(m_Clock()))
        return "waiting";
    return m_ServerInstalled ? "stopped" : "not-installed";
}

// memory is null unless a server process exists and its counters are valid, and uptime is whole
// seconds truncated by integer division. nextRestart is null unless a deadline is set and the
// window's restart-daily box is checked; it follows the window's state, not the saved setting.
nlohmann::json DedicatedServerLauncher::ControlStatus()
{
    const cv::PreciseTime deadline = m_Schedule.GetDeadline();
    nlohmann::json memory = nullptr;
    if (m_ServerProcessId != 0 && m_MemoryCountersValid)
        memory = {{"workingSet", m_MemoryCounters.m_WorkingSetSize}, {"peak", m_MemoryCounters.m_PeakWorkingSetSize}};
    return {
        {"state", ControlState()},
        {"status", m_StatusText},
        {"schedule", m_Schedule.GetText()},
        {"serverName", GetSettings().m_ServerName},
        {"pid", m_ServerProcessId},
        {"uptimeSeconds", m_ServerUptime / cv::TICKS_PerSecond},
        {"memory", memory},
        {"cpuLoad", m_CpuLoad},
        {"version", {{"revision", m_Revision}, {"snapshot", m_Snapshot}}},
        {"externalAddress", m_ExternalAddress},
        {"nextRestart", deadline != 0 && IsChecked(IDC_RestartDaily) ? nlohmann::json(IsoTime(deadline)) : nlohmann::json(nullptr)},
        {"underWine", m_ServerUnderWine},
        {"rconEnabled", GetSettings().m_RconEnabled},
        {"launcherVersion", GetVersion()},
    };
}

// Polls first, so running reflects the processes now rather than at the last step; busy covers
// updates and every stage of a start. An unrecognised command passes every branch, so it only
// polls, steps and refreshes, then returns the default CommandResult.
CommandResult DedicatedServerLauncher::ControlCommand(const std::string& command, const nlohmann::json& body)
{
    const bool running = PollServerProcesses();
    const bool busy = m_SteamCmdProcessId != 0 || m_Flags.m_UpdatePending || m_Flags.m_Updating || m_Flags.m_StartPending ||
                      m_Flags.m_ScriptRunning || m_StarterGroup != 0;
    if (command == "start")
    {
        if (running)
            return Refused("The server is already running");
        if (busy)
            return Refused("A start or an update is already under way");
        // A start is refused while the window holds unsaved edits, as the message tells the
        // caller.
        if (CheckForChanges())
            return Refused("The window has unsaved changes: save or undo them there first");
        ResumeAutoStart();
        StartGameServer();
    }
    else if (command == "stop" || command == "restart")
    {
        if (!running)
            return Refused("The server is not running");
        if (m_Flags.m_ShuttingDown)
            return Refused("The server is already shutting down");
        if (command == "stop")
            StopGameServer();
        else
            RestartGameServer();
    }
    else if (command == "update")
    {
        if (running)
            return Refused("Stop the server before updating it");
        if (busy)
            return Refused("A start or an update is already under way");
        // As a save with a changed branch: SteamCMD now, with the saved settings.
        CV_LOG(cv::e_Important, cv::e_DedicatedServerLauncher, "Updating the server on the control interface's request");
        if (!RunSteamCmd())
        {
            CommandResult failed;
            failed.m_Status = 500;
            failed.m_Error = "SteamCMD could not be started: see the launcher's log";
            return failed;
        }
        // m_Updating is set only after SteamCMD has started, so a failed start leaves no flag
        // behind and ControlState keeps reporting the earlier state.
        m_Flags.m_Updating = true;
    }
    else if (command == "broadcast")
    {
        // A missing or non-string message becomes empty and is refused with 422 before the
        // server's state is checked, so a malformed message is reported as malformed even when the
        // server is stopped.
        const std::string message = body.contains("message") && body["message"].is_string() ? body["message"].get<std::string>() : "";
        if (message.empty() || message.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        {
            CommandResult invalid;
            invalid.m_Status = 422;
            invalid.m_Error = "message must be text on one line";
            return invalid;
        }
        if (!running)
            return Refused("The server is not running");
        if (!GetSettings().m_RconEnabled)
            return Refused("RCON is not enabled in the settings");
        if (!BroadcastRconMessage(message))
        {
            CommandResult failed;
            failed.m_Status = 502;
            failed.m_Error = "The server did not take the message over RCON: see the launcher's log";
            return failed;
        }
    }
    // Polls and steps again so the supervisor and the window react to the command before the
    // default result, meaning success, goes back.
    PollServerProcesses();
    SupervisorStep();
    RefreshWindow();
    return {};
}

nlohmann::json DedicatedServerLauncher::ControlSettings()
{
    return SettingsJson(GetSettings());
}

CommandResult DedicatedServerLauncher::ControlPatchSettings(const nlohmann::json& patch)
{
    // The patch is applied through the window's controls, so it is refused while the window holds
    // edits of its own.
    if (CheckForChanges())
        return Refused("The window has unsaved changes: save or undo them there first");
    // Every value is judged before anything is touched: an invalid one changes nothing.
    std::map<std::string, std::string> texts;
    // Phase one reads every patched value into text. The first unknown key or wrongly typed value
    // returns 422 with that key, before any check runs or anything changes.
    for (const auto& [key, value] : patch.items())
    {
        const SettingField* field = FindSettingField(key);
        CommandResult invalid;
        invalid.m_Status = 422;
        invalid.m_Details = {{"key", key}};
        if (field == nullptr)
        {
            invalid.m_Error = "no such setting";
            invalid.m_Details["reason"] = invalid.m_Error;
            return invalid;
        }
        std::string text;
        std::string reason;
        if (!FieldTextOfJson(*field, value, text, reason))
        {
            invalid.m_Error = key + " " + reason;
            invalid.m_Details["reason"] = reason;
            return invalid;
        }
        texts[key] = text;
    }
    // Values not in the patch come from the window's controls through FieldText, so each rule sees
    // the patched values alongside the window's current ones.
    const auto candidate = [&](const char* key) {
        const auto patched = texts.find(key);
        if (patched != texts.end())
            return patched->second;
        const SettingField* field = FindSettingField(key);
        return field != nullptr ? FieldText(*field, *this, GetSettings()) : std::string();
    };
    // Every catalog field is checked, patched or not. The first invalid one in catalog order
    // refuses the whole patch, so an invalid value that was not patched also blocks it.
    for (const SettingField& field : SettingFields())
    {
        const FieldCheck check = CheckFieldText(field, candidate(field.m_Key), candidate);
        if (!check.IsInvalid())
            continue;
        CommandResult invalid;
        invalid.m_Status = 422;
        invalid.m_Error = std::string(field.m_Key) + ": " + check.m_Reason;
        invalid.m_Details = {{"key", field.m_Key}, {"reason", check.m_Reason}};
        return invalid;
    }

    // Patched windowed values go into the window's controls, and launcher-own values go into the
    // copy own. The save callback then copies those launcher-own members into the settings being
    // saved.
    ServerSettings own = GetSettings();
    for (const auto& [key, text] : texts)
        ApplyFieldText(*FindSettingField(key), text, *this, own);
    if (!SaveSettings([&own](ServerSettings& settings) {
            settings.m_Supervision = own.m_Supervision;
            settings.m_ServerRunner = own.m_ServerRunner;
            settings.m_WinePrefix = own.m_WinePrefix;
            settings.m_SteamCmdPath = own.m_SteamCmdPath;
        }))
    {
        CommandResult failed;
        failed.m_Status = 500;
        failed.m_Error = "The settings could not be saved: see the launcher's log";
        return failed;
    }
    // After a successful save the Save Changes button is disabled, and the reply carries the
    // catalog as it now reads from the saved settings.
    Disable(IDC_SaveChanges);
    CommandResult done;
    done.m_Status = 200;
    done.m_Details = ControlSettings();
    return done;
}

nlohmann::json DedicatedServerLauncher::ControlCheckSettings(const nlohmann::json& proposed)
{
    return ProposedChecksJson(GetSettings(), proposed);
}

bool DedicatedServerLauncher::PostToLauncher(std::function<void()> task)
{
    // Hands the task to PostTask and returns its result.
    return PostTask(std::move(task));
}
}  // namespace dsl
