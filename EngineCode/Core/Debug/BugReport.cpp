/*
 * Builds a bug report as four IOBuffer sections (header, body, attachments, tail) whose
 * concatenation forms one XML document. BeginReport empties them and writes the fixed opening and
 * closing texts first, so later calls only append inside the header, body and attachments.
 * AttachFile builds each attachment element in its own buffer and draws its size from a budget
 * that BeginReport resets. SendReport adds the last header and body elements, checks the endpoint
 * and calls Submit, which sends a request head and then the four sections unchanged.
 */
#include "Debug/BugReport.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Application.h"
#include "Debug/Assert.h"
#include "Debug/CrashHandling.h"
#include "Debug/Logger.h"
#include "IO/FileSystem.h"
#include "IO/IOFile.h"

namespace cv
{
namespace
{
// An empty value writes no element at all.
void WriteTextElement(IOBase& out, const char* name, const std::string& text)
{
    if (!text.empty())
        WriteXmlElement(out, name, "%s", text.c_str());
}

void WriteTextElement(IOBase& out, const char* name, const char* text)
{
    if (text != nullptr && text[0] != '\0')
        WriteXmlElement(out, name, "%s", text);
}

const char* KindText(int32_t kind)
{
    switch (kind)
    {
    case e_ReportCrash: return "Crash";
    case e_ReportAssert: return "Assert";
    case e_ReportDeadlock: return "Deadlock";
    // Any kind other than the three named, including e_ReportBug, reads "Bug".
    default: return "Bug";
    }
}

std::string BaseNameOf(const char* path)
{
    const char* name = path;
    // A backslash is searched for first. In a path with both separators the name therefore starts
    // after the last backslash even if a slash follows it: "a/b\c/d" gives "c/d".
    if (const char* backslash = std::strrchr(path, '\\'))
        name = backslash + 1;
    else if (const char* slash = std::strrchr(path, '/'))
        name = slash + 1;
    return name;
}

// "server.log" cut from 52000 bytes becomes "server-TRUNCATED-FROM-52000.log".
std::string TruncatedName(const std::string& baseName, uint64_t fullSize)
{
    // The last dot splits stem from extension; a name with no dot gets the suffix at its end.
    const size_t dot = baseName.rfind('.');
    const std::string stem = dot == std::string::npos ? baseName : baseName.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : baseName.substr(dot);
    return stem + fmt::sprintf("-TRUNCATED-FROM-%llu", static_cast<unsigned long long>(fullSize)) + extension;
}

bool IsHostCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

void AppendSection(std::string& document, IOBuffer& section)
{
    document.append(reinterpret_cast<const char*>(section.GetData()), static_cast<size_t>(section.GetSize()));
}
}  // namespace

bool SplitBugReportEndpoint(const std::string& endpoint, std::string& host, uint16_t& port, std::string& path)
{
    // The first slash ends the host part, so "h:8080/a/b" gives host "h", port 8080 and path
    // "/a/b". An endpoint that starts with "/" has no host and fails.
    const size_t slash = endpoint.find('/');
    if (slash == std::string::npos || slash == 0)
        return false;
    std::string hostPart = endpoint.substr(0, slash);
    uint32_t portValue = 80;
    const size_t colon = hostPart.find(':');
    if (colon != std::string::npos)
    {
        const std::string digits = hostPart.substr(colon + 1);
        // Allowing at most five digits keeps strtoul in range before the 1..65535 check. A colon
        // with nothing after it is rejected.
        if (digits.empty() || digits.size() > 5 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        portValue = static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 10));
        if (portValue == 0 || portValue > 65535)
            return false;
        hostPart.resize(colon);
    }
    // The host goes into the request's Host line: nothing but a host name's characters.
    if (hostPart.empty() || !std::all_of(hostPart.begin(), hostPart.end(), IsHostCharacter))
        return false;
    host = hostPart;
    port = static_cast<uint16_t>(portValue);
    path = endpoint.substr(slash);
    return true;
}

BugReport::BugReport()
{
    m_Header.Reserve(HEADER_Reserve);
    m_Body.Reserve(BODY_Reserve);
    m_Attachments.Reserve(ATTACHMENTS_Reserve);
    m_Tail.Reserve(TAIL_Reserve);
}

void BugReport::BeginReport(const std::string& uniqueId)
{
    m_Header.Clear(false);
    m_Body.Clear(false);
    m_Attachments.Clear(false);
    m_Tail.Clear(false);
    // The attachments may take the room their section reserves.
    m_AttachmentBudget = ATTACHMENTS_Reserve;
    m_UniqueId = uniqueId;
    m_ServerValue.clear();

    Application* application = Application::GetInstance();
    // Without an Application the type is 0 and the running time keeps its value from the previous
    // report.
    m_ApplicationType = application != nullptr ? application->GetApplicationType() : 0;
    if (application != nullptr)
        m_RunningTime = static_cast<uint64_t>(application->GetRunningTime());

    m_Header.WriteText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n");
    m_Header.WriteText("<BugReport>\r\n");
    if (application != nullptr)
        WriteTextElement(m_Header, "CrashReporterVersion", application->GetVersion());
    WriteTextElement(m_Header, "Platform", g_BugReportPlatform);

    m_Body.WriteText("<Body>\r\n");
    const std::string drives = DiskSpaceList();
    if (!drives.empty())
        WriteXmlElement(m_Body, "json", "{\"DiskSpace\":[%s]}", drives.c_str());

    // The closing </Body> opens the attachments section, so body elements added later, as
    // SendReport adds them, still land inside <Body>.
    m_Attachments.WriteText("</Body>\r\n");
    m_Attachments.WriteText("<Attachments>\r\n");
    m_Tail.WriteText("</Attachments>\r\n");
    m_Tail.WriteText("</BugReport>\r\n");
}

void BugReport::AddBodyElement(const char* name, const std::string& text)
{
    WriteTextElement(m_Body, name, text);
}

bool BugReport::AttachFile(const char* path, uint64_t maxBytes, const char* mediaType, bool deleteAfter,
                           const char* nameOverride)
{
    IOFile file;
    uint32_t openError = 0;
    // A null path fails before any open is tried. The printed error is the open's own code, or
    // errno when that code is 0.
    if (path == nullptr || !file.Open(path, IOFILEFLAG_Read | IOFILEFLAG_ExactPath, &openError))
    {
        std::printf("Couldn't open file %s, error %i\n", path != nullptr ? path : "",
                    openError != 0 ? static_cast<int>(openError) : errno);
        return false;
    }
    const std::string baseName = BaseNameOf(nameOverride != nullptr ? nameOverride : path);
    const uint64_t size = file.GetSize();
    // A maxBytes of 0 keeps the whole file; otherwise only the last maxBytes are kept. For
    // example, a 52000-byte file with maxBytes 20000 keeps bytes 32000..51999.
    const uint64_t keep = maxBytes == 0 ? size : std::min(maxBytes, size);

    IOBuffer element;
    // Base64 turns every 3 bytes into 4, hence keep*4/3, plus 1024 bytes for the tags around the
    // data.
    const uint64_t elementReserve = keep * 4 / 3 + 1024;
    if (!element.Reserve(elementReserve))
    {
        CV_LOG(e_CodeError, e_Main, "Failed allocating memory (%u bytes) for storing the contents of file %s! Aborting.",
               static_cast<uint32_t>(elementReserve), baseName);
        return false;
    }
    // Only the kept tail is read.
    IOBuffer contents;
    // A failed reservation or seek, or a short read, fails the attachment without logging
    // anything.
    if (!contents.Reserve(keep) || !file.Seek(static_cast<int64_t>(size - keep), e_SeekFromStart) ||
        contents.ReadFrom(file, keep) != keep)
        return false;
    // The buffer is rewound after the read, so the encoding starts from the first kept byte.
    contents.Seek(0, e_SeekFromStart);

    const std::string name = keep < size ? TruncatedName(baseName, size) : baseName;
    element.WriteText("<");
    WriteXmlName(element, name.c_str());
    if (mediaType != nullptr && mediaType[0] != '\0')
    {
        element.WriteText(" mimeType=\"");
        WriteXmlEscaped(element, mediaType);
        element.WriteText("\"");
    }
    element.WriteText(">\r\n<![CDATA[");
    // WriteBase64 is given the remaining budget; if it returns false the attachment is dropped and
    // m_Attachments is left untouched.
    if (!WriteBase64(element, contents, keep, m_AttachmentBudget))
        return false;
    element.WriteText("]]>\r\n</");
    WriteXmlName(element, name.c_str());
    element.WriteText(">\r\n");
    const uint64_t elementSize = element.GetSize();
    // The element must be strictly smaller than the remaining budget: with a budget of 5242880, an
    // element of exactly 5242880 bytes is refused. Because the element is built in its own buffer,
    // a refused file leaves m_Attachments unchanged.
    if (element.HasError() || elementSize >= m_AttachmentBudget ||
        m_Attachments.Write(element.GetData(), elementSize) != elementSize)
        return false;
    m_AttachmentBudget -= elementSize;
    file.Close();
    // The file is deleted only once its element is stored; when the attachment fails, the file is
    // kept.
    if (deleteAfter)
        DeleteFile(path);
    return true;
}

int BugReport::SendReport()
{
    Application* application = Application::GetInstance();
    if (application == nullptr)
    {
        CV_FAIL_MSG("false", "Cannot use the bug reporting system without a valid Application instance");
        return e_ReportNotSent;
    }
    const char* endpoint = application->GetBugReporterUrl();
    std::string host;
    std::string path;
    uint16_t port = 80;
    if (endpoint == nullptr || !SplitBugReportEndpoint(endpoint, host, port, path))
    {
        CV_FAIL_MSG("false", "cv::Application::GetBugReporterUrl() returned a malformed URL");
        return e_ReportNotSent;
    }

    // An unknown type is only reported; the report is still sent with whatever ApplicationTypeText
    // gives for that type.
    if (m_ApplicationType < e_ApplicationClient || m_ApplicationType > e_ApplicationDevKit)
        CV_FAIL("Unknown application type");
    const std::string type = std::string(ApplicationTypeText(m_ApplicationType)) + KindText(m_Kind);
    WriteTextElement(m_Header, "Type", type);
    WriteTextElement(m_Header, "UniqueID", m_UniqueId);
    WriteTextElement(m_Header, "Project", application->GetProductName());
    WriteTextElement(m_Header, "ApplicationName", application->GetApplicationName());
    // An empty user name falls back to GetDefaultUserName.
    WriteTextElement(m_Header, "UserName", m_UserName.empty() ? GetDefaultUserName() : m_UserName);
    // The default address is empty in this system.
    WriteTextElement(m_Header, "Email", m_Email);
    WriteTextElement(m_Header, "IssueTrackerKey", m_IssueTrackerKey);
    WriteXmlElement(m_Body, "RunningTime", "%u", static_cast<uint32_t>(m_RunningTime));
    WriteTextElement(m_Body, "UserComment", m_UserComment);

    // Header and body are separate buffers, so the elements written here after the attachments
    // still come before the attachments in the document that is sent.
    return Submit(host, port, path);
}

std::string BugReport::GetDocument()
{
    std::string document;
    AppendSection(document, m_Header);
    AppendSection(document, m_Body);
    AppendSection(document, m_Attachments);
    AppendSection(document, m_Tail);
    return document;
}

std::string BugReport::RequestHead(const std::string& host, uint16_t port, const std::string& path)
{
    const uint64_t length = m_Header.GetSize() + m_Body.GetSize() + m_Attachments.GetSize() + m_Tail.GetSize();
    std::string head = "POST " + path + " HTTP/1.1\r\n";
    head += "Host: " + host;
    // Port 80 is left out of the Host line, matching the default that SplitBugReportEndpoint uses.
    if (port != 80)
        head += ":" + std::to_string(port);
    head += "\r\n";
    head += "Connection: close\r\n";
    head += std::string("From: ") + BUGREPORT_SenderAddress + "\r\n";
    head += "User-Agent: ACHAClient/1.0\r\n";
    head += "Content-Type: application/octet-stream\r\n";
    head += "Content-Length: " + std::to_string(length) + "\r\n\r\n";
    return head;
}

bool BugReport::SendRequest(const std::string& requestHead)
{
    if (!SendBytes(requestHead.data(), requestHead.size()))
        return false;
    for (IOBuffer* section : {&m_Header, &m_Body, &m_Attachments, &m_Tail})
    {
        // Empty sections are skipped. Any failed send stops the request, and SendBytes has already
        // closed the socket by then.
        if (section->GetSize() > 0 && !SendBytes(section->GetData(), static_cast<size_t>(section->GetSize())))
            return false;
    }
    return true;
}

int BugReport::ClassifyAnswer(const std::string& answer, const std::string& uniqueId, std::string& serverValue)
{
    // The status code is read after the first blank, as in "HTTP/1.1 200 OK".
    const size_t blank = answer.find(' ');
    if (blank == std::string::npos)
    {
        CV_LOG(e_CodeError, e_BugReport, "Invalid response header from the bug report server.");
        return e_ReportRejected;
    }
    int status = 0;
    // Reading stops at any non-digit or once the status reaches 100000, so a long run of digits
    // cannot overflow. No digits at all leaves the status 0, which is rejected.
    for (size_t i = blank + 1; i < answer.size() && answer[i] >= '0' && answer[i] <= '9' && status < 100000; ++i)
        status = status * 10 + (answer[i] - '0');

    if (status == 200 || status == 302)
    {
        // "SUCCESS" may appear anywhere after the first blank, in the headers or the body.
        const size_t success = answer.find("SUCCESS", blank);
        if (success == std::string::npos)
        {
            CV_LOG(e_CodeError, e_BugReport, "Did not get SUCCESS from the bug report server, got %s", answer);
            return e_ReportRejected;
        }
        // The value is the text right after "SUCCESS" up to the next blank, tab or line break.
        // "SUCCESS42\r\n" yields "42", while "SUCCESS 42" yields an empty value because a blank
        // follows at once.
        const size_t valueStart = success + 7;
        const size_t valueEnd = answer.find_first_of("\r\n\t ", valueStart);
        serverValue = answer.substr(valueStart, valueEnd == std::string::npos ? std::string::npos : valueEnd - valueStart);
        CV_LOG(e_Important, e_BugReport, "Received a SUCCESS code from the bug report server for the bug %s with value %s",
               uniqueId, serverValue);
        return e_ReportSent;
    }
    // 413 gives e_ReportNotSent rather than e_ReportRejected: the server refused the request
    // because of its size.
    if (status == 413)
    {
        CV_LOG(e_CodeError, e_BugReport, "HTTP ERROR 413: The request sent to the server was too large, it refused it");
        return e_ReportNotSent;
    }
    CV_LOG(e_CodeError, e_BugReport, "Got the wrong response code from the bug report server: %d", status);
    return e_ReportRejected;
}
}  // namespace cv
