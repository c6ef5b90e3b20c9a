#pragma once
// The folder where received reports are kept, one file each, named by the receiver:
// "report-<number, six digits or more>-<UTC time>.xml". Numbers go on from the highest one
// already in the folder, so a restarted receiver never reuses one. Each report is written to
// a temporary file first (IncomingReport), flushed and renamed into place, so a report file
// is always complete.

#include "BugReportReceiver/IncomingReport.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace services
{
class ReportStore
{
public:
    // Creates the folder when needed. False (with a message on standard error) when it cannot.
    bool Open(const std::string& folder);

    // Opens the report's temporary file. False when it cannot; the reason has been logged.
    bool Begin(IncomingReport& report) const;
    // Flushes the whole report to disk and gives it its name and number. False when the
    // report could not be stored; the reason has been logged. May wait for the disk.
    bool Finish(IncomingReport& report, uint64_t& id);

    // The number in a file name the store made, 0 for any other name.
    static uint64_t NumberOfFileName(std::string_view name);

private:
    bool MoveIntoPlace(const std::string& temporaryPath, uint64_t& id);

    std::mutex m_Mutex;  // guards m_LastId and the choice of names
    std::string m_Folder;
    uint64_t m_LastId = 0;
};
}  // namespace services
