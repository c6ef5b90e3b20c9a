// The systemd units in packaging/systemd/, checked by systemd's own verifier with the
// programs at the paths of this build. Skipped where systemd-analyze is not installed.

#include "Support/ChildProcess.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
using namespace std::chrono_literals;

const char* const s_Units[] = {"port-test-service.service", "bug-report-receiver.service"};

// The unit with the installed programs' folder replaced by this build's.
std::string UnitForThisBuild(const std::string& unit)
{
    std::string text = test::ReadFile(std::string(TEST_SOURCE_DIR) + "/packaging/systemd/" + unit);
    const std::string installed = "/usr/local/bin/";
    for (size_t at = text.find(installed); at != std::string::npos; at = text.find(installed, at))
    {
        text.replace(at, installed.size(), test::BinDir() + "/");
        at += test::BinDir().size();
    }
    return text;
}

TEST(SystemdUnits, PassSystemdsVerifier)
{
    const std::string analyze = test::FindProgram("systemd-analyze");
    if (analyze.empty())
        GTEST_SKIP() << "systemd-analyze is not installed (Debian package systemd): the units are not verified";

    test::TempFolder folder;
    std::vector<std::string> commandLine = {analyze, "verify", "--man=no"};
    for (const char* unit : s_Units)
    {
        const std::string text = UnitForThisBuild(unit);
        ASSERT_FALSE(text.empty()) << unit;
        ASSERT_TRUE(test::WriteFile(folder / unit, text));
        commandLine.push_back(folder / unit);
    }
    const test::ProgramResult result = test::RunProgram(commandLine, {}, 60s);
    ASSERT_TRUE(result.m_Exited);
    EXPECT_EQ(result.m_ExitCode, 0) << result.m_Output;
    // The verifier only warns about unknown keys and bad values, with exit code 0.
    EXPECT_EQ(result.m_Output, "") << result.m_Output;
}
}  // namespace
