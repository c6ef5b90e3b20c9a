/*
 * Implements the receiver's request callbacks. OnHeaders screens the request and, unless answers
 * are overridden, opens a temporary report file and attaches it to the request as a Submission.
 * OnBody streams each piece of the body into that file. OnComplete hands the storing and answering
 * to deferred work that runs Submit. The Submission state carries the report from the header
 * callback through the body callbacks to Submit.
 */
#include "BugReportReceiver/BugReportReceiver.h"

#include "ServiceCommon/CommandLineValues.h"
#include "ServiceCommon/HttpRequest.h"
#include "ServiceCommon/ServiceRunner.h"

namespace services
{
namespace
{
constexpr const char* s_SubmitPath = "/bugs/bugsubmit.php";

// The report's file while its body arrives; none when the answer is made up (test switches).
struct Submission : RequestState
{
    IncomingReport m_Report;
};
}  // namespace

void BugReportReceiver::OnHeaders(HttpRequest& request)
{
    if (Refuse(request))
        return;
    auto submission = std::make_unique<Submission>();
    // In override mode no file is opened, but the state is still set, so the later casts always
    // find a Submission.
    if (!m_Options.m_OverrideAnswer && !m_Store.Begin(submission->m_Report))
    {
        request.SetAnswer(500, "the report could not be stored\n");
        return;
    }
    request.SetState(std::move(submission));
}

void BugReportReceiver::OnBody(HttpRequest& request, std::string_view bytes)
{
    if (!m_Options.m_OverrideAnswer)
        static_cast<Submission*>(request.State())->m_Report.Append(bytes);
}

DeferredWork BugReportReceiver::OnComplete(HttpRequest& request)
{
    // The request parameter is unused; the lambda works on the request it is given when run, so
    // the fsync, rename and delay stay out of this callback.
    return [this](HttpRequest& waiting) { Submit(waiting); };
}

bool BugReportReceiver::Refuse(HttpRequest& request) const
{
    if (request.Path() != s_SubmitPath)
    {
        request.SetAnswer(404, "not found\n");
        return true;
    }
    if (request.Method() != "POST")
    {
        request.AddAnswerHeader("Allow", "POST");
        request.SetAnswer(405, "method not allowed: reports are sent with POST\n");
        return true;
    }
    std::string ignored;
    // A chunked body has no length to check ahead, so it is refused even when a Content-Length is
    // also sent.
    if (request.FindHeader("Transfer-Encoding", ignored) || !request.ContentLength())
    {
        request.SetAnswer(411, "a report needs a Content-Length\n");
        return true;
    }
    uint64_t length = 0;
    // The full uint64 range is allowed here so only a non-number fails; the size limit is checked
    // separately so its answer can be 413 with both numbers.
    if (!ParseDecimal(*request.ContentLength(), 0, UINT64_MAX, length))
    {
        request.SetAnswer(400, "malformed Content-Length\n");
        return true;
    }
    if (length > m_Options.m_MaxBytes)
    {
        request.SetAnswer(413, "report too large: " + std::to_string(length) + " bytes, at most " +
                                   std::to_string(m_Options.m_MaxBytes) + " are taken\n");
        return true;
    }
    return false;
}

void BugReportReceiver::Submit(HttpRequest& request)
{
    if (m_Options.m_OverrideAnswer)
    {
        m_Runner.SleepUnlessStopping(m_Options.m_Delay);
        request.SetAnswer(m_Options.m_AnswerStatus, m_Options.m_AnswerBody);
        return;
    }
    uint64_t id = 0;
    if (!m_Store.Finish(static_cast<Submission*>(request.State())->m_Report, id))
    {
        request.SetAnswer(500, "the report could not be stored\n");
        return;
    }
    m_Runner.SleepUnlessStopping(m_Options.m_Delay);
    // For example id 42 answers "SUCCESS42\r\n", without the zero padding the file name uses.
    request.SetAnswer(200, "SUCCESS" + std::to_string(id) + "\r\n");
}
}  // namespace services
