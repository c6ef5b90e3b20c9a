/*
 * Tests of the logger, end to end: category names and parents, how a queued entry becomes one
 * output line and where it is cut, the per-category level masks and their inheritance,
 * out-of-range input going to the assertion reporter, ordering and thread ids across threads, and
 * that stopping or process exit writes every queued entry. Most tests build a private LogContext,
 * attach a LineSink appender, start it, log, then flush or wait before reading the captured lines.
 * File tests read the written log back and split it on CR LF. The death test uses the process-wide
 * logger in a child process.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Debug/CodeNames.h"
#include "Debug/Logger.h"
#include "Core/Debug/LoggerFixtures.h"
#include "Support/TestSupport.h"
#include "Threads/Thread.h"

namespace
{
using cv::LogContext;

// Splits on CR LF only, so a line ending in a bare line feed stays joined to the next;
// "a\r\nb\r\n" gives {"a", "b"} with no empty last piece, and empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        // Skipping two bytes steps over the CR LF; past the end, start exceeds the size and the
        // loop stops.
        start = end + 2;
    }
    return lines;
}

TEST(Logger, CategoryTableKeepsTheFixedIndices)
{
    struct Case { cv::CodeNames m_Category; const char* m_Name; int32_t m_Parent; };
    const Case cases[] = {
        {cv::e_Root, "Root", -1},
        {cv::e_Core, "Core", 0},
        {cv::e_Initialization, "Initialization", 11},
        {cv::e_ErrorHandling, "ErrorHandling", 0},
        {cv::e_StdErr, "StdErr", 0},
        {cv::e_StdOut, "StdOut", 0},
        {cv::e_Main, "Main", 0},
        {cv::e_BugReport, "BugReport", 0},
        {cv::e_IOFIle, "IOFIle", 0},
        {cv::e_Server, "Server", 0},
        {cv::e_URLWrapper, "URLWrapper", 0},
        {cv::e_DedicatedServerLauncher, "DedicatedServerLauncher", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        EXPECT_STREQ(cv::CategoryName(c.m_Category), c.m_Name);
        EXPECT_EQ(cv::g_CodeNameTable[c.m_Category].m_Parent, c.m_Parent);
    }
    // Every parent chain ends at Root, so inheritance always terminates.
    for (int index = 1; index < cv::e_CodeNamesCount; ++index)
    {
        int steps = 0;
        int at = index;
        while (at > 0 && steps < cv::e_CodeNamesCount)
        {
            at = cv::g_CodeNameTable[at].m_Parent;
            ++steps;
        }
        EXPECT_EQ(at, 0) << "category " << index;
        EXPECT_NE(std::string(cv::g_CodeNameTable[index].m_Name), "") << "category " << index;
    }
}

TEST(Logger, ComposesLinesWithLevelCategoryAndLineEnd)
{
    struct Case { cv::DebugLevel m_Level; cv::CodeNames m_Category; const char* m_Message; const char* m_Line; };
    const Case cases[] = {
        {cv::e_Important, cv::e_DedicatedServerLauncher, "DedicatedServerLauncher Started",
         "IMPORTANT: DedicatedServerLauncher - DedicatedServerLauncher Started\r\n"},
        {cv::e_Info0, cv::e_Server, "ends in a line feed\n", "INFO0: Server - ends in a line feed\n"},
        {cv::e_CodeError, cv::e_IOFIle, "two lines\nsecond", "CODEERROR: IOFIle - two lines\nsecond\r\n"},
        {cv::e_Important, cv::e_Root, "no category", "IMPORTANT: [NOCATEGORYPLEASEFIXMENOW] no category\r\n"},
        {cv::e_DataWarning, cv::e_Main, "", "DATAWARNING: Main - \r\n"},
        {cv::e_DataError, cv::e_Server, "100% sure", "DATAERROR: Server - 100% sure\r\n"},
    };
    // One buffer of the logger's own line size, reused; ComposeLine writes the zero after the text
    // at buffer[length].
    std::vector<char> buffer(LogContext::LINE_BufferSize);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Line);
        // Time and thread id are fixed at 1 because the composed line does not carry them in these
        // expectations.
        const cv::LogQueuedOutput entry = test::MakeEntry(1, c.m_Level, c.m_Category, c.m_Message, 1);
        const size_t length = LogContext::ComposeLine(entry, buffer.data());
        // A message that already ends in a line feed gets no CR LF, Root gets the no-category
        // marker instead of "Root - ", and "%" passes through unchanged, so the message is not
        // used as a format.
        EXPECT_EQ(std::string(buffer.data(), length), c.m_Line);
        EXPECT_EQ(buffer[length], '\0');
    }
}

TEST(Logger, CutsMessagesThatDoNotFitTheLineBuffer)
{
    const std::string head = "IMPORTANT: Server - ";
    // Room for the message: the buffer less the head, the line end and the zero.
    const size_t fits = LogContext::LINE_BufferSize - head.size() - 2 - 1;
    struct Case { size_t m_Length; bool m_EndsInLineFeed; bool m_Cut; };
    const Case cases[] = {
        {fits, false, false},      // exactly fits with CR LF
        {fits + 1, false, true},   // one byte too many
        {fits + 2, true, false},   // a line feed needs no CR LF, so two bytes more fit
        {fits + 3, true, true},
        {100000, false, true},     // far too long
    };
    // Sixteen spare bytes of '#' past the logger's size show any write beyond the buffer.
    std::vector<char> buffer(LogContext::LINE_BufferSize + 16, '#');
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Length);
        std::string message(c.m_Length, 'x');
        if (c.m_EndsInLineFeed)
            message.back() = '\n';
        const cv::LogQueuedOutput entry = test::MakeEntry(1, cv::e_Important, cv::e_Server, message, 1);
        const size_t length = LogContext::ComposeLine(entry, buffer.data());
        const std::string line(buffer.data(), length);
        ASSERT_LT(length, LogContext::LINE_BufferSize);
        EXPECT_EQ(buffer[length], '\0');
        EXPECT_EQ(buffer[LogContext::LINE_BufferSize], '#');  // nothing written past the buffer
        EXPECT_EQ(line.substr(0, head.size()), head);
        if (c.m_Cut)
        {
            // A cut line fills the buffer but for its zero and ends in "...\r\n"; everything
            // between the head and that end must still be the message's 'x' bytes.
            EXPECT_EQ(length, LogContext::LINE_BufferSize - 1);
            EXPECT_EQ(line.substr(line.size() - 5), "...\r\n");
            EXPECT_EQ(line.substr(head.size(), line.size() - head.size() - 5), std::string(line.size() - head.size() - 5, 'x'));
        }
        else
        {
            EXPECT_EQ(line, head + message + (c.m_EndsInLineFeed ? "" : "\r\n"));
        }
    }
}

TEST(Logger, EntriesWaitUntilStartThenComeOutInOrder)
{
    LogContext logger;
    // Not started: everything is wanted, even a category switched off.
    logger.SetCategoryLevel(cv::e_Server, 8);
    logger.SetCategoryLevel(cv::e_Root, 8);
    for (cv::CodeNames category : {cv::e_Root, cv::e_Server, cv::e_Initialization})
        for (uint32_t level = 0; level < cv::e_DebugLevelCount; ++level)
            EXPECT_TRUE(logger.WantsEntry(static_cast<cv::DebugLevel>(level), category));
    // Level 0 on Root accepts every level again, so the entries below pass the mask once logging
    // starts.
    logger.SetCategoryLevel(cv::e_Root, 0);
    logger.SetCategoryLevel(cv::e_Server, 0);

    test::LineSink sink;
    logger.AddAppender(sink.MakeAppender());
    // These entries are queued; with no output thread yet, nothing reaches the appender.
    logger.Log(cv::e_Important, cv::e_Server, "first %d", 1);
    logger.Log(cv::e_Info0, cv::e_Server, "second %s", "two");
    logger.Log(cv::e_CodeError, cv::e_Server, "third %.2f", 3.0);
    logger.FlushLog();  // without an output thread this must not wait
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // The pause gives a wrongly started writer time to show itself before the sink is checked for
    // emptiness.
    EXPECT_TRUE(sink.Lines().empty());

    logger.StartLogging(0, false);
    // Output runs on another thread, so the test polls for up to five seconds before comparing
    // order and text.
    ASSERT_TRUE(test::WaitFor([&] { return sink.Lines().size() == 3; }, std::chrono::seconds(5)));
    const std::vector<std::string> expected = {"IMPORTANT: Server - first 1\r\n", "INFO0: Server - second two\r\n",
                                               "CODEERROR: Server - third 3.00\r\n"};
    EXPECT_EQ(sink.Lines(), expected);
    logger.StopLogging();
}

TEST(Logger, LevelMasksAreInheritedAlongParents)
{
    LogContext logger;
    logger.StartLogging(0, false);
    struct Step { cv::CodeNames m_Category; uint32_t m_MinimumLevel; };
    struct Check { cv::CodeNames m_Category; cv::DebugLevel m_Level; bool m_Wanted; };
    struct Case { const char* m_Name; std::vector<Step> m_Steps; std::vector<Check> m_Checks; };
    const Case cases[] = {
        {"Root has all levels", {}, {{cv::e_Server, cv::e_Info0, true}, {cv::e_Initialization, cv::e_Important, true}}},
        {"parent's mask covers the child",
         {{cv::e_Core, cv::e_DataError}},
         {{cv::e_Initialization, cv::e_DataWarning, false}, {cv::e_Initialization, cv::e_DataError, true},
          {cv::e_Core, cv::e_Info2, false}, {cv::e_Server, cv::e_Info0, true}}},
        {"child's own mask wins",
         {{cv::e_Core, cv::e_Important}, {cv::e_Initialization, cv::e_Info1}},
         {{cv::e_Initialization, cv::e_Info0, false}, {cv::e_Initialization, cv::e_Info1, true},
          {cv::e_Core, cv::e_CodeError, false}}},
        {"above 7 means inherit",
         {{cv::e_Initialization, cv::e_Important}, {cv::e_Initialization, 8}},
         {{cv::e_Initialization, cv::e_Info0, true}}},
        {"Root switched off: nothing inherits anything",
         {{cv::e_Root, 8}},
         {{cv::e_Server, cv::e_Important, false}, {cv::e_Main, cv::e_Info0, false}}},
        {"Root switched off, own mask still counts",
         {{cv::e_Root, 8}, {cv::e_DedicatedServerLauncher, cv::e_Important}},
         {{cv::e_DedicatedServerLauncher, cv::e_Important, true}, {cv::e_DedicatedServerLauncher, cv::e_CodeError, false}}},
    };
    // Each case first puts the four categories it uses back to inherit and opens Root fully, so no
    // case sees an earlier case's masks.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        for (cv::CodeNames category : {cv::e_Root, cv::e_Core, cv::e_Initialization, cv::e_DedicatedServerLauncher})
            logger.SetCategoryLevel(category, 8);
        logger.SetCategoryLevel(cv::e_Root, 0);
        for (const Step& step : c.m_Steps)
            logger.SetCategoryLevel(step.m_Category, step.m_MinimumLevel);
        for (const Check& check : c.m_Checks)
            EXPECT_EQ(logger.WantsEntry(check.m_Level, check.m_Category), check.m_Wanted)
                << cv::CategoryName(check.m_Category) << " " << cv::LevelName(check.m_Level);
    }
    logger.StopLogging();
}

TEST(Logger, OutOfRangeCategoriesAndLevelsAreReported)
{
    // Made before the logger, so it is destroyed after it and still catches any report during the
    // logger's teardown.
    test::AssertionRecorder recorder;
    LogContext logger;
    test::LineSink sink;
    logger.AddAppender(sink.MakeAppender());
    logger.StartLogging(0, false);

    EXPECT_FALSE(logger.WantsEntry(cv::e_Important, static_cast<cv::CodeNames>(621)));
    EXPECT_FALSE(logger.WantsEntry(cv::e_Important, static_cast<cv::CodeNames>(-1)));
    logger.SetCategoryLevel(static_cast<cv::CodeNames>(621), 0);
    logger.SetCategoryLevel(static_cast<cv::CodeNames>(-1), 0);
    EXPECT_STREQ(cv::CategoryName(static_cast<cv::CodeNames>(700)), "");
    // This level is not caught when logging; its report comes from the output side, which is why
    // it is last in the list and why FlushLog comes before Taken.
    logger.Log(static_cast<cv::DebugLevel>(9), cv::e_Server, "bad level");
    logger.Log(cv::e_Important, cv::e_Server, "good level");
    logger.FlushLog();

    // One report per bad call in call order: two from WantsEntry, two from SetCategoryLevel, one
    // from CategoryName, one from the write of the bad level.
    const std::vector<std::string> expected = {
        "category < e_CodeNamesCount",
        "category < e_CodeNamesCount",
        "(category >= e_Root) && (category < e_CodeNamesCount)",
        "(category >= e_Root) && (category < e_CodeNamesCount)",
        "codeName < e_CodeNamesCount",
        "currentEntry->m_Debuglevel < ARRAY_SIZE(g_InfoLevelDisplay)",
    };
    EXPECT_EQ(recorder.Taken(), expected);
    // The bad-level entry is dropped; only the good one reaches the appender.
    EXPECT_EQ(sink.Lines(), std::vector<std::string>{"IMPORTANT: Server - good level\r\n"});
    logger.StopLogging();
}

TEST(Logger, ThreadsOtherThanTheCreatorKeepTheirIds)
{
    LogContext logger;
    test::LineSink sink;
    logger.AddAppender(sink.MakeAppender());
    logger.StartLogging(0, false);
    std::vector<uint64_t> ids(3);
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&, i] {
            ids[i] = cv::GetCurrentThreadId();
            for (int n = 0; n < 100; ++n)
                logger.Log(cv::e_Info1, cv::e_Main, "thread %d entry %d", i, n);
        });
    for (std::thread& thread : threads)
        thread.join();
    // Logged after every join, so the creator's line is the last one captured.
    logger.Log(cv::e_Info1, cv::e_Main, "creator");
    logger.FlushLog();

    const std::vector<test::CapturedLine> captured = sink.Captured();
    // Three threads of 100 entries plus the creator's one.
    ASSERT_EQ(captured.size(), 301u);
    std::vector<int> next(3, 0);
    // Stops one short so the creator's line is left to the check after the loop.
    for (size_t at = 0; at + 1 < captured.size(); ++at)
    {
        int thread = -1;
        int n = -1;
        ASSERT_EQ(std::sscanf(captured[at].m_Line.c_str(), "INFO1: Main - thread %d entry %d", &thread, &n), 2);
        EXPECT_EQ(captured[at].m_ThreadId, ids[thread]);
        // Only each thread's own sequence must be ordered; how the threads interleave is not
        // checked.
        EXPECT_EQ(n, next[thread]++);  // each thread's entries stay in order
    }
    EXPECT_EQ(captured.back().m_ThreadId, logger.GetCreatorThreadId());
    logger.StopLogging();
}

// The stop writes every entry queued before it, however recent.
TEST(Logger, StopWritesEverythingQueuedBeforeIt)
{
    test::TempFolder folder;
    // While this application exists, the test expects the file log in its Logs folder inside the
    // temporary folder.
    test::TestApplication application(folder.Path() + "Logs");
    constexpr int c_Count = 20000;
    {
        LogContext logger;
        logger.StartLogging(cv::LOGOUTPUT_File, false);
        for (int n = 0; n < c_Count; ++n)
            logger.Log(cv::e_Important, cv::e_DedicatedServerLauncher, "entry %d", n);
        logger.StopLogging();
        // Runs right after StopLogging, with nothing flushed in between, so every one of the 20000
        // entries must already be in the file.
        EXPECT_TRUE(logger.GetLogFilePath().empty());  // the appenders are gone
    }
    const std::vector<std::string> files = [&] {
        std::vector<std::string> names;
        for (const auto& item : std::filesystem::directory_iterator(folder.Path() + "Logs"))
            names.push_back(item.path().string());
        return names;
    }();
    ASSERT_EQ(files.size(), 1u);
    const std::vector<std::string> lines = SplitLines(test::ReadFile(files[0]));
    ASSERT_EQ(lines.size(), static_cast<size_t>(c_Count));
    for (int n = 0; n < c_Count; ++n)
    {
        const std::string tail = "IMPORTANT: DedicatedServerLauncher - entry " + std::to_string(n);
        // Only each line's tail is compared, since whatever comes before the level is not fixed;
        // std::min keeps substr at zero for a short line instead of an out-of-range start.
        ASSERT_EQ(lines[n].substr(lines[n].size() - std::min(lines[n].size(), tail.size())), tail) << n;
    }
}

// The process-wide logger stops at exit by itself and still writes the last entries.
TEST(LoggerDeathTest, ExitWritesEverythingQueuedBeforeIt)
{
    test::TempFolder folder;
    constexpr int c_Count = 5000;
    // The block runs in a child process; exit code 3 on a failed chdir makes the expected code 0
    // fail.
    EXPECT_EXIT(
        {
            if (::chdir(folder.Path().c_str()) != 0)
                std::_Exit(3);
            LogContext::Get().StartLogging(cv::LOGOUTPUT_File, true);
            for (int n = 0; n < c_Count; ++n)
                CV_LOG(cv::e_Important, cv::e_Server, "at exit %d", n);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // Without an application the file is ClientLog.txt in the working folder. Entries
    // that earlier tests left in the (never started) process-wide queue come first.
    std::vector<std::string> lines;
    for (const std::string& line : SplitLines(test::ReadFile(folder / "ClientLog.txt")))
    {
        if (line.find(" at exit ") != std::string::npos)
            lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), static_cast<size_t>(c_Count));
    for (int n = 0; n < c_Count; ++n)
    {
        const std::string tail = "IMPORTANT: Server - at exit " + std::to_string(n);
        // Checked first so the substr below cannot throw on a short line.
        ASSERT_GE(lines[n].size(), tail.size());
        ASSERT_EQ(lines[n].substr(lines[n].size() - tail.size()), tail) << n;
    }
}

TEST(Logger, DebugTraceWritesATimeStampedLineToStandardError)
{
    testing::internal::CaptureStderr();
    cv::DebugTrace("port %d is %s", 27015, "open");
    const std::string written = testing::internal::GetCapturedStderr();
    // Expects the bracketed date and time with a fraction of a second, then the formatted text and
    // one bare line feed.
    EXPECT_TRUE(std::regex_match(written, std::regex("\\[\\d+-\\d+-\\d+ \\d+:\\d+:\\d+\\.\\d+\\] port 27015 is open\n")))
        << written;
}
}  // namespace
