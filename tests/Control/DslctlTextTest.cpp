// dslctl's own rules, without a launcher: its command line, the status as a person reads
// it, values typed by their setting's kind, the end of a log, and when a stop or a
// restart is over.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "dslctl/CtlArguments.h"
#include "dslctl/LogCommands.h"
#include "dslctl/SettingsText.h"
#include "dslctl/SettleWatch.h"
#include "dslctl/StatusText.h"

using dslctl::CtlCommand;

TEST(DslctlArguments, ReadsEachCommandWithItsOperands)
{
    struct Case
    {
        std::vector<std::string> m_Arguments;
        CtlCommand m_Command;
        std::string m_BaseFolder;
        bool m_Json;
        std::string m_Message;
        std::string m_Key;
        size_t m_Assignments;
        uint32_t m_Lines;
        bool m_Follow;
    };
    // Cases that give no -n expect this default.
    const uint32_t lines = dslctl::CTL_DefaultLogLines;
    // -basefolder given twice keeps the last. "ServerName=a=b" and "Empty=" each count as one
    // assignment, so three in all. 4294967295 is the largest uint32_t, the most -n takes. A -h
    // after -basefolder still keeps the folder.
    const Case cases[] = {
        {{"status"}, CtlCommand::e_Status, "", false, "", "", 0, lines, false},
        {{"-basefolder", "/srv/a b", "status", "--json"}, CtlCommand::e_Status, "/srv/a b", true, "", "", 0, lines, false},
        {{"-basefolder", "one", "-basefolder", "two", "stop"}, CtlCommand::e_Stop, "two", false, "", "", 0, lines, false},
        {{"broadcast", "Restart", "in 5 minutes"}, CtlCommand::e_Broadcast, "", false, "Restart in 5 minutes", "", 0, lines, false},
        {{"broadcast", "--json"}, CtlCommand::e_Broadcast, "", false, "--json", "", 0, lines, false},  // a message, not an option
        {{"settings", "get"}, CtlCommand::e_SettingsGet, "", false, "", "", 0, lines, false},
        {{"settings", "get", "MaxPlayers"}, CtlCommand::e_SettingsGet, "", false, "", "MaxPlayers", 0, lines, false},
        {{"settings", "set", "A=1", "ServerName=a=b", "Empty="}, CtlCommand::e_SettingsSet, "", false, "", "", 3, lines, false},
        {{"log"}, CtlCommand::e_Log, "", false, "", "", 0, lines, false},
        {{"log", "-n", "0", "-f"}, CtlCommand::e_Log, "", false, "", "", 0, 0, true},
        {{"log", "-f", "-n", "4294967295"}, CtlCommand::e_Log, "", false, "", "", 0, 4294967295u, true},
        {{"panel-url"}, CtlCommand::e_PanelUrl, "", false, "", "", 0, lines, false},
        {{"help"}, CtlCommand::e_Help, "", false, "", "", 0, lines, false},
        {{"-basefolder", "x", "-h"}, CtlCommand::e_Help, "x", false, "", "", 0, lines, false},
        {{"settings", "--help"}, CtlCommand::e_Help, "", false, "", "", 0, lines, false},
    };
    for (const Case& c : cases)
    {
        std::string line;
        for (const std::string& word : c.m_Arguments)
            line += word + " ";
        SCOPED_TRACE(line);
        dslctl::CtlArguments parsed;
        std::string problem;
        ASSERT_TRUE(dslctl::ParseCtlArguments(c.m_Arguments, parsed, problem)) << problem;
        EXPECT_EQ(parsed.m_Command, c.m_Command);
        EXPECT_EQ(parsed.m_BaseFolder, c.m_BaseFolder);
        EXPECT_EQ(parsed.m_Json, c.m_Json);
        EXPECT_EQ(parsed.m_Message, c.m_Message);
        EXPECT_EQ(parsed.m_Key, c.m_Key);
        EXPECT_EQ(parsed.m_Assignments.size(), c.m_Assignments);
        EXPECT_EQ(parsed.m_LogLines, c.m_Lines);
        EXPECT_EQ(parsed.m_Follow, c.m_Follow);
    }

    // A wrong command line says what is wrong in one line.
    const std::vector<std::vector<std::string>> wrong = {
        {}, {"-basefolder"}, {"-basefolder", ""}, {"-basefolder", "x"}, {"Status"}, {"status", "--json", "extra"},
        {"restart", "--force"}, {"settings", "delete"}, {"settings", "set", "NoValue"}, {"log", "-n", "4294967296"},
        {"log", "-n", "1x"}, {"log", "--follow"},
    };
    for (const std::vector<std::string>& arguments : wrong)
    {
        dslctl::CtlArguments parsed;
        std::string problem;
        EXPECT_FALSE(dslctl::ParseCtlArguments(arguments, parsed, problem)) << arguments.size();
        EXPECT_FALSE(problem.empty());
        // The problem must fit on one line.
        EXPECT_EQ(problem.find('\n'), std::string::npos);
    }
}

TEST(DslctlStatusText, ShowsTheStatusInAlignedLines)
{
    const nlohmann::json running = {
        {"state", "running"},
        {"status", "Game server is running"},
        {"schedule", "Restart in 5 hours, 3 minutes, 0 seconds"},
        {"serverName", "My server"},
        {"pid", 4242},
        {"uptimeSeconds", 3723},
        {"memory", {{"workingSet", 512 * 1024 * 1024}, {"peak", 600 * 1024 * 1024}}},
        {"cpuLoad", 12.34},
        {"version", {{"revision", "41012"}, {"snapshot", "S17"}}},
        {"externalAddress", "203.0.113.5"},
        {"nextRestart", "2026-12-14T04:00:00Z"},
        {"underWine", true},
    };
    int64_t now = 0;
    ASSERT_TRUE(dslctl::ParseUtcTime("2026-12-13T22:57:00Z", now));
    // Worked numbers: 3723 s is 1 h 2 min 3 s; 512 × 1024 × 1024 bytes shows as 512.00MB; 12.34
    // rounds to 12.3; from 22:57 to 04:00 the next day is 5 h 3 min. The schedule text is left out
    // when a next restart is given.
    EXPECT_EQ(dslctl::FormatStatus(running, now),
              "State:              running\n"
              "Status:             Game server is running\n"
              "Server name:        My server\n"
              "Server pid:         4242 (under Wine)\n"
              "Uptime:             1 hour, 2 minutes, 3 seconds\n"
              "Memory:             512.00MB (peak 600.00MB)\n"
              "System CPU load:    12.3 %\n"
              "Version:            revision 41012, snapshot S17\n"
              "External address:   203.0.113.5\n"
              "Next daily restart: 2026-12-14 04:00 UTC (in 5 h 3 min)\n");

    // Stopped, as the launcher says it before it knows much: nothing made up.
    const nlohmann::json stopped = {
        {"state", "stopped"}, {"status", "Game server is not running"}, {"schedule", "Auto restart disabled"}, {"serverName", ""},
        {"pid", 0},           {"uptimeSeconds", 0},                      {"memory", nullptr},                  {"cpuLoad", 0.0},
        {"version", {{"revision", ""}, {"snapshot", ""}}},               {"externalAddress", ""},              {"nextRestart", nullptr},
    };
    // With a null nextRestart the schedule text takes its place. Pid 0, zero uptime and null
    // memory show "-"; an empty version and address show "unknown", while an empty server name
    // stays empty.
    EXPECT_EQ(dslctl::FormatStatus(stopped, now),
              "State:              stopped\n"
              "Status:             Game server is not running\n"
              "Server name:        \n"
              "Server pid:         -\n"
              "Uptime:             -\n"
              "Memory:             -\n"
              "System CPU load:    0.0 %\n"
              "Version:            unknown\n"
              "External address:   unknown\n"
              "Next daily restart: Auto restart disabled\n");
    // StateLine joins state and status with ": ", the form the restart output starts with in the
    // launcher tests.
    EXPECT_EQ(dslctl::StateLine(running), "running: Game server is running");
    // Fields of the wrong type read as missing rather than ending dslctl.
    EXPECT_NE(dslctl::FormatStatus({{"state", 7}, {"pid", "x"}, {"memory", 5}, {"nextRestart", 9}}, now).find("State:              unknown\n"),
              std::string::npos);
}

TEST(DslctlStatusText, ReadsTheInterfacesTimesOnly)
{
    struct Case
    {
        const char* m_Text;
        bool m_Ok;
        int64_t m_Seconds;
    };
    // A leap day passes only in a leap year and hour 24 is refused. Only the exact form with a
    // final Z passes: no offset, no trailing text, no space in place of T.
    const Case cases[] = {
        {"1970-01-01T00:00:00Z", true, 0},
        {"2026-12-14T04:00:00Z", true, 1797220800},
        {"2028-02-29T23:59:59Z", true, 1835481599},  // a leap day
        {"2026-02-29T00:00:00Z", false, 0},
        {"2026-12-14T24:00:00Z", false, 0},
        {"2026-12-14T04:00:00+01:00", false, 0},  // only UTC, as the launcher writes it
        {"2026-12-14T04:00:00Zjunk", false, 0},
        {"2026-12-14 04:00:00Z", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Text);
        // Set to -1 first, so a parse that reports success without writing is caught.
        int64_t seconds = -1;
        EXPECT_EQ(dslctl::ParseUtcTime(c.m_Text, seconds), c.m_Ok);
        if (c.m_Ok)
        {
            EXPECT_EQ(seconds, c.m_Seconds);
        }
    }
}

TEST(DslctlSettingsText, TypesEachValueByItsSettingsKind)
{
    // Settings with key, kind and value, and region labels whose position is their number.
    const nlohmann::json settings = {
        {"settings",
         {
             {{"key", "MaxPlayers"}, {"kind", "number"}, {"value", 20}},
             {{"key", "RconEnabled"}, {"kind", "flag"}, {"value", true}},
             {{"key", "serverRegion"}, {"kind", "region"}, {"value", 0}},
             {{"key", "ServerName"}, {"kind", "text"}, {"value", "Mine"}},
             {{"key", "AdminPassword"}, {"kind", "secret"}, {"value", {{"set", true}}}},
             {{"key", "ServerPassword"}, {"kind", "secret"}, {"value", {{"set", false}}}},
             {{"key", "DedicatedServerLauncherAutoRestartTime"}, {"kind", "time"}, {"value", "04:00"}},
         }},
        {"regions", {"0 - Europe", "1 - North America", "2 - Asia"}},
    };
    struct Case
    {
        const char* m_Key;
        const char* m_Text;
        nlohmann::json m_Value;
    };
    // Numbers and flags convert only when the text fits; otherwise, and for text, secret, time and
    // unknown keys, the text goes as it is. A region matches its number, the name after " - " in
    // any case, or the whole label: "north america" gives 1.
    const Case cases[] = {
        {"MaxPlayers", "24", 24},
        {"MaxPlayers", "-3", -3},          // the launcher judges the range
        {"MaxPlayers", "24x", "24x"},      // not a number: sent as text for the launcher to refuse
        {"MaxPlayers", "", ""},
        {"RconEnabled", "yes", true},
        {"RconEnabled", "OFF", false},
        {"RconEnabled", "0", false},
        {"RconEnabled", "maybe", "maybe"},
        {"serverRegion", "2", 2},
        {"serverRegion", "north america", 1},
        {"serverRegion", "0 - Europe", 0},
        {"serverRegion", "Atlantis", "Atlantis"},
        {"ServerName", "42", "42"},        // text stays text, however it looks
        {"ServerName", "true", "true"},
        {"AdminPassword", "123", "123"},
        {"DedicatedServerLauncherAutoRestartTime", "05:30", "05:30"},
        {"NoSuchKey", "1", "1"},           // unknown: as given, for the launcher to name
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.m_Key) + "=" + c.m_Text);
        EXPECT_EQ(dslctl::SettingValueOfText(settings, c.m_Key, c.m_Text), c.m_Value);
    }
    // Listed in the order given, with a region as its number and a secret only as (set) or (not
    // set).
    EXPECT_EQ(dslctl::FormatSettings(settings), "MaxPlayers=20\nRconEnabled=true\nserverRegion=0\nServerName=Mine\nAdminPassword=(set)\n"
                                                "ServerPassword=(not set)\nDedicatedServerLauncherAutoRestartTime=04:00\n");
}

TEST(DslctlLog, TakesTheLastLines)
{
    struct Case
    {
        const char* m_Text;
        uint32_t m_Count;
        const char* m_Last;
    };
    // Lines end after each '\n', and a last line without one counts; a count above the number of
    // lines returns the whole text.
    const Case cases[] = {
        {"", 5, ""},
        {"a\nb\nc\n", 0, ""},
        {"a\nb\nc\n", 1, "c\n"},
        {"a\nb\nc\n", 2, "b\nc\n"},
        {"a\nb\nc\n", 3, "a\nb\nc\n"},
        {"a\nb\nc\n", 9, "a\nb\nc\n"},
        {"a\nb\nc", 1, "c"},  // a last line still being written counts
        {"a\nb\nc", 2, "b\nc"},
        {"\n\n\n", 2, "\n\n"},  // empty lines are lines
        {"one line", 1, "one line"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(std::string(c.m_Text)) + " " + std::to_string(c.m_Count));
        EXPECT_EQ(dslctl::LastLines(c.m_Text, c.m_Count), c.m_Last);
    }
}

// A stop is done when the server it acted on is gone; a restart when another server runs.
TEST(DslctlSettleWatch, EndsAWaitWhenTheStateSettlesFailsOrOutlastsItsTime)
{
    using dslctl::SettleGoal;
    using dslctl::SettleVerdict;
    // One status poll: the state, the server pid seen (0 for none), the seconds given to Observe,
    // and the verdict expected.
    struct Moment
    {
        const char* m_State;
        int64_t m_Server;
        double m_Seconds;
        SettleVerdict m_Verdict;
    };
    struct Case
    {
        const char* m_Name;
        SettleGoal m_Goal;
        uint32_t m_StopTimeout;
        std::vector<Moment> m_Moments;
    };
    // A stop times out at its time-out plus 60 s (30 gives 90, 120 gives 180), and with 0 it still
    // waits at 86400 s. A new pid settles a stop; a stopped or paused state fails a restart.
    const Case cases[] = {
        {"stops", SettleGoal::e_Stopped, 120,
         {{"stopping", 42, 0, SettleVerdict::e_Waiting}, {"stopping", 42, 30, SettleVerdict::e_Waiting},
          {"stopped", 0, 31, SettleVerdict::e_Settled}}},
        {"a new server already", SettleGoal::e_Stopped, 120, {{"running", 43, 5, SettleVerdict::e_Settled}}},
        {"the launcher's force plus the margin", SettleGoal::e_Stopped, 30,
         {{"stopping", 42, 89, SettleVerdict::e_Waiting}, {"stopping", 42, 90, SettleVerdict::e_TimedOut}}},
        {"0: as long as it takes", SettleGoal::e_Stopped, 0,
         {{"stopping", 42, 86400, SettleVerdict::e_Waiting}, {"stopped", 0, 86401, SettleVerdict::e_Settled}}},
        // The launcher reports "updating" from the restart on, while the old server still stops.
        {"runs again", SettleGoal::e_RunningAgain, 120,
         {{"updating", 42, 0, SettleVerdict::e_Waiting}, {"updating", 0, 3, SettleVerdict::e_Waiting},
          {"starting", 0, 4, SettleVerdict::e_Waiting}, {"running", 43, 6, SettleVerdict::e_Settled}}},
        {"the old one still runs", SettleGoal::e_RunningAgain, 120,
         {{"running", 42, 1, SettleVerdict::e_Waiting}, {"stopping", 42, 2, SettleVerdict::e_Waiting}}},
        {"the start was given up", SettleGoal::e_RunningAgain, 120,
         {{"updating", 0, 3, SettleVerdict::e_Waiting}, {"stopped", 0, 9, SettleVerdict::e_Failed}}},
        {"auto-start paused", SettleGoal::e_RunningAgain, 120,
         {{"waiting", 0, 3, SettleVerdict::e_Waiting}, {"paused", 0, 60, SettleVerdict::e_Failed}}},
        {"the old server outlasts the stop time-out", SettleGoal::e_RunningAgain, 120,
         {{"updating", 42, 179, SettleVerdict::e_Waiting}, {"updating", 42, 180, SettleVerdict::e_TimedOut}}},
        // The start's own allowance begins when the old server is gone and is renewed while
        // SteamCMD updates (the launcher ends a SteamCMD that stalls).
        {"a start that hangs", SettleGoal::e_RunningAgain, 120,
         {{"updating", 0, 100, SettleVerdict::e_Waiting}, {"updating", 0, 1000, SettleVerdict::e_Waiting},
          {"starting", 0, 1299, SettleVerdict::e_Waiting}, {"starting", 0, 1300, SettleVerdict::e_TimedOut}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        // 42 is the server the command acted on, so pid 43 counts as a new server and 42 running
        // as the old one.
        dslctl::SettleWatch watch(c.m_Goal, 42, c.m_StopTimeout);
        for (const Moment& moment : c.m_Moments)
        {
            SCOPED_TRACE(moment.m_Seconds);
            // The moments go to one watch in order, so earlier ones shape later verdicts.
            EXPECT_EQ(watch.Observe(moment.m_State, moment.m_Server, moment.m_Seconds), moment.m_Verdict);
        }
    }
}
