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

// Each unit's file, and the name it is verified under (a template needs an instance).
const struct
{
    const char* m_File;
    const char* m_Name;
} s_Units[] = {
    {"port-test-service.service", "port-test-service.service"},
    {"bug-report-receiver.service", "bug-report-receiver.service"},
    {"dedicated-server-launcher@.service", "dedicated-server-launcher@tarvos.service"},
    {"dedicated-server-launcher.service", "dedicated-server-launcher.service"},
};

// The unit with the installed programs' folder replaced by this build's.
std::string UnitForThisBuild(const std::string& unit)
{
    std::string text = test::ReadFile(std::string(TEST_SOURCE_DIR) + "/packaging/systemd/" + unit);
    // System units run the programs from /usr/local/bin, the user unit from ~/.local/bin.
    for (const std::string installed : {"/usr/local/bin/", "%h/.local/bin/"})
    {
        for (size_t at = text.find(installed); at != std::string::npos; at = text.find(installed, at))
        {
            text.replace(at, installed.size(), test::BinDir() + "/");
            at += test::BinDir().size();
        }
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
    for (const auto& unit : s_Units)
    {
        const std::string text = UnitForThisBuild(unit.m_File);
        ASSERT_FALSE(text.empty()) << unit.m_File;
        ASSERT_TRUE(test::WriteFile(folder / unit.m_Name, text));
        commandLine.push_back(folder / unit.m_Name);
    }
    const test::ProgramResult result = test::RunProgram(commandLine, {}, 60s);
    ASSERT_TRUE(result.m_Exited);
    EXPECT_EQ(result.m_ExitCode, 0) << result.m_Output;
    // The verifier only warns about unknown keys and bad values, with exit code 0.
    EXPECT_EQ(result.m_Output, "") << result.m_Output;
}
}  // namespace
