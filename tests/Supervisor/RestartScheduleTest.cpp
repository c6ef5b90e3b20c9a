/*
 * Checks RestartSchedule in two ways. Table tests call Compute and then read its text, deadline
 * and warning times, or call Check at chosen instants. A simulated launcher replays the two timers
 * second by second over minutes or a whole day. Compute takes the window's inputs plus the UTC and
 * local time, and the tests expect Check to report which warnings, and whether the restart, fell
 * due since the last recorded check. Times are cv::PreciseTime ticks built from calendar fields
 * read as UTC, and local time is modelled as a fixed offset.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "Debug/LogTypes.h"
#include "RestartSchedule.h"
#include "Support/LogCapture.h"
#include "Time.h"

namespace
{
using dsl::RestartSchedule;
using dsl::RestartScheduleInputs;
using dsl::ScheduleActions;

// Every time here is in ticks, so g_Second / 2 is half a second and TimeOfDay values add directly
// to instants.
constexpr cv::Duration g_Second = cv::TICKS_PerSecond;

cv::PreciseTime Utc(int year, int month, int day, int hour, int minute, int second)
{
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // timegm reads the fields as UTC, so results do not depend on the machine's time zone; tm_year
    // counts from 1900 and tm_mon from 0.
    return cv::InstantFromUnixSeconds(static_cast<int64_t>(::timegm(&parts)));
}

// A picker value: a time of day, or a duration written as one.
cv::Duration TimeOfDay(int hour, int minute, int second = 0)
{
    // TimeOfDay(4, 57, 55) is 14400 + 3420 + 55 = 17875 seconds.
    return cv::DurationFromSeconds(static_cast<uint64_t>(hour * 3600 + minute * 60 + second));
}

// What the window shows when it is created: 06:00, at least 02:00 up, warnings 10, 5, 2 minutes ahead.
RestartScheduleInputs DailyAtSix(uint64_t uptimeSeconds)
{
    RestartScheduleInputs inputs;
    inputs.m_RestartDaily = true;
    inputs.m_RestartTime = TimeOfDay(6, 0);
    inputs.m_MinimumUptime = TimeOfDay(2, 0);
    inputs.m_WarningDelays = {TimeOfDay(0, 10), TimeOfDay(0, 5), TimeOfDay(0, 2)};
    inputs.m_ServerRunning = true;
    inputs.m_ServerUptimeSeconds = uptimeSeconds;
    return inputs;
}

// Lies outside the warning indices 0 to 2, so events of both kinds can share one list.
constexpr int g_Restart = -1;

struct ScheduleEvent
{
    int m_What;  // a warning's index, or g_Restart
    cv::PreciseTime m_At;
};

// The launcher's two timers on a simulated clock: the window's change check recomputes
// the schedule every 5 s and the supervisor's step checks it every second, each timer
// at its own fraction of a second. A restart ends the run: the server then shuts down
// and the supervisor no longer checks the schedule.
class SimulatedLauncher
{
public:
    // Added to UTC to form the local time passed to Compute; it may be negative.
    int64_t m_LocalOffsetSeconds = 0;
    // Each timer's offset inside its second, from zero up to one tick short of a second in the
    // cases used.
    cv::Duration m_ComputePhase = 0;
    cv::Duration m_CheckPhase = 0;
    // The uptime handed to the inputs is counted from this instant.
    cv::PreciseTime m_ServerStart = 0;
    // The window's state at a moment; by default the daily restart at 06:00.
    std::function<RestartScheduleInputs(cv::PreciseTime, uint64_t uptime)> m_Inputs =
        [](cv::PreciseTime, uint64_t uptime) { return DailyAtSix(uptime); };

    RestartSchedule m_Schedule;
    std::vector<ScheduleEvent> m_Events;
    std::vector<std::pair<cv::PreciseTime, std::string>> m_Texts;

    cv::PreciseTime Local(cv::PreciseTime utc) const
    {
        // Computed in int64_t so that a negative offset subtracts ticks.
        return static_cast<cv::PreciseTime>(static_cast<int64_t>(utc) +
                                            m_LocalOffsetSeconds * static_cast<int64_t>(g_Second));
    }

    // Whole seconds from `from` (the launcher's start) up to `to`; true when it restarted.
    bool Run(cv::PreciseTime from, cv::PreciseTime to)
    {
        for (cv::PreciseTime second = from; second <= to; second += g_Second)
        {
            // Counts seconds from `from`, so the first second of every Run recomputes, and then
            // every fifth second after it.
            const bool computeTick = ((second - from) / g_Second) % 5 == 0;
            // Within a second, the timer with the smaller phase runs first. On equal phases the
            // compute goes first, so the check sees the fresh schedule. With compute at 0.7 s and
            // check at 0.2 s, the check at x.2 still uses the schedule from five seconds earlier,
            // or none in the run's first second.
            if (computeTick && m_ComputePhase <= m_CheckPhase)
                ComputeAt(second + m_ComputePhase);
            if (CheckAt(second + m_CheckPhase))
                return true;
            if (computeTick && m_ComputePhase > m_CheckPhase)
                ComputeAt(second + m_ComputePhase);
        }
        return false;
    }

    std::vector<ScheduleEvent> EventsOf(int what) const
    {
        std::vector<ScheduleEvent> found;
        for (const ScheduleEvent& event : m_Events)
        {
            if (event.m_What == what)
                found.push_back(event);
        }
        return found;
    }

private:
    void ComputeAt(cv::PreciseTime now)
    {
        // Uptime in whole seconds: dividing the tick difference by g_Second drops the fraction.
        m_Schedule.Compute(m_Inputs(now, (now - m_ServerStart) / g_Second), now, Local(now));
        m_Texts.emplace_back(now, m_Schedule.GetText());
    }

    bool CheckAt(cv::PreciseTime now)
    {
        const ScheduleActions actions = m_Schedule.Check(now);
        for (int i = 0; i < 3; ++i)
        {
            if (actions.m_SendWarning[i])
                m_Events.push_back({i, now});
        }
        if (actions.m_Restart)
            m_Events.push_back({g_Restart, now});
        return actions.m_Restart;
    }
};

// Exactly one event of that kind, inside [from, from + within].
void ExpectOnceWithin(const SimulatedLauncher& launcher, int what, cv::PreciseTime from, cv::Duration within)
{
    const std::vector<ScheduleEvent> events = launcher.EventsOf(what);
    // A wrong count leaves this helper at the ASSERT and skips the time checks, but the test still
    // fails.
    ASSERT_EQ(events.size(), 1u) << "event " << what;
    EXPECT_GE(events[0].m_At, from) << "event " << what;
    EXPECT_LE(events[0].m_At, from + within) << "event " << what;
}

TEST(RestartScheduleCompute, TextAndWaitFollowTheWindowAndTheLocalTimeOfDay)
{
    struct Case
    {
        const char* m_Name;
        RestartScheduleInputs m_Inputs;
        cv::Duration m_LocalTimeOfDay;
        const char* m_Text;
        int64_t m_WaitSeconds;  // -1: no deadline
    };
    // An uptime of 100000 s is far above the two-hour minimum, so only each case's own change
    // decides.
    RestartScheduleInputs unticked = DailyAtSix(100000);
    unticked.m_RestartDaily = false;
    RestartScheduleInputs untickedStopped = unticked;
    untickedStopped.m_ServerRunning = false;
    RestartScheduleInputs stopped = DailyAtSix(100000);
    stopped.m_ServerRunning = false;
    RestartScheduleInputs pickerWithDate = DailyAtSix(100000);
    // Three days added to the picker value must not move the deadline: 05:59 still gives 60 s.
    pickerWithDate.m_RestartTime = 3 * cv::TICKS_PerDay + TimeOfDay(6, 0);  // only the time of day counts
    RestartScheduleInputs noMinimum = DailyAtSix(0);
    noMinimum.m_MinimumUptime = 0;

    // Worked waits: 06:00 minus 04:57:55 is 1:02:05, or 3725 s. At 06:00:01 today's time has
    // passed, so the next 06:00 is 86400 - 1 = 86399 s away. At 05:00 the wait is 3600 s; 3600 +
    // 3599 falls one second short of the 7200 s minimum, while 3600 + 3600 meets it.
    const Case cases[] = {
        {"unticked, running", unticked, TimeOfDay(5, 0), "Auto restart disabled", -1},
        {"unticked, stopped", untickedStopped, TimeOfDay(5, 0), "Auto restart disabled", -1},
        {"not running", stopped, TimeOfDay(5, 0), "", -1},
        {"3725 s ahead", DailyAtSix(100000), TimeOfDay(4, 57, 55), "Restart in 1 hour, 2 minutes, 5 seconds", 3725},
        {"this very second", DailyAtSix(100000), TimeOfDay(6, 0), "Restart in 0 seconds", 0},
        {"just past", DailyAtSix(100000), TimeOfDay(6, 0, 1), "Restart in 23 hours, 59 minutes, 59 seconds", 86399},
        {"after midnight", DailyAtSix(100000), TimeOfDay(0, 0), "Restart in 6 hours, 0 seconds", 21600},
        {"picker holding a date", pickerWithDate, TimeOfDay(5, 59), "Restart in 1 minute, 0 seconds", 60},
        // wait + uptime against the minimum uptime: one second short, then exactly enough
        {"up one second too short", DailyAtSix(3599), TimeOfDay(5, 0), "Skipping today's auto-restart", -1},
        {"up just long enough", DailyAtSix(3600), TimeOfDay(5, 0), "Restart in 1 hour, 0 seconds", 3600},
        {"no minimum uptime", noMinimum, TimeOfDay(5, 59, 59), "Restart in 1 second", 1},
    };
    const cv::PreciseTime midnightUtc = Utc(2018, 5, 6, 0, 0, 0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        // Half a second into the second: the deadline keeps the fraction, the wait is whole seconds.
        const cv::PreciseTime nowUtc = midnightUtc + 7 * cv::TICKS_PerHour + g_Second / 2;
        // UTC stays at 07:00:00.5 while the local time of day varies. So the expected deadline is
        // UTC plus a wait taken from the local clock alone.
        const cv::PreciseTime nowLocal = midnightUtc + c.m_LocalTimeOfDay + g_Second / 2;
        RestartSchedule schedule;
        // The first Compute leaves a deadline, so cases with no deadline prove that the second
        // call clears it.
        schedule.Compute(DailyAtSix(100000), nowUtc, nowLocal);  // a stale deadline must not survive
        schedule.Compute(c.m_Inputs, nowUtc, nowLocal);
        EXPECT_EQ(schedule.GetText(), c.m_Text);
        if (c.m_WaitSeconds < 0)
        {
            EXPECT_EQ(schedule.GetDeadline(), 0u);
            // Even ten days later, a schedule without a deadline never restarts.
            EXPECT_FALSE(schedule.Check(nowUtc + 10 * cv::TICKS_PerDay).m_Restart);
            continue;
        }
        // nowUtc carries the half second, so the deadline keeps it while the wait stays in whole
        // seconds.
        const cv::PreciseTime deadline = nowUtc + cv::DurationFromSeconds(static_cast<uint64_t>(c.m_WaitSeconds));
        EXPECT_EQ(schedule.GetDeadline(), deadline);
        // Each warning time is the deadline minus its delay.
        EXPECT_EQ(schedule.GetWarningTime(0), deadline - TimeOfDay(0, 10));
        EXPECT_EQ(schedule.GetWarningTime(1), deadline - TimeOfDay(0, 5));
        EXPECT_EQ(schedule.GetWarningTime(2), deadline - TimeOfDay(0, 2));
    }
}

TEST(RestartScheduleCheck, RestartsOnlyOnceTheDeadlineHasPassedAndKeepsTheLastCheck)
{
    test::LogCapture log;
    const cv::PreciseTime now = Utc(2018, 5, 6, 5, 59, 0);
    RestartSchedule schedule;

    // No deadline: nothing, and the step is not remembered.
    EXPECT_FALSE(schedule.Check(now).m_Restart);
    // A check without a deadline leaves the last check time at its initial zero.
    EXPECT_EQ(schedule.GetLastCheckTime(), 0u);

    schedule.Compute(DailyAtSix(100000), now, now);
    const cv::PreciseTime deadline = schedule.GetDeadline();
    // Local time equals UTC here, so computing at 05:59:00 aims at 06:00:00 of the same day.
    ASSERT_EQ(deadline, Utc(2018, 5, 6, 6, 0, 0));
    ScheduleActions atDeadline = schedule.Check(deadline);
    EXPECT_FALSE(atDeadline.m_Restart);  // earlier than now, not equal
    EXPECT_EQ(schedule.GetLastCheckTime(), deadline);
    // No restart yet, so nothing has been logged in the launcher's category.
    EXPECT_TRUE(log.MessagesOf(cv::e_DedicatedServerLauncher).empty());

    ScheduleActions past = schedule.Check(deadline + 1);
    EXPECT_TRUE(past.m_Restart);
    EXPECT_EQ(past.m_SendWarning, (std::array<bool, 3>{false, false, false}));
    EXPECT_EQ(schedule.GetLastCheckTime(), deadline);  // a restarting step does not advance it
    // The restart is asked for once; the next change check sets the next deadline.
    EXPECT_FALSE(schedule.Check(deadline + 2).m_Restart);
    // The restart cleared the deadline to zero.
    EXPECT_EQ(schedule.GetDeadline(), 0u);
    bool logged = false;
    // Any entry that matches the category, the important level and the exact message counts.
    for (const test::CapturedEntry& entry : log.Entries())
    {
        logged |= entry.m_Category == cv::e_DedicatedServerLauncher && entry.m_Level == cv::e_Important &&
                  entry.m_Message == "Starting the server auto-restart procedure...";
    }
    EXPECT_TRUE(logged);
}

TEST(RestartScheduleCheck, AWarningMomentOnTheTickOfAStepIsSentInThatStepOnly)
{
    using Warnings = std::array<bool, 3>;
    const cv::PreciseTime now = Utc(2018, 5, 6, 5, 49, 58);
    RestartSchedule schedule;
    schedule.Compute(DailyAtSix(100000), now, now);
    // Computed at 05:49:58, two seconds before the first warning, so checks can land one second
    // before it, on it and one second after it.
    const cv::PreciseTime warning = schedule.GetWarningTime(0);
    ASSERT_EQ(warning, Utc(2018, 5, 6, 5, 50, 0));
    EXPECT_EQ(schedule.Check(warning - g_Second).m_SendWarning, (Warnings{false, false, false}));
    // A check exactly at the warning moment sends it, and the next check does not repeat it.
    EXPECT_EQ(schedule.Check(warning).m_SendWarning, (Warnings{true, false, false}));
    EXPECT_EQ(schedule.Check(warning + g_Second).m_SendWarning, (Warnings{false, false, false}));
}

TEST(RestartScheduleRun, RunningSinceYesterdayWarnsEachOnceThenRestartsAtSix)
{
    // The two timers at various fractions of a second against each other.
    struct Phases
    {
        cv::Duration m_Compute;
        cv::Duration m_Check;
    };
    // Covers unequal phases in both orders, equal phases, and a compute one tick before the next
    // whole second.
    const Phases phases[] = {
        {0, 0},
        {2 * g_Second / 10, 7 * g_Second / 10},
        {7 * g_Second / 10, 2 * g_Second / 10},
        {g_Second / 2, g_Second / 2},
        {g_Second - 1, 0},
    };
    for (const Phases& p : phases)
    {
        SCOPED_TRACE(testing::Message() << "compute phase " << p.m_Compute << ", check phase " << p.m_Check);
        SimulatedLauncher launcher;
        launcher.m_ComputePhase = p.m_Compute;
        launcher.m_CheckPhase = p.m_Check;
        launcher.m_ServerStart = Utc(2018, 5, 5, 12, 0, 0);
        ASSERT_TRUE(launcher.Run(Utc(2018, 5, 6, 5, 40, 0), Utc(2018, 5, 6, 6, 0, 10)));
        // Each within the second after its moment.
        ExpectOnceWithin(launcher, 0, Utc(2018, 5, 6, 5, 50, 0), g_Second + g_Second / 10 * 9);
        ExpectOnceWithin(launcher, 1, Utc(2018, 5, 6, 5, 55, 0), g_Second + g_Second / 10 * 9);
        ExpectOnceWithin(launcher, 2, Utc(2018, 5, 6, 5, 58, 0), g_Second + g_Second / 10 * 9);
        ExpectOnceWithin(launcher, g_Restart, Utc(2018, 5, 6, 6, 0, 0), g_Second + g_Second / 10 * 9);
        // Nothing else fires, and the restart comes last because Run stops at it.
        ASSERT_EQ(launcher.m_Events.size(), 4u);
        EXPECT_EQ(launcher.m_Events.back().m_What, g_Restart);
    }
}

TEST(RestartScheduleRun, StartedShortlyBeforeSixSkipsTodayAndRestartsTomorrow)
{
    SimulatedLauncher launcher;
    // Up only 30 minutes at 06:00, short of the two-hour minimum, so today's restart is skipped.
    // The run then lasts a full day more.
    launcher.m_ServerStart = Utc(2018, 5, 6, 5, 30, 0);
    ASSERT_TRUE(launcher.Run(launcher.m_ServerStart, Utc(2018, 5, 7, 6, 0, 10)));

    const cv::PreciseTime todaysRestart = Utc(2018, 5, 6, 6, 0, 0);
    bool sawTomorrow = false;
    // Recomputes fall every 5 s from 05:30:00. The first one after 06:00:00 is at 06:00:05, which
    // is 23:59:55 before tomorrow's deadline.
    for (const auto& [at, text] : launcher.m_Texts)
    {
        if (at <= todaysRestart)
        {
            EXPECT_EQ(text, "Skipping today's auto-restart") << at;
        }
        else if (!sawTomorrow)
        {
            // The first recomputation after 06:00 aims at tomorrow.
            EXPECT_EQ(text.rfind("Restart in 23 hours, 59 minutes, 5", 0), 0u) << text;
            sawTomorrow = true;
        }
        else
        {
            EXPECT_EQ(text.rfind("Restart in ", 0), 0u) << text;
        }
    }
    EXPECT_TRUE(sawTomorrow);
    // Nothing today; tomorrow's warnings and restart at their times.
    ExpectOnceWithin(launcher, 0, Utc(2018, 5, 7, 5, 50, 0), g_Second);
    ExpectOnceWithin(launcher, 1, Utc(2018, 5, 7, 5, 55, 0), g_Second);
    ExpectOnceWithin(launcher, 2, Utc(2018, 5, 7, 5, 58, 0), g_Second);
    ExpectOnceWithin(launcher, g_Restart, Utc(2018, 5, 7, 6, 0, 0), g_Second);
}

TEST(RestartScheduleRun, TheFirstStepAfterTheLauncherStartsSendsNothing)
{
    // Warnings 1 and 2 lie before the launcher's start (05:55:30): never sent.
    SimulatedLauncher launcher;
    launcher.m_ServerStart = Utc(2018, 5, 5, 12, 0, 0);
    ASSERT_TRUE(launcher.Run(Utc(2018, 5, 6, 5, 55, 30), Utc(2018, 5, 6, 6, 0, 10)));
    EXPECT_TRUE(launcher.EventsOf(0).empty());
    EXPECT_TRUE(launcher.EventsOf(1).empty());
    ExpectOnceWithin(launcher, 2, Utc(2018, 5, 6, 5, 58, 0), g_Second);
    ExpectOnceWithin(launcher, g_Restart, Utc(2018, 5, 6, 6, 0, 0), g_Second);
}

TEST(RestartScheduleRun, ADeadlineSetAgainAfterAGapSendsTheWarningsMissedMeanwhile)
{
    // "Restart daily at" unticked from 05:45 to 05:56:30: the steps without a deadline
    // leave the last check at 05:45, so the first step after ticking it again sends
    // warnings 1 and 2 together.
    const cv::PreciseTime gapStart = Utc(2018, 5, 6, 5, 45, 0);
    const cv::PreciseTime gapEnd = Utc(2018, 5, 6, 5, 56, 30);
    SimulatedLauncher launcher;
    launcher.m_ServerStart = Utc(2018, 5, 5, 12, 0, 0);
    // Unticks the daily restart for computes from 05:45:00 up to, but not including, 05:56:30.
    launcher.m_Inputs = [&](cv::PreciseTime now, uint64_t uptime) {
        RestartScheduleInputs inputs = DailyAtSix(uptime);
        inputs.m_RestartDaily = now < gapStart || now >= gapEnd;
        return inputs;
    };
    // Stops one second before the gap ends. Computes from 05:45:00 on see the box unticked, so no
    // deadline remains and no event has fired.
    ASSERT_FALSE(launcher.Run(Utc(2018, 5, 6, 5, 40, 0), gapEnd - g_Second));
    EXPECT_TRUE(launcher.m_Events.empty());
    EXPECT_EQ(launcher.m_Schedule.GetText(), "Auto restart disabled");
    // The check at 05:44:59 was the last one made while a deadline was set.
    EXPECT_EQ(launcher.m_Schedule.GetLastCheckTime(), gapStart - g_Second);

    // The new Run recomputes at its first second, 05:56:30. The check in that same second sends
    // the 05:50 and 05:55 warnings together, since both come after the last recorded check.
    ASSERT_TRUE(launcher.Run(gapEnd, Utc(2018, 5, 6, 6, 0, 10)));
    ExpectOnceWithin(launcher, 0, gapEnd, 0);
    ExpectOnceWithin(launcher, 1, gapEnd, 0);
    ExpectOnceWithin(launcher, 2, Utc(2018, 5, 6, 5, 58, 0), g_Second);
    ExpectOnceWithin(launcher, g_Restart, Utc(2018, 5, 6, 6, 0, 0), g_Second);
}

TEST(RestartScheduleRun, SchedulesByTheLocalTimeOfDay)
{
    struct Case
    {
        int64_t m_OffsetSeconds;
        cv::PreciseTime m_RestartUtc;  // 06:00 local
    };
    // With an offset of 5.5 h, 06:00 local is 00:30 UTC; with +8 h it is 22:00 UTC the evening
    // before.
    const Case cases[] = {
        {2 * 3600, Utc(2018, 5, 6, 4, 0, 0)},
        {-5 * 3600, Utc(2018, 5, 6, 11, 0, 0)},
        {5 * 3600 + 1800, Utc(2018, 5, 6, 0, 30, 0)},
        {8 * 3600, Utc(2018, 5, 5, 22, 0, 0)},  // the local day is already the 6th
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "offset " << c.m_OffsetSeconds << " s");
        SimulatedLauncher launcher;
        launcher.m_LocalOffsetSeconds = c.m_OffsetSeconds;
        // A day of uptime clears the minimum. The run covers 15 minutes before the restart to 10 s
        // after it.
        launcher.m_ServerStart = c.m_RestartUtc - cv::TICKS_PerDay;
        ASSERT_TRUE(launcher.Run(c.m_RestartUtc - TimeOfDay(0, 15), c.m_RestartUtc + TimeOfDay(0, 0, 10)));
        ExpectOnceWithin(launcher, 0, c.m_RestartUtc - TimeOfDay(0, 10), g_Second);
        ExpectOnceWithin(launcher, 1, c.m_RestartUtc - TimeOfDay(0, 5), g_Second);
        ExpectOnceWithin(launcher, 2, c.m_RestartUtc - TimeOfDay(0, 2), g_Second);
        ExpectOnceWithin(launcher, g_Restart, c.m_RestartUtc, g_Second);
    }
}
}  // namespace
