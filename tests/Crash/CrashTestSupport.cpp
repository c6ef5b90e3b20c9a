/*
 * Helpers for the crash tests that read what the probe and the receiver leave on disk. ParseReport
 * runs an embedded Python reader over one stored report XML and turns its "key=value" lines into a
 * map of fields, plus the order of the root's children. The reader prints body fields, an MD5,
 * size and type line for each attachment, and a final "parsed=yes" that marks a complete run.
 * FilesEndingWith lists a folder's files by suffix in sorted order; StoredReports, FileMd5 and
 * FreeLoopbackTcpPort build on it or on shared helpers.
 */
#include "Crash/CrashTestSupport.h"

#include "Crypt/md5.h"
#include "Support/ChildProcess.h"
#include "Support/FreePort.h"
#include "Support/TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace test
{
namespace
{
// Prints one "key=value" line per field; line breaks inside values are written as \n.
constexpr const char* s_ReportReader = R"PY(
import base64, hashlib, json, sys
import xml.etree.ElementTree as ET

def flat(text):
    return (text or "").replace("\r", "\\r").replace("\n", "\\n")

root = ET.parse(sys.argv[1]).getroot()
print("root=" + root.tag)
print("order=" + ",".join(child.tag for child in root))
for child in root:
    if child.tag == "Body":
        for element in child:
            print("body." + element.tag + "=" + flat(element.text))
            if element.tag == "json":
                print("json.DiskSpace=" + json.dumps(json.loads(element.text)["DiskSpace"]))
    elif child.tag == "Attachments":
        for element in child:
            data = base64.b64decode(element.text or "")
            print("attachment." + element.tag + "=" + hashlib.md5(data).hexdigest().upper() + " " +
                  str(len(data)) + " " + element.attrib.get("mimeType", ""))
    else:
        print(child.tag + "=" + flat(child.text))
print("parsed=yes")
)PY";
}  // namespace

std::string ParsedReport::Get(const std::string& field) const
{
    const auto found = m_Fields.find(field);
    return found != m_Fields.end() ? found->second : std::string();
}

ParsedReport ParseReport(const std::string& python, const std::string& reportPath)
{
    ParsedReport report;
    // The script is passed with -c, so the report path becomes its sys.argv[1].
    const ProgramResult result = RunProgram({python, "-c", s_ReportReader, reportPath}, {}, std::chrono::seconds(30));
    report.m_Output = result.m_Output;
    std::stringstream lines(result.m_Output);
    std::string line;
    while (std::getline(lines, line))
    {
        // Split at the first '=', so values may contain '='; lines without one, such as a Python
        // traceback, are skipped, and a repeated key keeps its last value.
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        report.m_Fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
    std::stringstream order(report.Get("order"));
    std::string name;
    while (std::getline(order, name, ','))
        report.m_Order.push_back(name);
    // A script that failed partway may still have printed fields, so the final marker and a clean
    // exit are both required.
    report.m_Parsed = result.m_Exited && result.m_ExitCode == 0 && report.Get("parsed") == "yes";
    return report;
}

std::vector<std::string> StoredReports(const std::string& store)
{
    // The receiver names them report-<number>-<time>.xml with a fixed-width number.
    return FilesEndingWith(store, ".xml");
}

std::vector<std::string> FilesEndingWith(const std::string& folder, const std::string& suffix)
{
    std::vector<std::string> files;
    std::error_code error;
    // The error-code overload makes a missing folder yield an empty list instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    {
        const std::string name = entry.path().filename().string();
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            files.push_back(entry.path().string());
    }
    // Sorting fixes the order; for the receiver's fixed-width report numbers, it is also the order
    // of arrival.
    std::sort(files.begin(), files.end());
    return files;
}

std::string FileMd5(const std::string& path)
{
    return cv::Md5Hex(ReadFile(path));
}

uint16_t FreeLoopbackTcpPort()
{
    return FreeLoopbackPort(SOCK_STREAM);
}
}  // namespace test
