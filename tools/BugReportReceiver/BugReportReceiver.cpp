#include "BugReportReceiver/BugReportReceiver.h"

#include "ServiceCommon/CommandLineValues.h"
#include "ServiceCommon/ServiceRunner.h"

#include <httplib.h>

namespace services
{
namespace
{
constexpr const char* s_SubmitPath = "/bugs/bugsubmit.php";
constexpr const char* s_TextType = "text/plain";

void SetAnswer(httplib::Response& response, int status, const std::string& body)
{
    response.status = status;
    response.set_content(body, s_TextType);
}
}  // namespace

void BugReportReceiver::Install(httplib::Server& server)
{
    server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        return Refuse(request, response) ? httplib::Server::HandlerResponse::Handled
                                         : httplib::Server::HandlerResponse::Unhandled;
    });
    // A client that waits for "100 Continue" before sending the body gets the refusal instead.
    server.set_expect_100_continue_handler([this](const httplib::Request& request, httplib::Response& response) {
        return Refuse(request, response) ? response.status : 100;
    });
    server.Post(R"(/bugs/bugsubmit\.php)", [this](const httplib::Request& request, httplib::Response& response) {
        AnswerSubmission(request, response);
    });
}

bool BugReportReceiver::Refuse(const httplib::Request& request, httplib::Response& response) const
{
    if (request.path != s_SubmitPath)
    {
        SetAnswer(response, 404, "not found\n");
        return true;
    }
    if (request.method != "POST")
    {
        response.set_header("Allow", "POST");
        SetAnswer(response, 405, "method not allowed: reports are sent with POST\n");
        return true;
    }
    if (request.has_header("Transfer-Encoding") || !request.has_header("Content-Length"))
    {
        SetAnswer(response, 411, "a report needs a Content-Length\n");
        return true;
    }
    uint64_t length = 0;
    if (!ParseDecimal(request.get_header_value("Content-Length"), 0, UINT64_MAX, length))
    {
        SetAnswer(response, 400, "malformed Content-Length\n");
        return true;
    }
    if (length > m_Options.m_MaxBytes)
    {
        SetAnswer(response, 413,
                  "report too large: " + std::to_string(length) + " bytes, at most " +
                      std::to_string(m_Options.m_MaxBytes) + " are taken\n");
        return true;
    }
    return false;
}

void BugReportReceiver::AnswerSubmission(const httplib::Request& request, httplib::Response& response)
{
    if (m_Options.m_OverrideAnswer)
    {
        m_Runner.SleepUnlessStopping(m_Options.m_Delay);
        SetAnswer(response, m_Options.m_AnswerStatus, m_Options.m_AnswerBody);
        return;
    }
    uint64_t id = 0;
    if (!m_Store.Store(request.body, id))
    {
        SetAnswer(response, 500, "the report could not be stored\n");
        return;
    }
    m_Runner.SleepUnlessStopping(m_Options.m_Delay);
    SetAnswer(response, 200, "SUCCESS" + std::to_string(id) + "\r\n");
}
}  // namespace services
