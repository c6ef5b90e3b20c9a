#pragma once
// A report on its way in: its body goes to a temporary file in the store folder piece by
// piece as it arrives, so the receiver never holds a report in memory. Until the store moves
// it into place, the file is removed when the object goes away (a client that left halfway,
// a refused report, a full disk).

#include "Common/UniqueFd.h"

#include <string>
#include <string_view>

namespace services
{
class IncomingReport
{
public:
    IncomingReport() = default;
    ~IncomingReport();
    IncomingReport(const IncomingReport&) = delete;
    IncomingReport& operator=(const IncomingReport&) = delete;

    // False when the bytes could not all be written (the reason has been logged); the report
    // is then failed, and later pieces are ignored.
    bool Append(std::string_view bytes);
    bool Failed() const { return m_Failed; }

private:
    friend class ReportStore;

    standin::UniqueFd m_File;
    std::string m_TemporaryPath;  // empty once moved into place
    bool m_Failed = false;
};
}  // namespace services
