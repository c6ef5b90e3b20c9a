/*
 * Tests LogFileAppender's file naming, roll-over to the next UTC day, appending beside other
 * writers and failure to open a folder. It also checks how the output bits passed to StartLogging
 * choose appenders, StdoutAppender's colour escapes and per-thread attributes, and ologgerstream,
 * which diverts a std::ostream into the logger line by line. Most tests build an entry with
 * test::MakeEntry, compose its line with LogContext::ComposeLine, pass both to Write and Flush
 * before reading the output. Others drive a LogContext through StartLogging, Log, FlushLog and
 * StopLogging, with test::TestApplication supplying the log folder and the name prefix.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Debug/LogFileAppender.h"
#include "Debug/Logger.h"
#include "Core/Debug/LoggerFixtures.h"
#include "Debug/LoggerStream.h"
#include "Debug/StdoutAppender.h"
#include "Support/TestSupport.h"
#include "Threads/Thread.h"

namespace
{
using cv::LogContext;

// The error_code overload makes a missing folder give an empty list instead of throwing; sorting
// makes the list comparable.
std::vector<std::string> FileNames(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(folder, error))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Rounds down to a whole multiple of TICKS_PerDay; an instant of one and a half days' ticks gives
// one day's ticks.
cv::PreciseTime StartOfUtcDay(cv::PreciseTime instant)
{
    return instant - instant % cv::TICKS_PerDay;
}

// The appender opens its first file at construction, named from the current time. An entry whose
// UTC day differs from the open file's makes it start a new file named from that entry's own time,
// here 00.00.00-0000. Later entries of that day join the new file.
TEST(LogFileAppender, SwitchesToANewFileOnTheNextUtcDay)
{
    test::TempFolder folder;
    const std::string logFolder = folder.Path() + "Logs";
    test::TestApplication application(logFolder);
    LogContext logger;
    const cv::PreciseTime today = StartOfUtcDay(cv::PreciseNow());
    cv::LogFileAppender appender;
    ASSERT_TRUE(appender.HasFile());
    const std::vector<std::string> first = FileNames(logFolder);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(std::regex_match(first[0], std::regex("LoggerTest\\(2\\.5\\)\\.\\d{4}\\.\\d\\d\\.\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d-\\d{4}\\.txt")))
        << first[0];
    EXPECT_EQ(appender.GetPath(), logFolder + "/" + first[0]);

    struct Case { cv::PreciseTime m_Time; const char* m_Message; uint64_t m_ThreadId; };
    // Entry one stays in the first file; entry two, exactly one day of ticks later, opens the
    // next; entry three lands beside it as 00:00:05.042.
    const Case cases[] = {
        {today + cv::TICKS_PerDay - cv::TICKS_PerMillisecond, "last of the day", 5124},   // 23:59:59.999
        {today + cv::TICKS_PerDay, "first of the next day", 77},                           // 00:00:00.000
        {today + cv::TICKS_PerDay + 5 * cv::TICKS_PerSecond + 42 * cv::TICKS_PerMillisecond, "later that day", 77},
    };
    std::vector<char> line(LogContext::LINE_BufferSize);
    for (const Case& c : cases)
    {
        const cv::LogQueuedOutput entry = test::MakeEntry(c.m_Time, cv::e_Important, cv::e_Server, c.m_Message, c.m_ThreadId);
        const size_t length = LogContext::ComposeLine(entry, line.data());
        appender.Write(entry, std::string_view(line.data(), length), logger);
    }
    appender.Flush();

    char date[32];
    cv::FormatTime(today, date, sizeof(date), false, "%Y-%m-%d");
    char nextDate[32];
    cv::FormatTime(today + cv::TICKS_PerDay, nextDate, sizeof(nextDate), false, "%Y-%m-%d");
    char nextName[64];
    cv::FormatTime(today + cv::TICKS_PerDay, nextName, sizeof(nextName), false, "%Y.%m.%d");

    const std::string nextFile = std::string("LoggerTest(2.5).") + nextName + " 00.00.00-0000.txt";
    const std::vector<std::string> expectedFiles = {first[0], nextFile};
    EXPECT_EQ(FileNames(logFolder), expectedFiles);
    EXPECT_EQ(appender.GetPath(), logFolder + "/" + nextFile);
    // Each line reads "[date time.ms #0] [SGID:0; TID:n] LEVEL: Category - message" ending in
    // \r\n.
    EXPECT_EQ(test::ReadFile(logFolder + "/" + first[0]),
              std::string("[") + date + " 23:59:59.999 #0] [SGID:0; TID:5124] IMPORTANT: Server - last of the day\r\n");
    EXPECT_EQ(test::ReadFile(logFolder + "/" + nextFile),
              std::string("[") + nextDate + " 00:00:00.000 #0] [SGID:0; TID:77] IMPORTANT: Server - first of the next day\r\n" +
                  "[" + nextDate + " 00:00:05.042 #0] [SGID:0; TID:77] IMPORTANT: Server - later that day\r\n");
}

// The file is written in append mode, so a line another writer adds between our writes survives,
// and our next line follows it.
TEST(LogFileAppender, AppendsSoThatNoOtherWritersLineIsOverwritten)
{
    test::TempFolder folder;
    test::TestApplication application(folder.Path() + "Logs");
    LogContext logger;
    cv::LogFileAppender appender;
    ASSERT_TRUE(appender.HasFile());
    // What another launcher that got the same name wrote before, and adds meanwhile.
    {
        std::ofstream other(appender.GetPath(), std::ios::binary | std::ios::app);
        other << "an earlier line of another launcher\r\n";
    }
    std::vector<char> line(LogContext::LINE_BufferSize);
    const auto write = [&](const char* message) {
        const cv::LogQueuedOutput entry = test::MakeEntry(cv::PreciseNow(), cv::e_Important, cv::e_Server, message, 7);
        appender.Write(entry, std::string_view(line.data(), LogContext::ComposeLine(entry, line.data())), logger);
        // Flushing after each write puts our lines on disk before the other writer's next append,
        // so file order follows call order.
        appender.Flush();
    };
    write("first line of ours");
    {
        std::ofstream other(appender.GetPath(), std::ios::binary | std::ios::app);
        other << "a line another writer added\r\n";
    }
    write("second line of ours");
    const std::string text = test::ReadFile(appender.GetPath());
    const size_t earlier = text.find("an earlier line of another launcher\r\n");
    const size_t first = text.find("first line of ours");
    const size_t added = text.find("a line another writer added\r\n");
    const size_t second = text.find("second line of ours");
    ASSERT_NE(earlier, std::string::npos) << text;
    ASSERT_NE(added, std::string::npos) << text;
    EXPECT_LT(earlier, first);
    EXPECT_LT(first, added);
    EXPECT_LT(added, second);
    EXPECT_NE(second, std::string::npos);
}

// The log folder path runs through a regular file, so no folder can be created. StartLogging then
// prints one line to standard error naming only the file. The file appender stays registered
// without a file, and other appenders still receive entries.
TEST(LogFileAppender, UnwritableFolderIsReportedAndLoggingGoesOn)
{
    test::TempFolder folder;
    // A file where the log folder should be: no folder can be made there, even as root.
    ASSERT_TRUE(test::WriteFile(folder / "blocker", "x"));
    test::TestApplication application(folder.Path() + "blocker/Logs");
    LogContext logger;
    test::LineSink sink;
    logger.AddAppender(sink.MakeAppender());

    testing::internal::CaptureStderr();
    logger.StartLogging(cv::LOGOUTPUT_File, false);
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::regex_match(written, std::regex("Unable to open log-file 'LoggerTest\\(2\\.5\\)\\.[0-9. -]+\\.txt'\n")))
        << written;

    logger.Log(cv::e_Important, cv::e_Server, "still logging");
    logger.FlushLog();
    EXPECT_EQ(sink.Lines(), std::vector<std::string>{"IMPORTANT: Server - still logging\r\n"});
    // FindAppender returns a base pointer, so the cast is needed to reach HasFile.
    const auto* file = static_cast<cv::LogFileAppender*>(logger.FindAppender(cv::e_AppenderLogFile));
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(file->HasFile());
    logger.StopLogging();
}

// Only LOGOUTPUT_File creates a log file and a non-empty GetLogFilePath; LOGOUTPUT_Console only
// adds the stdout appender. With 0, neither a file nor console output appears.
TEST(LogFileAppender, OnlyOutputBitOneCreatesAFile)
{
    struct Case { uint32_t m_Outputs; bool m_File; };
    const Case cases[] = {{0, false}, {cv::LOGOUTPUT_Console, false}, {cv::LOGOUTPUT_File, true},
                          {cv::LOGOUTPUT_Console | cv::LOGOUTPUT_File, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Outputs);
        test::TempFolder folder;
        test::TestApplication application(folder.Path() + "Logs");
        // Capture spans the logger's whole life, because the console appender writes to standard
        // output until StopLogging.
        testing::internal::CaptureStdout();
        {
            LogContext logger;
            logger.StartLogging(c.m_Outputs, false);
            EXPECT_EQ(logger.FindAppender(cv::e_AppenderStdout) != nullptr, (c.m_Outputs & cv::LOGOUTPUT_Console) != 0);
            logger.Log(cv::e_Important, cv::e_DedicatedServerLauncher, "DedicatedServerLauncher Started");
            logger.FlushLog();
            EXPECT_EQ(logger.GetLogFilePath().empty(), !c.m_File);
            logger.StopLogging();
        }
        const std::string console = testing::internal::GetCapturedStdout();
        const std::vector<std::string> files = FileNames(folder.Path() + "Logs");
        ASSERT_EQ(files.size(), c.m_File ? 1u : 0u);
        if (c.m_File)
        {
            const std::string text = test::ReadFile(folder.Path() + "Logs/" + files[0]);
            EXPECT_TRUE(std::regex_match(text, std::regex("\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} #0\\] \\[SGID:0; TID:\\d+\\] "
                                                          "IMPORTANT: DedicatedServerLauncher - DedicatedServerLauncher Started\r\n")))
                << text;
        }
        const bool onConsole = console.find("IMPORTANT: DedicatedServerLauncher - DedicatedServerLauncher Started\r\n") !=
                               std::string::npos;
        EXPECT_EQ(onConsole, (c.m_Outputs & cv::LOGOUTPUT_Console) != 0) << console;
    }
}

// e_Always forces escape codes even into captured output. Lines from the creator thread get no
// thread block. Other threads get "[TID:n] " in a colour assigned on first appearance, so 1001
// keeps blue when it comes back.
TEST(StdoutAppender, WritesLocalTimePrefixAndThreadBlocksInTheCycle)
{
    LogContext logger;
    cv::StdoutAppender appender(logger);
    appender.SetColourMode(cv::StdoutAppender::ColourMode::e_Always);
    const uint64_t creator = logger.GetCreatorThreadId();
    struct Case { uint64_t m_ThreadId; const char* m_Block; };
    // Attributes 1 (blue), 2 (green), 3 (cyan) for the first three other threads.
    const Case cases[] = {
        {creator, ""},
        {1001, "\x1b[34m[TID:1001] "},
        {1002, "\x1b[32m[TID:1002] "},
        {1001, "\x1b[34m[TID:1001] "},
        {1003, "\x1b[36m[TID:1003] "},
    };
    std::vector<char> line(LogContext::LINE_BufferSize);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_ThreadId);
        const cv::LogQueuedOutput entry =
            test::MakeEntry(cv::PreciseNow(), cv::e_CodeError, cv::e_Server, "boom", c.m_ThreadId);
        const size_t length = LogContext::ComposeLine(entry, line.data());
        testing::internal::CaptureStdout();
        appender.Write(entry, std::string_view(line.data(), length), logger);
        appender.Flush();
        const std::string written = testing::internal::GetCapturedStdout();
        // Grey prefix, the thread block, the line in red (attribute 12), back to grey.
        const std::string pattern = std::string("\x1b\\[0m\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] ") +
                                    std::regex_replace(c.m_Block, std::regex("[\\[\\]]"), "\\$&") +
                                    "\x1b\\[91mCODEERROR: Server - boom\r\n\x1b\\[0m";
        // regex_replace escapes the brackets of the block so they match literally.
        EXPECT_TRUE(std::regex_match(written, std::regex(pattern))) << written;
    }
}

// Attributes are handed out in order from 1 to 15. The sixteenth new thread gets 7, and the
// seventeenth starts over at 1, so 0 is never handed out.
TEST(StdoutAppender, ThreadAttributesCycleThroughSixteen)
{
    LogContext logger;
    cv::StdoutAppender appender(logger);
    std::vector<int> attributes;
    for (uint64_t thread = 1; thread <= 18; ++thread)
        attributes.push_back(appender.AttributeOfThread(thread));
    const std::vector<int> expected = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 7, 1, 2};
    EXPECT_EQ(attributes, expected);
    EXPECT_EQ(appender.AttributeOfThread(3), 3);  // a known thread keeps its attribute
}

// e_Never removes escape codes so plain find works. Reading workerId after join is ordered by the
// join. The worker's line carries its thread block, and the creator's line carries none.
TEST(StdoutAppender, RealThreadsGetTheirOwnBlocks)
{
    LogContext logger;
    testing::internal::CaptureStdout();
    logger.StartLogging(cv::LOGOUTPUT_Console, false);
    static_cast<cv::StdoutAppender*>(logger.FindAppender(cv::e_AppenderStdout))
        ->SetColourMode(cv::StdoutAppender::ColourMode::e_Never);
    uint64_t workerId = 0;
    std::thread worker([&] {
        workerId = cv::GetCurrentThreadId();
        logger.Log(cv::e_Important, cv::e_Main, "from the worker");
    });
    worker.join();
    logger.Log(cv::e_Important, cv::e_Main, "from the creator");
    logger.FlushLog();
    logger.StopLogging();
    const std::string written = testing::internal::GetCapturedStdout();
    const std::string workerLine = "] [TID:" + std::to_string(workerId) + "] IMPORTANT: Main - from the worker\r\n";
    EXPECT_NE(written.find(workerLine), std::string::npos) << written;
    EXPECT_NE(written.find("] IMPORTANT: Main - from the creator\r\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("[TID:" + std::to_string(logger.GetCreatorThreadId()) + "]"), std::string::npos) << written;
}

// Writes are gathered in a buffer of m_BufferSize and logged under Main as one entry per line
// feed. An entry without a line feed gets \r\n added, and one with it keeps a lone \n.
// "abcdefghij" in a buffer of 8 gives "abcdefgh" and "ij". In "would overflow", "abcde" is logged
// before "fghij\n", which would not fit beside it. Destruction logs what is left and gives the
// target its buffer back.
TEST(LoggerStream, LogsLinesAsPlainText)
{
    struct Case { const char* m_Name; std::vector<std::string> m_Writes; size_t m_BufferSize; std::vector<std::string> m_Lines; };
    const Case cases[] = {
        {"percent signs stay", {"100% done %s %d\n"}, 64, {"IMPORTANT: Main - 100% done %s %d\n"}},
        {"one entry per line feed", {"a", "b\n", "c\n"}, 64, {"IMPORTANT: Main - ab\n", "IMPORTANT: Main - c\n"}},
        {"full buffer", {"abcdefghij"}, 8, {"IMPORTANT: Main - abcdefgh\r\n", "IMPORTANT: Main - ij\r\n"}},
        {"would overflow: logged first", {"abcde", "fghij\n"}, 8, {"IMPORTANT: Main - abcde\r\n", "IMPORTANT: Main - fghij\n"}},
        {"rest on destruction", {"no line feed"}, 64, {"IMPORTANT: Main - no line feed\r\n"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        LogContext logger;
        test::LineSink sink;
        logger.AddAppender(sink.MakeAppender());
        // No output bits are set, so only the added sink receives entries.
        logger.StartLogging(0, false);
        std::ostringstream target;
        {
            cv::ologgerstream capture(target, c.m_BufferSize, &logger);
            for (const std::string& text : c.m_Writes)
                target << text;
        }
        target << "after";  // the target has its own buffer back
        logger.FlushLog();
        EXPECT_EQ(sink.Lines(), c.m_Lines);
        EXPECT_EQ(target.str(), "after");
        logger.StopLogging();
    }
}

// The category follows the target object: std::cout gives StdOut, std::cerr gives StdErr and any
// other stream gives Main.
TEST(LoggerStream, CategoryFollowsTheTarget)
{
    std::ostringstream other;
    EXPECT_EQ(cv::ologgerstream::CategoryOfTarget(std::cout), cv::e_StdOut);
    EXPECT_EQ(cv::ologgerstream::CategoryOfTarget(std::cerr), cv::e_StdErr);
    EXPECT_EQ(cv::ologgerstream::CategoryOfTarget(other), cv::e_Main);
}

// With LOGOUTPUT_Console, text written to std::cerr is logged under StdErr as plain text, so
// percent signs stay literal.
TEST(LoggerStream, ConsoleAppenderCapturesStandardError)
{
    LogContext logger;
    test::LineSink sink;
    logger.AddAppender(sink.MakeAppender());
    testing::internal::CaptureStdout();
    logger.StartLogging(cv::LOGOUTPUT_Console, false);
    std::cerr << "disk 95% full, 5%s left" << std::endl;
    // The debug trace goes to standard error past the capture, so it never loops
    // back into the log.
    testing::internal::CaptureStderr();
    cv::DebugTrace("trace %d", 7);
    const std::string trace = testing::internal::GetCapturedStderr();
    logger.FlushLog();
    logger.StopLogging();
    // Only ends the stdout capture that StartLogging's console output went to; the text is not
    // checked.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(sink.Lines(), std::vector<std::string>{"IMPORTANT: StdErr - disk 95% full, 5%s left\n"});
    EXPECT_NE(trace.find("] trace 7\n"), std::string::npos) << trace;
    // The console appender gave std::cerr its own buffer back.
    testing::internal::CaptureStderr();
    std::cerr << "direct" << std::flush;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "direct");
}
}  // namespace
