#pragma once
// The bug-report receiver's one page, POST /bugs/bugsubmit.php: the request body is stored as
// a new report and answered "SUCCESS<number>\r\n". Requests are screened before their body
// is read: another path gets 404, another method 405, a body without Content-Length 411 and
// a Content-Length above the limit 413, so an oversized report is refused without taking it
// in. The body goes to disk as it arrives; flushing and naming the report, and any delay
// asked for, happen on a worker thread.

#include "BugReportReceiver/ReportStore.h"
#include "ServiceCommon/RequestHandler.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace services
{
class ServiceRunner;

struct ReceiverOptions
{
    std::string m_StoreFolder;
    uint64_t m_MaxBytes = 64ull << 20;
    std::chrono::milliseconds m_Delay{0};
    // For testing clients: when set, submissions are answered with this status and body and
    // not stored.
    bool m_OverrideAnswer = false;
    int m_AnswerStatus = 200;
    std::string m_AnswerBody;
};

class BugReportReceiver : public RequestHandler
{
public:
    BugReportReceiver(const ReceiverOptions& options, ServiceRunner& runner) : m_Options(options), m_Runner(runner) {}

    bool OpenStore() { return m_Store.Open(m_Options.m_StoreFolder); }

    void OnHeaders(HttpRequest& request) override;
    void OnBody(HttpRequest& request, std::string_view bytes) override;
    DeferredWork OnComplete(HttpRequest& request) override;

private:
    // True when the request is refused; its answer is then set.
    bool Refuse(HttpRequest& request) const;
    void Submit(HttpRequest& request);

    ReceiverOptions m_Options;
    ServiceRunner& m_Runner;
    ReportStore m_Store;
};
}  // namespace services
