#pragma once
// One run of dslctl against the launcher it found: where output goes, and requests whose
// failures are told to the operator in one place (the interface's "error" when it gave
// one) and turned into the exit status.

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

#include "Control/ControlAccess.h"
#include "dslctl/ControlClient.h"
#include "dslctl/CtlArguments.h"

namespace dslctl
{
struct CtlContext
{
    std::ostream& m_Out;
    std::ostream& m_Err;
    bool m_ShowProgress = false;  // standard error is a terminal: a changing progress line
    std::string m_BaseFolder;     // resolved
};

// "No launcher runs for the installation in <folder>" (and why, when known) on standard
// error; returns e_NoLauncher.
CtlExit ReportNoLauncher(const CtlContext& context, const std::string& why = {});

class CtlSession
{
public:
    CtlSession(const CtlContext& context, const dsl::ControlEndpoint& endpoint) : m_Context(context), m_Client(endpoint) {}

    // A request answered with JSON. True for a 2xx answer (parsed into `answer`); else the
    // reason is on standard error and `exit` says how dslctl ends.
    bool Call(const char* method, const std::string& path, const std::string& body, nlohmann::json& answer, CtlExit& exit);
    bool Get(const std::string& path, nlohmann::json& answer, CtlExit& exit) { return Call("GET", path, {}, answer, exit); }
    // Reports a reply that is no success; returns the exit status it means.
    CtlExit ReportFailure(const ControlReply& reply);

    const CtlContext& Context() const { return m_Context; }
    ControlClient& Client() { return m_Client; }

private:
    const CtlContext& m_Context;
    ControlClient m_Client;
};
}  // namespace dslctl
