// Failures of a real engine program (CrashProbe, copied into the test's folder so that
// its dumps land there), reported to a BugReportReceiver on 127.0.0.1: the dump that
// gdb opens, the log with the call stack and its identifier, the report itself.

#include "Crash/CrashTestSupport.h"
#include "Support/ChildProcess.h"
#include "Support/ServiceProcess.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>

namespace
{
using namespace std::chrono_literals;

// Time limit given to RunProgram for each probe run.
constexpr auto s_ProbeLimit = 60s;
const std::regex s_Identifier("[0-9A-F]{32}");

// Counts matches that do not overlap, resuming the search after each one; "aaaa" with "aa" gives
// 2.
size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The identifier logged as "Crash report <ID> sent!"; empty when there is none.
std::string SentIdentifier(const std::string& log)
{
    // Compiled once; only the first "sent" line in the log is used.
    static const std::regex s_Sent("Crash report ([0-9A-F]{32}) sent!");
    std::smatch match;
    return std::regex_search(log, match, s_Sent) ? match[1].str() : std::string();
}

// Each test gets a fresh temporary folder holding its own copy of the probe and a receiver that
// stores reports in m_Store, so counts start at zero.
class CrashProbeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::error_code error;
        std::filesystem::create_directories(m_Folder / "bin", error);
        // copy_file reports failure through error, whose message is printed; the destination is
        // new in a fresh folder.
        ASSERT_TRUE(std::filesystem::copy_file(test::BinDir() + "/CrashProbe", m_Probe, error)) << error.message();
        ASSERT_TRUE(m_Receiver.Start("BugReportReceiver", {"--store", m_Store})) << m_Receiver.Output();
        // Either tool may be missing, which leaves the string empty; tests then skip the checks
        // that need it.
        m_Python = test::FindProgram("python3");
        m_Gdb = test::FindProgram("gdb");
    }

    // The receiver must still be running and stop cleanly; a receiver that crashed during the test
    // shows up here.
    void TearDown() override
    {
        if (m_Receiver.IsRunning())
        {
            EXPECT_TRUE(m_Receiver.StopCleanly()) << m_Receiver.Output();
        }
    }

    // Runs the probe with its own base folder (named after the run) and returns its log.
    std::string RunProbe(const std::string& mode, const std::string& run, test::ProgramResult& result,
                         uint16_t port = 0)
    {
        // Each run gets its own base folder under runs/, so its Logs folder holds that run's log
        // alone.
        const std::string base = m_Folder / ("runs/" + run);
        // Port 0 means the receiver's own port; ACrashWithoutAServerStillEnds passes one nobody
        // listens on.
        const std::string server = "127.0.0.1:" + std::to_string(port != 0 ? port : m_Receiver.Port());
        result = test::RunProgram({m_Probe, mode, "-basefolder", base, "-bugreportserver", server}, {}, s_ProbeLimit);
        const std::vector<std::string> logs = test::FilesEndingWith(base + "/Logs", ".txt");
        // Anything but exactly one .txt log gives an empty string, so the caller's searches fail
        // and print the empty log.
        return logs.size() == 1 ? test::ReadFile(logs[0]) : std::string();
    }

    // Dumps land in bin beside the copied executable, not in the run's base folder, so they build
    // up across runs of one test.
    std::vector<std::string> Dumps() const { return test::FilesEndingWith(m_Folder / "bin", ".dmp"); }

    // When there is not exactly one report, the result stays unparsed and its output names the
    // count, which the failing assertion prints.
    test::ParsedReport ParseOnlyReport()
    {
        const std::vector<std::string> reports = test::StoredReports(m_Store);
        if (reports.size() != 1)
        {
            test::ParsedReport none;
            none.m_Output = std::to_string(reports.size()) + " reports stored";
            return none;
        }
        return test::ParseReport(m_Python, reports[0]);
    }

    // Must stay declared before m_Probe and m_Store, whose initialisers build paths from it.
    test::TempFolder m_Folder;
    const std::string m_Probe = m_Folder / "bin/CrashProbe";
    const std::string m_Store = m_Folder / "reports";
    test::ServiceProcess m_Receiver;
    std::string m_Python;
    std::string m_Gdb;
};

TEST_F(CrashProbeTest, EachFatalFailureLeavesADumpALogAndAReport)
{
    struct Case
    {
        const char* m_Mode;
        const char* m_FirstLine;
    };
    // segv and abort log the same first line; terminate logs its own.
    const Case cases[] = {
        {"segv", "We got a fatal error. Reporting and quitting."},
        {"abort", "We got a fatal error. Reporting and quitting."},
        {"terminate", "Something called std::terminate()"},
    };
    // Missing tools only narrow the test: the dumps go unopened and the reports unparsed, without
    // failing.
    if (m_Gdb.empty())
        std::printf("gdb is not installed: the dumps are not opened (scripts/setup.sh installs it)\n");
    if (m_Python.empty())
        std::printf("python3 is not installed: the reports are not parsed\n");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Mode);
        // Dumps and reports from earlier cases stay, so each case compares against counts taken
        // before its run.
        const std::vector<std::string> dumpsBefore = Dumps();
        const size_t reportsBefore = test::StoredReports(m_Store).size();
        test::ProgramResult result;
        const std::string log = RunProbe(c.m_Mode, c.m_Mode, result);
        ASSERT_TRUE(result.m_Exited) << result.m_Output;
        // The probe exits normally with code 0 even after a fatal failure, once it has reported.
        EXPECT_EQ(result.m_ExitCode, 0) << result.m_Output;

        // The log: what happened, the call stack with its identifier, the report sent.
        EXPECT_NE(log.find(c.m_FirstLine), std::string::npos) << log;
        const std::string identifier = SentIdentifier(log);
        ASSERT_TRUE(std::regex_match(identifier, s_Identifier)) << log;
        // Named frames must have fed the digest: this is the identifier
        // ACrashWithoutSymbolsIsStillReported expects when no frame is named.
        EXPECT_NE(identifier, "D41D8CD98F00B204E9800998ECF8427E");
        // The faulting function and its source line are searched for only after the stack's
        // heading.
        const size_t stack = log.find("Call stack " + identifier + ":");
        ASSERT_NE(stack, std::string::npos) << log;
        EXPECT_NE(log.find("CrashProbeFaultingFunction", stack), std::string::npos) << log;
        EXPECT_NE(log.find("CrashProbe.cpp line ", stack), std::string::npos) << log;

        // The dump: beside the executable, named after it, its version and the time.
        const std::vector<std::string> dumps = Dumps();
        ASSERT_EQ(dumps.size(), dumpsBefore.size() + 1);
        std::string dump;
        for (const std::string& candidate : dumps)
        {
            // The new dump is the one file not listed before this case's run.
            if (std::find(dumpsBefore.begin(), dumpsBefore.end(), candidate) == dumpsBefore.end())
                dump = candidate;
        }
        EXPECT_TRUE(std::regex_match(std::filesystem::path(dump).filename().string(),
                                     std::regex(R"(CrashProbe\(2\.5\.7\)\.\d{4}\.\d{2}\.\d{2} \d{2}\.\d{2}\.\d{2}-\d{4}\.dmp)")))
            << dump;
        EXPECT_NE(log.find("The minidump was saved as '" + dump + "'"), std::string::npos) << log;
        if (!m_Gdb.empty())
        {
            // gdb opens the dump against the probe and prints a backtrace, which must reach the
            // faulting function.
            const test::ProgramResult debugger =
                test::RunProgram({m_Gdb, "-batch", "-nx", "-ex", "bt", m_Probe, dump}, {}, 120s);
            ASSERT_TRUE(debugger.m_Exited) << debugger.m_Output;
            EXPECT_NE(debugger.m_Output.find("CrashProbeFaultingFunction"), std::string::npos) << debugger.m_Output;
        }

        // The report: one more, complete, with the call stack, the log's tail and the dump.
        const std::vector<std::string> reports = test::StoredReports(m_Store);
        ASSERT_EQ(reports.size(), reportsBefore + 1);
        // Without python3 the count check above is all, and the loop moves on to the next mode.
        if (m_Python.empty())
            continue;
        const test::ParsedReport report = test::ParseReport(m_Python, reports.back());
        ASSERT_TRUE(report.m_Parsed) << report.m_Output;
        EXPECT_EQ(report.Get("Type"), "ToolCrash");
        EXPECT_EQ(report.Get("UniqueID"), identifier);
        EXPECT_EQ(report.Get("ApplicationName"), "CrashProbe");
        EXPECT_EQ(report.Get("CrashReporterVersion"), "2.5.7");
        EXPECT_NE(report.Get("body.CallStack").find("CrashProbeFaultingFunction"), std::string::npos);
        // The reader prints each attachment as its uppercase MD5, its decoded size and its MIME
        // type, which must match the dump on disk byte for byte.
        EXPECT_EQ(report.Get("attachment.Minidump.dmp"), test::FileMd5(dump) + " " +
                                                             std::to_string(std::filesystem::file_size(dump)) +
                                                             " application/octetstream");
        const bool logAttached = std::any_of(report.m_Fields.begin(), report.m_Fields.end(), [](const auto& field) {
            // rfind with position 0 is a prefix test: the attached log's name starts with the
            // program's name and version.
            return field.first.rfind("attachment.CrashProbe2.5.7.", 0) == 0;
        });
        EXPECT_TRUE(logAttached) << report.m_Output;
    }
}

// Separate runs in separate processes: the same fault must give the same identifier and a
// different fault a different one.
TEST_F(CrashProbeTest, TheSameCrashGivesTheSameIdentifier)
{
    test::ProgramResult result;
    const std::string first = SentIdentifier(RunProbe("segv", "first", result));
    const std::string second = SentIdentifier(RunProbe("segv", "second", result));
    const std::string other = SentIdentifier(RunProbe("abort", "other", result));
    ASSERT_TRUE(std::regex_match(first, s_Identifier));
    EXPECT_EQ(first, second);
    EXPECT_TRUE(std::regex_match(other, s_Identifier));
    EXPECT_NE(first, other);
}

TEST_F(CrashProbeTest, AStackOverflowIsReportedFromTheThreadsOwnSignalStack)
{
    test::ProgramResult result;
    // Deep recursion makes a long log, so failure messages print only its first 4000 characters.
    const std::string log = RunProbe("overflow", "overflow", result);
    ASSERT_TRUE(result.m_Exited) << result.m_Output;
    EXPECT_EQ(result.m_ExitCode, 0);
    // Signal 0 alongside the exit means the process was not killed by the overflow.
    EXPECT_EQ(result.m_Signal, 0);
    EXPECT_NE(log.find("CrashProbeRecurse"), std::string::npos) << log.substr(0, 4000);
    EXPECT_TRUE(std::regex_match(SentIdentifier(log), s_Identifier)) << log.substr(0, 4000);
    EXPECT_EQ(Dumps().size(), 1u);
    EXPECT_EQ(test::StoredReports(m_Store).size(), 1u);
}

TEST_F(CrashProbeTest, TwoThreadsCrashingAtOnceSendOneCompleteReport)
{
    test::ProgramResult result;
    const std::string log = RunProbe("segv-twice", "twice", result);
    ASSERT_TRUE(result.m_Exited) << result.m_Output;
    EXPECT_EQ(result.m_ExitCode, 0);
    // Only one thread may report: one fatal message and one report, and the parsed report carries
    // the identifier the log says was sent.
    EXPECT_EQ(Occurrences(log, "We got a fatal error. Reporting and quitting."), 1u) << log;
    EXPECT_EQ(Occurrences(log, "Crash report "), 1u) << log;
    EXPECT_EQ(test::StoredReports(m_Store).size(), 1u);
    if (!m_Python.empty())
    {
        const test::ParsedReport report = ParseOnlyReport();
        EXPECT_TRUE(report.m_Parsed) << report.m_Output;
        EXPECT_EQ(report.Get("UniqueID"), SentIdentifier(log));
    }
}

TEST_F(CrashProbeTest, AFaultWhileReportingEndsTheProcessQuietly)
{
    test::ProgramResult result;
    const std::string log = RunProbe("segv-in-report", "nested", result);
    // The second fault, inside the report path, must end the process with code 0 and no signal; no
    // report is stored, but the dump was already written.
    ASSERT_TRUE(result.m_Exited) << "the second fault must not hang the process";
    EXPECT_EQ(result.m_ExitCode, 0);
    EXPECT_EQ(result.m_Signal, 0);
    EXPECT_EQ(Occurrences(log, "We got a fatal error. Reporting and quitting."), 1u) << log;
    EXPECT_TRUE(test::StoredReports(m_Store).empty());
    EXPECT_EQ(Dumps().size(), 1u);
}

TEST_F(CrashProbeTest, ACrashWithoutAServerStillEnds)
{
    // FreeLoopbackTcpPort returns 0 when it finds no port.
    const uint16_t closedPort = test::FreeLoopbackTcpPort();
    ASSERT_NE(closedPort, 0);
    test::ProgramResult result;
    const std::string log = RunProbe("segv", "offline", result, closedPort);
    ASSERT_TRUE(result.m_Exited);
    EXPECT_EQ(result.m_ExitCode, 0);
    // The probe tries the server five times, then gives up and still exits normally.
    EXPECT_EQ(Occurrences(log, "Couldn't connect to bug report server."), 5u) << log;
    EXPECT_NE(log.find("Failed sending crash report..."), std::string::npos) << log;
    EXPECT_EQ(Dumps().size(), 1u);
}

TEST_F(CrashProbeTest, ACrashWithoutSymbolsIsStillReported)
{
    // strip works on the copy in the test's folder, so the test program keeps its own symbols.
    const std::string strip = test::FindProgram("strip");
    if (strip.empty())
        GTEST_SKIP() << "strip is not installed: no program without symbols can be made";
    const test::ProgramResult stripped = test::RunProgram({strip, m_Probe}, {}, 60s);
    ASSERT_TRUE(stripped.m_Exited && stripped.m_ExitCode == 0) << stripped.m_Output;
    test::ProgramResult result;
    const std::string log = RunProbe("segv", "stripped", result);
    ASSERT_TRUE(result.m_Exited) << result.m_Output;
    EXPECT_EQ(result.m_ExitCode, 0);
    EXPECT_EQ(Dumps().size(), 1u);
    EXPECT_EQ(test::StoredReports(m_Store).size(), 1u);
    const std::string identifier = SentIdentifier(log);
    const size_t stack = log.find("Call stack " + identifier + ":");
    ASSERT_NE(stack, std::string::npos) << log;
    // The stack section is cut at the next line starting with "[20", or runs to the end of the log
    // if there is none.
    const size_t stackEnd = log.find("\n[20", stack);
    const std::string frames = log.substr(stack, stackEnd == std::string::npos ? std::string::npos : stackEnd - stack);
    // The failing frame is the program's own, whose names are gone.
    EXPECT_EQ(frames.find("CrashProbeFaultingFunction"), std::string::npos) << frames;
    const size_t firstFrame = frames.find("\n[0x");
    ASSERT_NE(firstFrame, std::string::npos) << frames;
    // The first frame has no name: "Symbol not found." follows its "] " directly.
    EXPECT_EQ(frames.find("Symbol not found.", firstFrame), frames.find(']', firstFrame) + 2) << frames;
    // Frames without symbols add nothing to the identifier: none named, the digest of nothing.
    if (frames.find(" + 0x") == std::string::npos)
        EXPECT_EQ(identifier, "D41D8CD98F00B204E9800998ECF8427E");
    else
        EXPECT_NE(identifier, "D41D8CD98F00B204E9800998ECF8427E");
}

TEST_F(CrashProbeTest, AssertionsReportAndTheProgramGoesOn)
{
    test::ProgramResult result;
    // In assert mode the probe fails two assertions, one with a message and one without, and goes
    // on to its normal exit.
    const std::string log = RunProbe("assert", "assert", result);
    ASSERT_TRUE(result.m_Exited) << result.m_Output;
    EXPECT_EQ(result.m_ExitCode, 0);
    EXPECT_NE(log.find("CrashProbe carries on after 'assert'"), std::string::npos) << log;
    EXPECT_EQ(Occurrences(log, "Crash report "), 2u) << log;
    const std::vector<std::string> reports = test::StoredReports(m_Store);
    ASSERT_EQ(reports.size(), 2u);
    if (m_Python.empty())
        GTEST_SKIP() << "python3 is not installed: the reports are not parsed";
    // The receiver's fixed-width numbers make the sorted names follow arrival order, so reports[0]
    // is the first assertion sent.
    const test::ParsedReport withMessage = test::ParseReport(m_Python, reports[0]);
    const test::ParsedReport withoutMessage = test::ParseReport(m_Python, reports[1]);
    ASSERT_TRUE(withMessage.m_Parsed) << withMessage.m_Output;
    ASSERT_TRUE(withoutMessage.m_Parsed) << withoutMessage.m_Output;
    EXPECT_EQ(withMessage.Get("Type"), "ToolAssert");
    EXPECT_TRUE(std::regex_match(withMessage.Get("body.Assertion"),
                                 std::regex(R"(tests/Helpers/CrashProbe\(\d+\): ASSERTION FAILED: 'probe\.IsHealthy\(\)' - the probe's message 42)")))
        << withMessage.Get("body.Assertion");
    EXPECT_TRUE(std::regex_match(withoutMessage.Get("body.Assertion"),
                                 std::regex(R"(tests/Helpers/CrashProbe\(\d+\): ASSERTION FAILED: 'mode\.empty\(\)')")))
        << withoutMessage.Get("body.Assertion");
    // An assertion report carries no user comment but does attach a dump.
    EXPECT_FALSE(withMessage.Has("body.UserComment"));
    EXPECT_TRUE(withMessage.Has("attachment.Minidump.dmp")) << withMessage.m_Output;
}

TEST_F(CrashProbeTest, AnAssertionInsideTheReportPathStartsNoOtherReport)
{
    test::ProgramResult result;
    // An assertion raised while a report is being made is logged but starts no second report.
    const std::string log = RunProbe("assert-nested", "nested", result);
    ASSERT_TRUE(result.m_Exited) << result.m_Output;
    EXPECT_EQ(result.m_ExitCode, 0);
    EXPECT_NE(log.find("ASSERTION FAILED: \"nested assertion\""), std::string::npos) << log;
    EXPECT_EQ(Occurrences(log, "Crash report "), 1u) << log;
    EXPECT_EQ(test::StoredReports(m_Store).size(), 1u);
}

TEST_F(CrashProbeTest, TwoThreadsAssertingAtOnceSendTwoSeparateReports)
{
    test::ProgramResult result;
    const std::string log = RunProbe("assert-twice", "twice", result);
    ASSERT_TRUE(result.m_Exited) << result.m_Output;
    EXPECT_EQ(Occurrences(log, "Crash report "), 2u) << log;
    const std::vector<std::string> reports = test::StoredReports(m_Store);
    ASSERT_EQ(reports.size(), 2u);
    if (m_Python.empty())
        GTEST_SKIP() << "python3 is not installed: the reports are not parsed";
    std::vector<std::string> senders;
    for (const std::string& path : reports)
    {
        const test::ParsedReport report = test::ParseReport(m_Python, path);
        ASSERT_TRUE(report.m_Parsed) << report.m_Output;
        const std::string assertion = report.Get("body.Assertion");
        // Each report holds exactly one Assertion element, so the two threads' reports were not
        // merged.
        EXPECT_EQ(Occurrences(test::ReadFile(path), "<Assertion>"), 1u);
        // The 15 characters of " - from thread " are skipped to leave the sending thread's name;
        // names are sorted because the sending order is not fixed.
        senders.push_back(assertion.substr(assertion.rfind(" - from thread ") + 15));
    }
    std::sort(senders.begin(), senders.end());
    EXPECT_EQ(senders, (std::vector<std::string>{"Crash Probe Partner", "Crash Probe Thread"}));
}

TEST_F(CrashProbeTest, QuitProcessEndsWithItsCodeAfterTheLog)
{
    test::ProgramResult result;
    const auto start = std::chrono::steady_clock::now();
    const std::string log = RunProbe("quit", "quit", result);
    ASSERT_TRUE(result.m_Exited) << result.m_Output;
    // The probe ends with code 3, no earlier than 500 ms after it was started, with its quit
    // message written to the log and nothing logged after carrying on.
    EXPECT_EQ(result.m_ExitCode, 3);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_NE(log.find("CrashProbe quits"), std::string::npos) << log;
    EXPECT_EQ(log.find("carries on"), std::string::npos) << log;
}

TEST_F(CrashProbeTest, AnAssertionStopsInAnAttachedDebugger)
{
    if (m_Gdb.empty())
        GTEST_SKIP() << "gdb is not installed (scripts/setup.sh installs it)";
    const std::string server = "127.0.0.1:" + std::to_string(m_Receiver.Port());
    // gdb runs the probe, and "bt" prints the stack where it stopped.
    const test::ProgramResult result =
        test::RunProgram({m_Gdb, "-batch", "-nx", "-ex", "run", "-ex", "bt", "--args", m_Probe, "assert", "-basefolder",
                          m_Folder / "runs/debugged", "-bugreportserver", server},
                         {}, 120s);
    ASSERT_TRUE(result.m_Exited) << result.m_Output;
    // With a debugger attached, the assertion raises SIGTRAP inside cv::AssertMsgText, and gdb's
    // batch run ends there.
    EXPECT_NE(result.m_Output.find("SIGTRAP"), std::string::npos) << result.m_Output;
    EXPECT_NE(result.m_Output.find("cv::AssertMsgText"), std::string::npos) << result.m_Output;
    // The debugger stopped it before the report went out.
    EXPECT_TRUE(test::StoredReports(m_Store).empty());
}
}  // namespace
