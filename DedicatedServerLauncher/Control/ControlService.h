#pragma once
// The control interface: HTTP+JSON (and Server-Sent Events) over the same launcher code
// the window's buttons call. Requests arrive on the server's threads; everything that
// touches the launcher runs on the launcher's own thread (posted there and waited for),
// and the status is answered from a snapshot that the launcher refreshes every step.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Control/ControlAccess.h"
#include "Control/ControlOptions.h"
#include "Control/ControlHttpServer.h"
#include "Control/EventHub.h"

namespace dsl
{
struct CommandResult
{
    int m_Status = 202;   // 202 done (under way), 409 makes no sense now, 422 invalid
    std::string m_Error;  // why, when not done
    nlohmann::json m_Details;
};

// What the interface asks of the launcher; every call is made on the launcher's thread.
class ControlTarget
{
public:
    virtual ~ControlTarget() = default;
    virtual nlohmann::json ControlStatus() = 0;
    // start, stop, restart, update, broadcast (body {"message": ...}).
    virtual CommandResult ControlCommand(const std::string& command, const nlohmann::json& body) = 0;
    virtual nlohmann::json ControlSettings() = 0;
    virtual CommandResult ControlPatchSettings(const nlohmann::json& patch) = 0;
    // The checks of every field with the proposed values, saving nothing.
    virtual nlohmann::json ControlCheckSettings(const nlohmann::json& proposed) = 0;
    // Runs a task on the launcher's thread; false when it cannot take one.
    virtual bool PostToLauncher(std::function<void()> task) = 0;
};

class ControlService
{
public:
    explicit ControlService(ControlTarget& target) : m_Target(target) {}
    ~ControlService();
    ControlService(const ControlService&) = delete;
    ControlService& operator=(const ControlService&) = delete;

    // Listens and writes control.json; false with the reason when it cannot.
    bool Start(const ControlOptions& options, const std::string& controlFile, const std::string& serverLogFile, std::string& error);
    // Stops listening, ends every event stream and removes control.json.
    void Stop();
    bool IsRunning() const { return m_Running; }
    const ControlEndpoint& GetEndpoint() const { return m_Endpoint; }

    // Called by the launcher's step, on its thread: the snapshot for status requests,
    // state events when something changed, the server log's new text, keep-alives.
    void Step();

    // Answers one request (on a server thread); public for the benchmark.
    HttpResponse Handle(const HttpRequest& request);

private:
    HttpResponse RunOnLauncher(const std::function<HttpResponse()>& work);
    HttpResponse ReadLog(const HttpRequest& request);
    HttpResponse ServePanelFile(const HttpRequest& request);
    void FollowLog();

    ControlTarget& m_Target;
    ControlHttpServer m_Server;
    EventHub m_Events;
    ControlEndpoint m_Endpoint;
    std::string m_ControlFile;
    std::string m_ServerLogFile;
    bool m_Running = false;

    std::mutex m_SnapshotLock;
    nlohmann::json m_Snapshot;
    nlohmann::json m_PublishedStatus;  // the last published status, without the moving figures
    uint64_t m_LogFollowed = 0;
    uint32_t m_Steps = 0;
};
}  // namespace dsl
