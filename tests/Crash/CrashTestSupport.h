#pragma once
// Shared by the crash-report tests: finding outside programs, reading reports with a
// standard XML parser, and the files a failing program leaves behind.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Support/TestSupport.h"

namespace test
{

// A report as Python's xml.etree.ElementTree reads it. Fields: the header elements by
// name ("Type", "UniqueID", ...), the body's as "body.<name>", each attachment as
// "attachment.<name>" = "<MD5 of the decoded bytes> <byte count> <mimeType>".
struct ParsedReport
{
    bool m_Parsed = false;
    std::string m_Output;  // the parser's output, for failure messages
    std::map<std::string, std::string> m_Fields;
    std::vector<std::string> m_Order;  // the top-level element names in document order

    bool Has(const std::string& field) const { return m_Fields.count(field) != 0; }
    std::string Get(const std::string& field) const;
};
ParsedReport ParseReport(const std::string& python, const std::string& reportPath);

// The reports a BugReportReceiver stored, in the order they arrived.
std::vector<std::string> StoredReports(const std::string& store);
// The files of a folder whose names end with the suffix, sorted by name.
std::vector<std::string> FilesEndingWith(const std::string& folder, const std::string& suffix);

// The upper-case MD5 of a file's bytes.
std::string FileMd5(const std::string& path);

// A TCP port on 127.0.0.1 that was free a moment ago; 0 when none could be had.
uint16_t FreeLoopbackTcpPort();
}  // namespace test
