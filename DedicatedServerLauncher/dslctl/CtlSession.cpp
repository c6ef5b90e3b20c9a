#include "dslctl/CtlSession.h"

#include "dslctl/JsonFields.h"

namespace dslctl
{
CtlExit ReportNoLauncher(const CtlContext& context)
{
    context.m_Err << "No launcher runs for the installation in " << context.m_BaseFolder << "\n";
    return CtlExit::e_NoLauncher;
}

CtlExit CtlSession::ReportFailure(const ControlReply& reply)
{
    if (reply.m_Kind == ReplyKind::e_NoAnswer)
        return ReportNoLauncher(m_Context);
    if (reply.m_Kind == ReplyKind::e_Failed)
    {
        m_Context.m_Err << "dslctl: the launcher's control interface cannot be reached: " << reply.m_Error << "\n";
        return CtlExit::e_Failed;
    }
    const std::string error = JsonText(ParseJson(reply.m_Body), "error");
    m_Context.m_Err << "dslctl: " << (error.empty() ? "the launcher answered with HTTP status " + std::to_string(reply.m_Status) : error)
                    << "\n";
    return CtlExit::e_Failed;
}

bool CtlSession::Call(const char* method, const std::string& path, const std::string& body, nlohmann::json& answer, CtlExit& exit)
{
    const ControlReply reply = std::string_view(method) == "GET" ? m_Client.Get(path) : m_Client.Send(method, path, body);
    if (reply.m_Kind != ReplyKind::e_Answered || reply.m_Status < 200 || reply.m_Status >= 300)
    {
        exit = ReportFailure(reply);
        return false;
    }
    answer = ParseJson(reply.m_Body);
    if (answer.is_discarded())
    {
        m_Context.m_Err << "dslctl: the launcher's answer to " << path << " is no JSON\n";
        exit = CtlExit::e_Failed;
        return false;
    }
    return true;
}
}  // namespace dslctl
