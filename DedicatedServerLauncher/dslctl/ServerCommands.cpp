#include "dslctl/ServerCommands.h"

#include <chrono>
#include <cstdint>

#include "Supervision/SupervisionSettings.h"
#include "dslctl/CtlSystem.h"
#include "dslctl/JsonFields.h"
#include "dslctl/SettingsText.h"
#include "dslctl/SettleWatch.h"
#include "dslctl/StatusText.h"

namespace dslctl
{
namespace
{
using Clock = std::chrono::steady_clock;

constexpr auto SERVER_PollInterval = std::chrono::milliseconds(500);
// What the launcher itself takes when its setting is missing.
const uint32_t SERVER_DefaultStopTimeoutSeconds = dsl::SupervisionSettings().m_StopTimeoutSeconds;
constexpr size_t SERVER_ProgressWidth = 79;  // a progress line that wraps could not be redrawn
constexpr const char* SERVER_StatusPath = "/api/v1/status";

const char* CommandName(CtlCommand command)
{
    switch (command)
    {
    case CtlCommand::e_Start: return "start";
    case CtlCommand::e_Stop: return "stop";
    case CtlCommand::e_Restart: return "restart";
    case CtlCommand::e_Update: return "update";
    default: return "";
    }
}

// The launcher's own stop time-out bounds the wait; when it cannot be read, its default.
uint32_t StopTimeoutSeconds(CtlSession& session)
{
    const ControlReply reply = session.Client().Get("/api/v1/settings");
    if (reply.m_Kind != ReplyKind::e_Answered || reply.m_Status != 200)
        return SERVER_DefaultStopTimeoutSeconds;
    const nlohmann::json& entry = FindSetting(ParseJson(reply.m_Body), "DedicatedServerLauncherStopTimeoutSeconds");
    const int64_t seconds = JsonInteger(entry, "value", SERVER_DefaultStopTimeoutSeconds);
    return seconds >= 0 && seconds <= UINT32_MAX ? static_cast<uint32_t>(seconds) : SERVER_DefaultStopTimeoutSeconds;
}

void ShowProgress(const CtlContext& context, const char* command, const nlohmann::json& status, double seconds)
{
    if (!context.m_ShowProgress)
        return;
    const std::string timer = " (" + std::to_string(static_cast<long long>(seconds)) + " s)";
    std::string line = std::string(command) + ": " + StateLine(status);
    if (line.size() + timer.size() > SERVER_ProgressWidth)
        line.resize(SERVER_ProgressWidth - timer.size());
    context.m_Err << "\r" << line << timer << "\033[K" << std::flush;
}

void EndProgress(const CtlContext& context)
{
    if (context.m_ShowProgress)
        context.m_Err << "\r\033[K" << std::flush;
}

std::string UnsettledMessage(SettleGoal goal, SettleVerdict verdict, const SettleWatch& watch, const nlohmann::json& status)
{
    const std::string what = goal == SettleGoal::e_Stopped ? "the server did not stop" : "the server did not run again";
    if (verdict == SettleVerdict::e_Failed)
        return what + ": " + StateLine(status);
    return what + " within " + std::to_string(static_cast<long long>(watch.LimitSeconds())) + " seconds (" + StateLine(status) +
           "); the launcher carries on";
}

// Polls the status: it is answered from the launcher's snapshot without waiting for its
// thread, and a poll lost now and then costs nothing but half a second.
CtlExit WaitUntilSettled(CtlSession& session, CtlCommand command, int64_t server, uint32_t stopTimeout)
{
    const CtlContext& context = session.Context();
    const SettleGoal goal = command == CtlCommand::e_Stop ? SettleGoal::e_Stopped : SettleGoal::e_RunningAgain;
    SettleWatch watch(goal, server, stopTimeout);
    const Clock::time_point begin = Clock::now();
    CatchStopRequests();
    // Until a status answer comes, the server is taken to run as it did: the time limit
    // holds even for a launcher that stops answering.
    nlohmann::json status = {{"state", "unknown"}, {"pid", server}};
    for (;;)
    {
        const double waited = std::chrono::duration<double>(Clock::now() - begin).count();
        const ControlReply reply = session.Client().Get(SERVER_StatusPath);
        if (reply.m_Kind == ReplyKind::e_NoAnswer)
        {
            EndProgress(context);
            return ReportNoLauncher(context, "it ended while dslctl waited");
        }
        if (reply.m_Kind == ReplyKind::e_Answered && reply.m_Status == 200)
        {
            nlohmann::json answer = ParseJson(reply.m_Body);
            if (answer.is_object())
                status = std::move(answer);
        }
        const SettleVerdict verdict = watch.Observe(JsonText(status, "state"), JsonInteger(status, "pid"), waited);
        if (verdict == SettleVerdict::e_Settled)
        {
            EndProgress(context);
            context.m_Out << StateLine(status) << "\n";
            return CtlExit::e_Done;
        }
        if (verdict != SettleVerdict::e_Waiting)
        {
            EndProgress(context);
            context.m_Err << "dslctl: " << UnsettledMessage(goal, verdict, watch, status) << "\n";
            return CtlExit::e_Failed;
        }
        ShowProgress(context, CommandName(command), status, waited);
        if (!SleepUnlessStopped(SERVER_PollInterval))
        {
            EndProgress(context);
            context.m_Err << "dslctl: no longer waiting (" << StateLine(status) << "); the launcher carries on\n";
            return CtlExit::e_Failed;
        }
    }
}
}  // namespace

CtlExit RunStatus(CtlSession& session, bool asJson)
{
    CtlExit exit = CtlExit::e_Done;
    nlohmann::json status;
    if (!session.Get(SERVER_StatusPath, status, exit))
        return exit;
    if (asJson)
    {
        session.Context().m_Out << DumpJson(status) << "\n";
        return CtlExit::e_Done;
    }
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    session.Context().m_Out << FormatStatus(status, now);
    return CtlExit::e_Done;
}

CtlExit RunServerCommand(CtlSession& session, CtlCommand command)
{
    CtlExit exit = CtlExit::e_Done;
    nlohmann::json before;
    const bool waits = command == CtlCommand::e_Stop || command == CtlCommand::e_Restart;
    if (waits && !session.Get(SERVER_StatusPath, before, exit))
        return exit;
    const uint32_t stopTimeout = waits ? StopTimeoutSeconds(session) : 0;
    nlohmann::json after;
    if (!session.Call("POST", std::string("/api/v1/server/") + CommandName(command), {}, after, exit))
        return exit;
    if (!waits)
    {
        session.Context().m_Out << StateLine(after) << "\n";
        return CtlExit::e_Done;
    }
    // The server the command acted on: the answer's is current, the status before may be
    // a second old (the interface answers status from the launcher's last step). The
    // answer names none when that server was gone at once; the wait must then still tell
    // the old server from a new one in status answers that are a step behind.
    int64_t server = JsonInteger(after, "pid");
    if (server == 0)
        server = JsonInteger(before, "pid");
    return WaitUntilSettled(session, command, server, stopTimeout);
}

CtlExit RunBroadcast(CtlSession& session, const std::string& message)
{
    CtlExit exit = CtlExit::e_Done;
    nlohmann::json answer;
    if (!session.Call("POST", "/api/v1/rcon/broadcast", DumpJson(nlohmann::json{{"message", message}}), answer, exit))
        return exit;
    session.Context().m_Out << "Broadcast sent\n";
    return CtlExit::e_Done;
}

CtlExit RunPanelUrl(CtlSession& session)
{
    // Only the address of a launcher that answers is worth giving.
    CtlExit exit = CtlExit::e_Done;
    nlohmann::json status;
    if (!session.Get(SERVER_StatusPath, status, exit))
        return exit;
    session.Context().m_Out << session.Client().PanelUrl() << "\n";
    return CtlExit::e_Done;
}
}  // namespace dslctl
