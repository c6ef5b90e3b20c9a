// Minidumps of this test program, written where it stands (no signal), and their names.

#include "Crash/CrashTestSupport.h"
#include "Support/ChildProcess.h"
#include "Support/TestSupport.h"

#include "Application.h"
#include "Debug/Minidump.h"
#include "IO/FileSystem.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
// Once an instance of this class exists, MakeMinidumpName puts its version in brackets after the
// executable's name, as the second expectation below shows.
class VersionedApplication : public cv::Application
{
public:
    int GetApplicationType() const override { return cv::e_ApplicationTool; }
    const char* GetProductName() const override { return nullptr; }
    const char* GetApplicationName() const override { return "DumpTester"; }
    const char* GetVersion() const override { return "1.0.16"; }
};

// 9 March 2017, 17:05:42.815 UTC.
cv::PreciseTime ExampleInstant()
{
    // The 815 * 10000 ticks appear in the expected names as the "-0815" millisecond field.
    return cv::InstantFromUnixSeconds(1489079142) + 815 * 10000ull;
}

TEST(MinidumpName, NamesTheExecutableTheVersionAndTheTime)
{
    // The first name is made before any Application exists, so it carries no version.
    cv::SetMinidumpLocation("/opt/launcher", "DedicatedServerLauncher");
    EXPECT_EQ(cv::MakeMinidumpName(ExampleInstant()), "/opt/launcher/DedicatedServerLauncher.2017.03.09 17.05.42-0815.dmp");
    VersionedApplication application;
    EXPECT_EQ(cv::MakeMinidumpName(ExampleInstant()),
              "/opt/launcher/DedicatedServerLauncher(1.0.16).2017.03.09 17.05.42-0815.dmp");
}

// noinline and the empty asm after the call keep this as a frame of its own: it is not inlined,
// and the call is not a tail call. That way gdb's backtrace names it.
__attribute__((noinline)) bool MinidumpTestWriteHere(cv::CallStackContext& context)
{
    const bool written = cv::WriteMinidump(context, nullptr);
    asm volatile("");
    return written;
}

TEST(Minidump, IsACoreFileTheDebuggerReads)
{
    test::TempFolder folder;
    cv::SetMinidumpLocation(folder / "dumps/", "Tester");
    auto context = std::make_unique<cv::CallStackContext>();
    ASSERT_TRUE(MinidumpTestWriteHere(*context));
    // The dump lies under the dumps/ folder, which did not exist beforehand, and its name starts
    // with the given executable name.
    ASSERT_EQ(context->m_MinidumpPath.rfind(folder / "dumps/Tester.", 0), 0u) << context->m_MinidumpPath;
    const std::string dump = test::ReadFile(context->m_MinidumpPath);
    // The file must hold at least an ELF header: an x86-64 core file with more than one program
    // header.
    ASSERT_GE(dump.size(), sizeof(Elf64_Ehdr));
    Elf64_Ehdr header;
    std::memcpy(&header, dump.data(), sizeof(header));
    EXPECT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0);
    EXPECT_EQ(header.e_type, ET_CORE);
    EXPECT_EQ(header.e_machine, EM_X86_64);
    EXPECT_GT(header.e_phnum, 1);

    const std::string gdb = test::FindProgram("gdb");
    if (gdb.empty())
        GTEST_SKIP() << "gdb is not installed: the dump cannot be opened (scripts/setup.sh installs it)";
    // gdb runs in batch mode without init files. It reads the test executable together with the
    // core and prints a backtrace, bounded to 120 seconds.
    const test::ProgramResult result = test::RunProgram(
        {gdb, "-batch", "-nx", "-ex", "bt", cv::GetModuleFileName(), context->m_MinidumpPath}, {}, std::chrono::seconds(120));
    ASSERT_TRUE(result.m_Exited) << result.m_Output;
    EXPECT_NE(result.m_Output.find("MinidumpTestWriteHere"), std::string::npos) << result.m_Output;
}

TEST(Minidump, NoFolderNoDump)
{
    test::TempFolder folder;
    // A plain file where a parent folder of the dump location should be means the folder cannot be
    // made. WriteMinidump then reports failure and leaves the path empty.
    ASSERT_TRUE(test::WriteFile(folder / "taken", "a file where the folder should be"));
    cv::SetMinidumpLocation(folder / "taken/dumps/", "Tester");
    auto context = std::make_unique<cv::CallStackContext>();
    EXPECT_FALSE(cv::WriteMinidump(*context, nullptr));
    EXPECT_TRUE(context->m_MinidumpPath.empty());
}
}  // namespace
