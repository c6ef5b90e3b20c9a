// The supervision limits as policies told the time: tables of moments and what each
// policy answers. No clock is read and no process is touched.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <mutex>

#include "Supervision/AlertSender.h"
#include "Supervision/CrashLoopPolicy.h"
#include "Supervision/SteamCmdWatchdog.h"
#include "Supervision/StopEscalation.h"
#include "Support/Http/TestHttpServer.h"
#include "Support/LogCapture.h"
#include "Support/TestSupport.h"

using namespace dsl;
using namespace std::chrono_literals;

namespace
{
constexpr cv::PreciseTime c_Start = 1'000'000 * cv::TICKS_PerSecond;

cv::PreciseTime At(uint64_t seconds)
{
    return c_Start + seconds * cv::TICKS_PerSecond;
}

cv::Duration For(uint64_t seconds)
{
    return seconds * cv::TICKS_PerSecond;
}

SupervisionSettings Limits(uint32_t earlyExit, uint32_t limit, uint32_t windowMinutes)
{
    SupervisionSettings settings;
    settings.m_EarlyExitSeconds = earlyExit;
    settings.m_CrashLoopLimit = limit;
    settings.m_CrashLoopWindowMinutes = windowMinutes;
    return settings;
}
}  // namespace

TEST(CrashLoopPolicy, AnswersEachExitWithItsWaitAndPausesAtTheLimit)
{
    struct Step
    {
        uint64_t m_At;   // seconds after the start of the table
        uint64_t m_Ran;  // how long that run lasted
        bool m_Early;
        int m_Count;
        uint64_t m_Wait;
        bool m_Paused;
    };
    struct Case
    {
        const char* m_What;
        SupervisionSettings m_Settings;
        std::vector<Step> m_Steps;
    };
    const Case cases[] = {
        {"the default limits: back-off steps, then the pause at five",
         Limits(60, 5, 15),
         {{0, 1, true, 1, 10, false},
          {12, 1, true, 2, 30, false},
          {43, 1, true, 3, 60, false},
          {104, 1, true, 4, 120, false},
          {225, 1, true, 5, 300, true}}},
        {"the last step repeats", Limits(60, 0, 15),
         {{0, 1, true, 1, 10, false}, {20, 1, true, 2, 30, false}, {60, 1, true, 3, 60, false}, {130, 1, true, 4, 120, false},
          {260, 1, true, 5, 300, false}, {600, 1, true, 6, 300, false},
          {1000, 1, true, 4, 300, false}}},  // the exits at 0, 20 and 60 s have left the 15 minutes
        {"a run that lasted starts at once and the count starts again", Limits(60, 3, 15),
         {{0, 5, true, 1, 10, false}, {20, 5, true, 2, 30, false}, {60, 60, false, 0, 0, false}, {200, 5, true, 1, 10, false},
          {220, 5, true, 2, 30, false}}},
        {"early exits older than the window no longer count", Limits(60, 3, 1),
         {{0, 1, true, 1, 10, false}, {70, 1, true, 1, 30, false}, {100, 1, true, 2, 60, false}, {160, 1, true, 1, 120, false}}},
        {"three early exits within the window pause", Limits(60, 3, 2),
         {{0, 1, true, 1, 10, false}, {10, 1, true, 2, 30, false}, {40, 1, true, 3, 60, true}}},
        {"an early-exit time of 0: every exit restarts at once, as without limits", Limits(0, 5, 15),
         {{0, 0, false, 0, 0, false}, {1, 0, false, 0, 0, false}, {2, 0, false, 0, 0, false}, {3, 0, false, 0, 0, false},
          {4, 0, false, 0, 0, false}, {5, 0, false, 0, 0, false}}},
        {"a limit of 0 never pauses", Limits(60, 0, 15),
         {{0, 1, true, 1, 10, false}, {10, 1, true, 2, 30, false}, {40, 1, true, 3, 60, false}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_What);
        CrashLoopPolicy policy(c.m_Settings);
        for (const Step& step : c.m_Steps)
        {
            SCOPED_TRACE(step.m_At);
            ASSERT_TRUE(policy.MayStartAt(At(step.m_At)) || policy.IsPaused()) << "the table starts only when a start was allowed";
            const ExitVerdict verdict = policy.OnUnaskedExit({At(step.m_At), For(step.m_Ran)});
            EXPECT_EQ(verdict.m_Early, step.m_Early);
            EXPECT_EQ(verdict.m_EarlyExits, step.m_Count);
            EXPECT_EQ(verdict.m_Wait, For(step.m_Wait));
            EXPECT_EQ(verdict.m_Paused, step.m_Paused);
            EXPECT_EQ(policy.IsPaused(), step.m_Paused);
            if (!step.m_Paused)
            {
                EXPECT_EQ(policy.MayStartAt(At(step.m_At + step.m_Wait)), true);
                if (step.m_Wait > 0)
                {
                    EXPECT_FALSE(policy.MayStartAt(At(step.m_At + step.m_Wait - 1)));
                    EXPECT_EQ(policy.WaitLeftAt(At(step.m_At + 1)), For(step.m_Wait - 1));
                }
            }
        }
    }
}

TEST(CrashLoopPolicy, TheOperatorResumesAPauseAndTheCountStartsAgain)
{
    CrashLoopPolicy policy(Limits(60, 2, 15));
    policy.OnUnaskedExit({At(0), For(1)});
    EXPECT_FALSE(policy.Resume()) << "nothing was paused";
    policy.OnUnaskedExit({At(100), For(1)});
    policy.OnUnaskedExit({At(200), For(1)});
    ASSERT_TRUE(policy.IsPaused());
    EXPECT_FALSE(policy.MayStartAt(At(100'000)));

    EXPECT_TRUE(policy.Resume());
    EXPECT_FALSE(policy.IsPaused());
    EXPECT_TRUE(policy.MayStartAt(At(201)));
    const ExitVerdict next = policy.OnUnaskedExit({At(300), For(1)});
    EXPECT_EQ(next.m_EarlyExits, 1);
    EXPECT_EQ(next.m_Wait, For(10));
    EXPECT_FALSE(next.m_Paused);
}

TEST(StopEscalation, CountsFromTheFirstRequestAndIsOverdueAtTheTimeout)
{
    struct Case
    {
        uint32_t m_Timeout;
        uint64_t m_Now;
        uint64_t m_Seconds;
        bool m_Overdue;
    };
    const Case cases[] = {
        {120, 0, 0, false}, {120, 119, 119, false}, {120, 120, 120, true}, {120, 500, 500, true},
        {0, 100'000, 100'000, false},  // 0 waits for ever
        {1, 1, 1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.m_Timeout << " s at " << c.m_Now);
        StopEscalation stop;
        stop.SetTimeoutSeconds(c.m_Timeout);
        EXPECT_FALSE(stop.IsOverdue(At(c.m_Now)));
        stop.OnStopRequested(At(0));
        stop.OnStopRequested(At(c.m_Now));  // a second request keeps the first moment
        EXPECT_EQ(stop.SecondsSinceRequest(At(c.m_Now)), c.m_Seconds);
        EXPECT_EQ(stop.IsOverdue(At(c.m_Now)), c.m_Overdue);
        stop.OnStopped();
        EXPECT_FALSE(stop.IsOverdue(At(c.m_Now)));
    }
}

TEST(SteamCmdWatchdog, AnyChangeOfWhatItWroteIsProgress)
{
    struct Observation
    {
        uint64_t m_At;
        uint64_t m_Mark;
        bool m_Stalled;
    };
    struct Case
    {
        const char* m_What;
        uint32_t m_StallMinutes;
        std::vector<Observation> m_Observations;
    };
    const Case cases[] = {
        {"silent for the stall time", 15, {{60, 7, false}, {899, 7, false}, {900, 7, true}}},
        {"each change starts the time again", 15, {{800, 8, false}, {1600, 9, false}, {2400, 9, false}, {2500, 9, true}}},
        {"a mark that shrinks is a change too", 1, {{59, 3, false}, {118, 3, false}, {119, 3, true}}},
        {"0 never ends it", 0, {{100'000, 7, false}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_What);
        SteamCmdWatchdog watchdog;
        watchdog.SetStallMinutes(c.m_StallMinutes);
        EXPECT_FALSE(watchdog.IsStalled(At(100'000))) << "nothing is watched before a start";
        watchdog.OnStarted(At(0), 7);
        for (const Observation& seen : c.m_Observations)
        {
            SCOPED_TRACE(seen.m_At);
            watchdog.Observe(At(seen.m_At), seen.m_Mark);
            EXPECT_EQ(watchdog.IsStalled(At(seen.m_At)), seen.m_Stalled);
        }
        watchdog.OnEnded();
        EXPECT_FALSE(watchdog.IsStalled(At(100'000)));
    }
}

TEST(Alerts, TheBodyServesTheCommonWebhooksAndOnlyTheHostIsEverShown)
{
    const Alert alert{"stop-forced", "Server \"Nord\"\x1b", "ended by force after 120 s", cv::InstantFromUnixSeconds(1'781'309'472)};
    const nlohmann::json body = nlohmann::json::parse(AlertJson(alert));
    EXPECT_EQ(body["event"], "stop-forced");
    EXPECT_EQ(body["server"], "Server \"Nord\"\x1b");
    EXPECT_EQ(body["time"], "2026-06-13T00:11:12Z");
    EXPECT_EQ(body["text"], "ended by force after 120 s");
    EXPECT_EQ(body["content"], body["text"]);
    // Bytes that are not UTF-8 do not make the alert unsendable.
    EXPECT_NO_THROW(nlohmann::json::parse(AlertJson({"crashed", "caf\xE9", "x", 0})));

    const struct
    {
        const char* m_Url;
        const char* m_Host;
    } hosts[] = {
        {"https://hooks.example.invalid/services/T000/B000/secret-token", "hooks.example.invalid"},
        {"http://user:password@127.0.0.1:8080/hook?key=secret", "127.0.0.1:8080"},
        {"HTTPS://Chat.Example.Invalid", "Chat.Example.Invalid"},
        {"ftp://files.example.invalid/hook", ""},
        {"file:///etc/passwd", ""},
        {"hooks.example.invalid/path", ""},
    };
    for (const auto& h : hosts)
        EXPECT_EQ(WebhookHost(h.m_Url), h.m_Host) << h.m_Url;
}

TEST(Alerts, AreDeliveredFromTheirOwnThreadRetriedAndBounded)
{
    std::mutex lock;
    std::vector<std::string> bodies;
    int failuresLeft = 2;
    test::TestHttpServer receiver([&](httplib::Server& server, test::TestHttpServer&) {
        server.Post("/hook/secret-token", [&](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard<std::mutex> guard(lock);
            if (failuresLeft > 0)
            {
                --failuresLeft;
                response.status = 500;
                return;
            }
            bodies.push_back(request.body);
            response.status = 204;
        });
    });
    ASSERT_NE(receiver.Port(), 0);

    test::LogCapture log;
    AlertSender::Limits limits;
    limits.m_FirstPause = 50ms;
    AlertSender sender(limits);
    sender.Configure(receiver.Url("/hook/secret-token"));
    sender.Send({"crashed", "Server", "first", 0});
    ASSERT_TRUE(sender.WaitUntilIdle(60s));
    EXPECT_EQ(sender.DeliveredCount(), 1u) << "two answers of 500, then the third try got through";
    sender.Send({"paused", "Server", "second", 0});
    ASSERT_TRUE(sender.WaitUntilIdle(60s));
    {
        std::lock_guard<std::mutex> guard(lock);
        ASSERT_EQ(bodies.size(), 2u);
        EXPECT_EQ(nlohmann::json::parse(bodies[0])["text"], "first");
        EXPECT_EQ(nlohmann::json::parse(bodies[1])["event"], "paused");
    }
    for (const test::CapturedEntry& entry : log.Entries())
        EXPECT_EQ(entry.m_Message.find("secret-token"), std::string::npos) << entry.m_Message;
    EXPECT_TRUE(log.Contains(cv::e_DedicatedServerLauncher, "Alerts go to a webhook on 127.0.0.1:" + std::to_string(receiver.Port())));

    // Nobody listens: each alert is tried three times and given up, the queue never grows past its limit.
    limits.m_QueueLimit = 2;
    limits.m_TimeoutSeconds = 2;
    AlertSender lost(limits);
    lost.Configure("http://127.0.0.1:1/hook");
    for (int i = 0; i < 6; ++i)
        lost.Send({"crashed", "Server", std::to_string(i), 0});
    ASSERT_TRUE(lost.WaitUntilIdle(120s));
    EXPECT_EQ(lost.DeliveredCount(), 0u);
    EXPECT_EQ(lost.FailedCount() + lost.DroppedCount(), 6u);
    EXPECT_GE(lost.DroppedCount(), 3u);

    AlertSender refused(limits);
    refused.Configure("file:///etc/passwd");
    refused.Send({"crashed", "Server", "never sent", 0});
    ASSERT_TRUE(refused.WaitUntilIdle(10s));
    EXPECT_EQ(refused.DeliveredCount() + refused.FailedCount(), 0u);
    EXPECT_TRUE(log.Contains(cv::e_DedicatedServerLauncher, "The webhook address is not an http:// or https:// address: no alerts are sent"));
}
