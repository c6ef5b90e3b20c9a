/*
 * Turns control-interface replies into dslctl's messages on standard error and its exit status:
 * Call accepts only an HTTP answer with a 2xx status whose body parses as JSON, and passes every
 * other reply to ReportFailure, which picks e_NoLauncher or e_Failed.
 */
#include "dslctl/CtlSession.h"

#include "dslctl/JsonFields.h"

namespace dslctl
{
namespace
{
constexpr long HTTP_Unauthorized = 401;
}  // namespace

CtlExit ReportNoLauncher(const CtlContext& context, const std::string& why)
{
    // The reason goes in parentheses only when one is given.
    context.m_Err << "dslctl: No launcher runs for the installation in " << context.m_BaseFolder << (why.empty() ? "" : " (" + why + ")")
                  << "\n";
    return CtlExit::e_NoLauncher;
}

CtlExit CtlSession::ReportFailure(const ControlReply& reply)
{
    const std::string& address = m_Client.Address();
    // A refused connection and a 401 both mean no launcher of this installation; only other
    // failures give e_Failed.
    if (reply.m_Kind == ReplyKind::e_NoAnswer)
        return ReportNoLauncher(m_Context, "nothing answers at " + address + ", where its control.json points");
    if (reply.m_Kind == ReplyKind::e_Failed)
    {
        m_Context.m_Err << "dslctl: the launcher's control interface at " << address << " cannot be reached: " << reply.m_Error << "\n";
        return CtlExit::e_Failed;
    }
    // The launcher that wrote control.json would know its token: whoever answers is another.
    if (reply.m_Status == HTTP_Unauthorized)
        return ReportNoLauncher(m_Context, "the interface at " + address + " does not take the token of its control.json");
    // The launcher's reason as it gives it, as the window would show it.
    const std::string error = JsonText(ParseJson(reply.m_Body), "error");
    // Without an "error" text the status number stands alone, e.g. "HTTP status 500".
    if (error.empty())
        m_Context.m_Err << "dslctl: the launcher answered with HTTP status " << reply.m_Status << "\n";
    else
        m_Context.m_Err << error << "\n";
    return CtlExit::e_Failed;
}

bool CtlSession::Call(const char* method, const std::string& path, const std::string& body, nlohmann::json& answer, CtlExit& exit)
{
    const ControlReply reply = m_Client.Send(method, path, body);
    // A 3xx answer also lands in ReportFailure and is told by its status.
    if (reply.m_Kind != ReplyKind::e_Answered || reply.m_Status < 200 || reply.m_Status >= 300)
    {
        exit = ReportFailure(reply);
        return false;
    }
    answer = ParseJson(reply.m_Body);
    // A 2xx answer that is no JSON still ends dslctl with e_Failed.
    if (answer.is_discarded())
    {
        m_Context.m_Err << "dslctl: the launcher's answer to " << path << " is no JSON\n";
        exit = CtlExit::e_Failed;
        return false;
    }
    return true;
}
}  // namespace dslctl
