// CorvaneVersionProbe.exe under real Wine: what the launcher reads from it for a Windows
// Corvane.dll, given by its Unix or its Windows path, and how it fails.

#include "Support/TestSupport.h"
#include "Tools/ToolsTestSupport.h"
#include "Wine/WineSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace std::chrono_literals;

class CorvaneVersionProbeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string unavailable = test::WineUnavailableReason();
        if (!unavailable.empty())
            GTEST_SKIP() << unavailable;
    }

    struct ProbeResult
    {
        int m_ExitCode = -1;
        std::string m_Output;
        std::string m_Errors;
    };

    ProbeResult Probe(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> command = {test::WineLoader(), test::WindowsBinDir() + "/CorvaneVersionProbe.exe"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        ProbeResult result;
        // Wine's first start in a prefix takes seconds; CI has two cores.
        result.m_ExitCode = test::RunProgram(command, 120s, test::WineEnvironment(), m_Base / "out", m_Base / "err");
        result.m_Output = test::ReadFile(m_Base / "out");
        result.m_Errors = test::ReadFile(m_Base / "err");
        return result;
    }

    test::TempFolder m_Base;
};

TEST_F(CorvaneVersionProbeTest, PrintsTheRecordsWithKeyAndValue)
{
    const std::string library = test::WindowsBinDir() + "/Corvane.dll";
    const std::string oddLibrary = test::WindowsBinDir() + "/test/CorvaneOddRecords.dll";
    struct Case
    {
        const char* m_What;
        std::string m_Path;
        std::string m_Output;
    };
    // Records without a key or a value are left out; the odd ones lose their line breaks
    // and the '=' of their keys, so every line still splits at its first '='.
    const std::string standIn = std::string("Product=TarvosSandbox stand-in server\nRevision=") + STANDIN_SERVER_REVISION +
                                "\nSnapshot=" + STANDIN_SERVER_SNAPSHOT + "\nConfiguration=Test\n";
    const Case cases[] = {
        {"Unix path", library, standIn},
        {"Windows path", test::ZDrivePath(library), standIn},
        {"odd records", oddLibrary, "Revision=12  34\nKey With Breaks=value=kept\nSnapshot=odd-1\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_What);
        const ProbeResult result = Probe({c.m_Path});
        EXPECT_EQ(result.m_ExitCode, 0) << result.m_Errors;
        EXPECT_EQ(result.m_Output, c.m_Output);
    }
}

TEST_F(CorvaneVersionProbeTest, FailsWithItsOwnExitCodes)
{
    struct Case
    {
        const char* m_What;
        std::vector<std::string> m_Arguments;
        int m_ExitCode;
        const char* m_Message;
    };
    const Case cases[] = {
        {"missing library, Unix path", {m_Base / "Corvane.dll"}, 2, "cannot load"},
        {"missing library, Windows path", {test::ZDrivePath(m_Base / "Corvane.dll")}, 2, "cannot load"},
        {"a library without the exports", {"C:\\windows\\system32\\kernel32.dll"}, 3, "does not export GetDebugVersionInformation"},
        {"no path", {}, 1, "Usage"},
        {"two paths", {"a.dll", "b.dll"}, 1, "Usage"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_What);
        const ProbeResult result = Probe(c.m_Arguments);
        EXPECT_EQ(result.m_ExitCode, c.m_ExitCode);
        EXPECT_EQ(result.m_Output, "");
        EXPECT_NE(result.m_Errors.find(c.m_Message), std::string::npos) << result.m_Errors;
    }
}
}  // namespace
