#pragma once
// The bug-report client: one XML document per report (header, body, attachments,
// tail), posted with a hand-written HTTP/1.1 request over a plain TCP connection to
// the application's bug-report endpoint, and the server's answer classified.

#include <cstdint>
#include <string>

#include "Debug/ErrorReport.h"
#include "IO/IOBuffer.h"

namespace cv
{
enum BugReportResult : int
{
    e_ReportSent = 0,         // sent and acknowledged with "SUCCESS"
    e_ReportNoAnswer = 1,     // no complete answer before the deadline
    e_ReportRejected = 2,     // no "SUCCESS", an unexpected status or an unreadable answer
    e_ReportNotSent = 3,      // too large for the server, sending failed, or no usable endpoint
    e_ReportNoConnection = 4, // no connection after five attempts
    e_ReportHostUnknown = 5,  // the host name could not be looked up
};

// The fixed sender named in every request's From line.
constexpr const char* BUGREPORT_SenderAddress = "crashreporter@tarvos-driftlands.example";
// The report's "Platform" value: the system the program runs on.
extern const char* const g_BugReportPlatform;

class BugReport
{
public:
    static constexpr uint64_t HEADER_Reserve = 20000;
    static constexpr uint64_t BODY_Reserve = 20000;
    static constexpr uint64_t ATTACHMENTS_Reserve = 5 * 1024 * 1024;
    static constexpr uint64_t TAIL_Reserve = 20000;
    static constexpr uint32_t CONNECT_Attempts = 5;
    static constexpr uint32_t ANSWER_DefaultTimeoutMs = 60000;
    static constexpr size_t ANSWER_ChunkBytes = 1024;

    BugReport();
    ~BugReport();
    BugReport(const BugReport&) = delete;
    BugReport& operator=(const BugReport&) = delete;

    // Empties the sections and writes the opening texts, the header's first elements
    // and the disk-space list. Kind, e-mail, user name, tracker key and user comment
    // keep their values from the previous report.
    void BeginReport(const std::string& uniqueId);
    // An element of the body; the text is written as it is, never read as a format.
    void AddBodyElement(const char* name, const std::string& text);
    // Adds the file (its last maxBytes bytes when maxBytes is not 0) as a base64
    // element named after the file or nameOverride. False when it cannot be read or
    // does not fit what is left of the attachments' room.
    bool AttachFile(const char* path, uint64_t maxBytes, const char* mediaType, bool deleteAfter,
                    const char* nameOverride);
    // Finishes the header and body and posts the document; a BugReportResult.
    int SendReport();

    void SetKind(int32_t kind) { m_Kind = kind; }
    void SetEmail(const std::string& email) { m_Email = email; }
    void SetUserName(const std::string& userName) { m_UserName = userName; }
    void SetIssueTrackerKey(const std::string& key) { m_IssueTrackerKey = key; }
    void SetUserComment(const std::string& comment) { m_UserComment = comment; }
    // How long SendReport waits for the whole answer; tests shorten it.
    void SetAnswerTimeout(uint32_t milliseconds) { m_AnswerTimeoutMs = milliseconds; }

    const std::string& GetServerValue() const { return m_ServerValue; }
    const std::string& GetUniqueId() const { return m_UniqueId; }
    // Bytes further attachments may still take.
    uint64_t GetAttachmentBudget() const { return m_AttachmentBudget; }
    // The four sections as they would be sent.
    std::string GetDocument();

    // Classifies a complete answer: the result and, on success, the value after
    // "SUCCESS". Logs as SendReport does.
    static int ClassifyAnswer(const std::string& answer, const std::string& uniqueId, std::string& serverValue);

    // The "DiskSpace" entries of the local file systems, joined with ","; empty when
    // none qualifies. Platform code.
    static std::string DiskSpaceList();

private:
    int Submit(const std::string& host, uint16_t port, const std::string& path);
    std::string RequestHead(const std::string& host, uint16_t port, const std::string& path);
    bool SendRequest(const std::string& requestHead);
    bool SendBytes(const void* data, size_t size);
    int ReadAnswer();
    void CloseSocket();

    IOBuffer m_Header;
    IOBuffer m_Body;
    IOBuffer m_Attachments;
    IOBuffer m_Tail;
    uint64_t m_AttachmentBudget = ATTACHMENTS_Reserve;
    int m_Socket = -1;
    int32_t m_ApplicationType = 0;
    int32_t m_Kind = e_ReportBug;
    std::string m_ServerValue;
    std::string m_UniqueId;
    std::string m_IssueTrackerKey;
    uint64_t m_RunningTime = 0;
    std::string m_Email;
    std::string m_UserName;
    std::string m_UserComment;
    uint32_t m_AnswerTimeoutMs = ANSWER_DefaultTimeoutMs;
};

// Splits "host[:port]/path" into its parts; false when there is no "/", no host or a
// port that is not 1..65535. Without a port the port is 80.
bool SplitBugReportEndpoint(const std::string& endpoint, std::string& host, uint16_t& port, std::string& path);
}  // namespace cv
