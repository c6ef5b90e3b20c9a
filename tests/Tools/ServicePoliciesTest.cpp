// The decisions behind the services' limits, told the time: which client is admitted, whose
// request is overdue, how many refusal lines reach the log, which job a worker takes.

#include "ServiceCommon/ConnectionTable.h"
#include "ServiceCommon/LogRateLimit.h"
#include "ServiceCommon/ServiceLimits.h"
#include "ServiceCommon/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace
{
using namespace std::chrono_literals;
using services::AdmissionVerdict;
using services::ConnectionKey;
using services::ConnectionTable;
using services::MakeConnectionKey;

// All times are given explicitly as offsets from this fixed point, 1000 h past the clock's zero,
// so the real clock plays no part.
const ConnectionTable::Clock::time_point s_T0 = ConnectionTable::Clock::time_point() + 1000h;

ConnectionKey Client(uint32_t host, uint16_t port)
{
    return MakeConnectionKey(0x7F000000u + host, port);
}

TEST(ConnectionTable, LimitsConnectionsPerAddress)
{
    // The table allows 100 connections in all, 2 per address, and a 10 s deadline.
    ConnectionTable table(100, 2, 10s);
    EXPECT_EQ(table.Admit(Client(2, 1), s_T0).m_Verdict, AdmissionVerdict::e_Admitted);
    EXPECT_EQ(table.Admit(Client(2, 2), s_T0).m_Verdict, AdmissionVerdict::e_Admitted);
    EXPECT_EQ(table.Admit(Client(2, 3), s_T0).m_Verdict, AdmissionVerdict::e_OverAddressLimit);
    EXPECT_EQ(table.Admit(Client(3, 1), s_T0).m_Verdict, AdmissionVerdict::e_Admitted);
    // A connection refused, or dropped but not yet closed, keeps its address's count.
    table.Started(Client(2, 1), 11, s_T0);
    // TakeUnfinished returns the one started connection, fd 11, for dropping.
    ASSERT_EQ(table.TakeUnfinished().size(), 1u);
    EXPECT_EQ(table.Admit(Client(2, 4), s_T0).m_Verdict, AdmissionVerdict::e_OverAddressLimit);
    EXPECT_TRUE(table.Closed(Client(2, 1)));
    EXPECT_EQ(table.Admit(Client(2, 4), s_T0).m_Verdict, AdmissionVerdict::e_Admitted);
    // The two refusals are Client(2, 3) and the first try of Client(2, 4).
    EXPECT_EQ(table.Counts().m_RefusedOverAddressLimit, 2u);
}

TEST(ConnectionTable, WhenFullTheOldestConnectionStillSendingItsHeadersMakesRoom)
{
    ConnectionTable table(3, 100, 10s);
    for (uint16_t port = 1; port <= 3; ++port)
    {
        // The clients are admitted one second apart, so their ages run 1, 2, 3.
        ASSERT_EQ(table.Admit(Client(port, port), s_T0 + port * 1s).m_Verdict, AdmissionVerdict::e_Admitted);
        table.Started(Client(port, port), 10 + port, s_T0 + port * 1s);
    }
    table.HeadersReceived(Client(1, 1));  // the oldest has sent its headers: it is not taken

    const services::Admission fourth = table.Admit(Client(4, 4), s_T0 + 5s);
    EXPECT_EQ(fourth.m_Verdict, AdmissionVerdict::e_Admitted);
    // Client 1 has its headers in, so the oldest connection still sending headers is Client 2, fd
    // 12. The next admission takes Client 3, fd 13.
    EXPECT_EQ(fourth.m_EvictedFd, 12);
    EXPECT_EQ(fourth.m_Evicted, Client(2, 2));
    EXPECT_EQ(table.Admit(Client(5, 5), s_T0 + 6s).m_EvictedFd, 13);

    // Left: one with its headers in, two not started yet (no socket to shut down).
    EXPECT_EQ(table.Admit(Client(6, 6), s_T0 + 7s).m_Verdict, AdmissionVerdict::e_OverTotalLimit);
    // Closing an evicted connection frees nothing: it no longer counted.
    EXPECT_TRUE(table.Closed(Client(2, 2)));
    EXPECT_EQ(table.Admit(Client(6, 6), s_T0 + 7s).m_Verdict, AdmissionVerdict::e_OverTotalLimit);
    EXPECT_TRUE(table.Closed(Client(1, 1)));
    EXPECT_EQ(table.Admit(Client(6, 6), s_T0 + 8s).m_Verdict, AdmissionVerdict::e_Admitted);

    const services::ConnectionCounts& counts = table.Counts();
    // Six admissions succeeded (clients 1 to 5, then 6). Client 6 was refused twice.
    EXPECT_EQ(counts.m_Admitted, 6u);
    EXPECT_EQ(counts.m_Evicted, 2u);
    EXPECT_EQ(counts.m_RefusedOverTotalLimit, 2u);
}

TEST(ConnectionTable, EvictionsInProgressAreBounded)
{
    // Evicted connections hold their memory until the library has closed them.
    ConnectionTable table(1, 1000, 10s);
    table.Admit(Client(1, 0), s_T0);
    table.Started(Client(1, 0), 100, s_T0);
    uint16_t port = 1;
    // Each admission evicts the previous connection. After the loop, the table holds
    // s_MaxEvictionsInProgress evicted entries plus the newest one.
    for (; port <= ConnectionTable::s_MaxEvictionsInProgress; ++port)
    {
        const services::Admission admission = table.Admit(Client(1, port), s_T0);
        ASSERT_EQ(admission.m_Verdict, AdmissionVerdict::e_Admitted) << port;
        ASSERT_GE(admission.m_EvictedFd, 100);
        table.Started(Client(1, port), 100 + port, s_T0);
    }
    // Admitting another would need one more eviction beyond the bound, so it is refused.
    EXPECT_EQ(table.Admit(Client(1, port), s_T0).m_Verdict, AdmissionVerdict::e_OverTotalLimit);
    EXPECT_EQ(table.Size(), ConnectionTable::s_MaxEvictionsInProgress + 1u);
    EXPECT_TRUE(table.Closed(Client(1, 0)));
    // Closing one evicted connection frees a place under the bound.
    EXPECT_EQ(table.Admit(Client(1, port), s_T0).m_Verdict, AdmissionVerdict::e_Admitted);
}

TEST(ConnectionTable, ARequestNotWholeByItsDeadlineIsOverdueOnce)
{
    ConnectionTable table(100, 100, 10s);
    struct Arrival
    {
        ConnectionKey m_Key;
        std::chrono::seconds m_At;
        int m_Fd;
    };
    // With a 10 s deadline, fd 11 is due at 10 s, fd 12 at 12 s and fd 14 at 15 s. fd 13 is whole,
    // so it is never due.
    const Arrival arrivals[] = {
        {Client(1, 1), 0s, 11},  // sends nothing
        {Client(1, 2), 2s, 12},  // headers in, body trickling
        {Client(1, 3), 3s, 13},  // whole request at 4 s
        {Client(1, 4), 5s, 14},  // sends nothing, later
    };
    for (const Arrival& arrival : arrivals)
    {
        table.Admit(arrival.m_Key, s_T0 + arrival.m_At);
        table.Started(arrival.m_Key, arrival.m_Fd, s_T0 + arrival.m_At);
    }
    table.HeadersReceived(Client(1, 2));
    table.HeadersReceived(Client(1, 3));
    table.RequestReceived(Client(1, 3));

    struct Sweep
    {
        std::chrono::milliseconds m_At;
        std::vector<int> m_OverdueFds;
    };
    const Sweep sweeps[] = {
        {9999ms, {}},
        {10000ms, {11}},
        {10100ms, {}},  // already being dropped
        {12000ms, {12}},
        {14999ms, {}},
        {60000ms, {14}},  // the whole request is never overdue
    };
    for (const Sweep& sweep : sweeps)
    {
        SCOPED_TRACE(sweep.m_At.count());
        std::vector<int> fds;
        for (const services::DroppedConnection& dropped : table.TakeOverdue(s_T0 + sweep.m_At))
            fds.push_back(dropped.m_Fd);
        EXPECT_EQ(fds, sweep.m_OverdueFds);
    }
    // Three connections became overdue: fds 11, 12 and 14. fd 13 is the one still being answered.
    EXPECT_EQ(table.Counts().m_Overdue, 3u);
    EXPECT_EQ(table.CountAnswering(), 1u);
    EXPECT_TRUE(table.Closed(Client(1, 1)));
    // A second Closed on the same key returns false because the key is no longer known.
    EXPECT_FALSE(table.Closed(Client(1, 1)));
}

TEST(ConnectionTable, AConnectionCutOffCountsUntilItIsClosed)
{
    // Otherwise every connection cut off at once would make room for as many new ones while
    // the library still holds the old ones.
    ConnectionTable table(1, 10, 10s);
    table.Admit(Client(1, 1), s_T0);
    table.Started(Client(1, 1), 11, s_T0);
    // The deadline is reached exactly at 10 s.
    ASSERT_EQ(table.TakeOverdue(s_T0 + 10s).size(), 1u);
    EXPECT_EQ(table.Admit(Client(2, 1), s_T0 + 10s).m_Verdict, AdmissionVerdict::e_OverTotalLimit);
    EXPECT_TRUE(table.Closed(Client(1, 1)));
    EXPECT_EQ(table.Admit(Client(2, 1), s_T0 + 10s).m_Verdict, AdmissionVerdict::e_Admitted);
}

TEST(ConnectionTable, AnAdmissionTheLibraryNeverStartedIsForgotten)
{
    // This table allows one connection per address, with a 60 s deadline.
    ConnectionTable table(100, 1, 60s);
    table.Admit(Client(1, 1), s_T0);
    EXPECT_EQ(table.Admit(Client(1, 2), s_T0 + 1s).m_Verdict, AdmissionVerdict::e_OverAddressLimit);
    // The admission was never started, so it has no fd. Forgetting it returns nothing to shut down
    // and empties the table.
    EXPECT_TRUE(table.TakeOverdue(s_T0 + ConnectionTable::s_StartGrace).empty());
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_EQ(table.Admit(Client(1, 2), s_T0 + 6s).m_Verdict, AdmissionVerdict::e_Admitted);
    // The same endpoint again: the earlier admission was never started.
    EXPECT_EQ(table.Admit(Client(1, 2), s_T0 + 7s).m_Verdict, AdmissionVerdict::e_Admitted);
    EXPECT_EQ(table.Size(), 1u);
}

TEST(ConnectionTable, OnlyRequestsNotYetWholeAreCutOff)
{
    ConnectionTable table(100, 100, 10s);
    for (uint16_t port = 1; port <= 4; ++port)
    {
        table.Admit(Client(1, port), s_T0);
        // The port number doubles as the fd here.
        table.Started(Client(1, port), port, s_T0);
    }
    table.HeadersReceived(Client(1, 2));
    table.HeadersReceived(Client(1, 3));
    table.RequestReceived(Client(1, 3));
    EXPECT_EQ(table.TakeConnection(Client(1, 3)).size(), 0u);  // whole: it is being answered
    EXPECT_EQ(table.TakeConnection(Client(1, 4)).size(), 1u);
    EXPECT_EQ(table.TakeConnection(Client(1, 4)).size(), 0u);  // already being dropped
    std::vector<int> fds;
    for (const services::DroppedConnection& dropped : table.TakeUnfinished())
        fds.push_back(dropped.m_Fd);
    std::sort(fds.begin(), fds.end());
    EXPECT_EQ(fds, (std::vector<int>{1, 2}));
    EXPECT_EQ(table.CountAnswering(), 1u);
}

TEST(LogRateLimit, LetsAFewLinesASecondThroughAndCountsTheRest)
{
    // At most three lines a second are written.
    services::LogRateLimit limit(3);
    const auto t0 = services::LogRateLimit::Clock::time_point() + 1000h;
    struct Step
    {
        std::chrono::milliseconds m_At;
        bool m_Line;         // a line happens (else: the count is asked for)
        bool m_Written;      // for a line: whether it may be written
        uint64_t m_LeftOut;  // for a count
    };
    // The second starting at 0 ms writes three lines and leaves out two. The count of 2 is given
    // only once that second is over, at 1000 ms. A line at 1200 ms then starts a new second.
    const Step steps[] = {
        {0ms, true, true, 0},     {100ms, true, true, 0},   {200ms, true, true, 0},
        {300ms, true, false, 0},  {400ms, true, false, 0},  {900ms, false, false, 0},  // second not over
        {1000ms, false, false, 2}, {1100ms, false, false, 0},                          // reported once
        {1200ms, true, true, 0},  {2500ms, true, true, 0},  {2600ms, false, false, 0},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.m_At.count());
        if (step.m_Line)
            EXPECT_EQ(limit.TakeLine(t0 + step.m_At), step.m_Written);
        else
            EXPECT_EQ(limit.TakeLeftOut(t0 + step.m_At), step.m_LeftOut);
    }
    // The line at 2500 ms opened a second that also holds these lines. Two more lines are written
    // and 8 are left out.
    for (int i = 0; i < 10; ++i)
        limit.TakeLine(t0 + 2700ms);
    // TakeAllLeftOut reports the current second's count without waiting for it to end.
    EXPECT_EQ(limit.TakeAllLeftOut(), 8u);  // this second's, at a stop
    EXPECT_EQ(limit.TakeAllLeftOut(), 0u);
}

// Jobs that wait until released, so that the pool's threads stay busy.
class Gate
{
public:
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        // The predicate guards against spurious wakeups, and it returns at once if Open came
        // first.
        m_Wake.wait(lock, [this] { return m_Open; });
    }
    void Open()
    {
        {
            const std::lock_guard<std::mutex> lock(m_Mutex);
            // The flag is set under the lock, so a waiter cannot miss it between its check and its
            // sleep.
            m_Open = true;
        }
        m_Wake.notify_all();
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    bool m_Open = false;
};

TEST(WorkerPool, TakesAsManyJobsAsThreadsAndQueueHoldAndRunsThemAllBeforeStopping)
{
    struct Case
    {
        size_t m_Threads;
        size_t m_Queue;
    };
    // The capacities are 8, 3 and 4 jobs.
    for (const Case& c : {Case{8, 0}, Case{2, 1}, Case{1, 3}})
    {
        SCOPED_TRACE(std::to_string(c.m_Threads) + " threads, queue " + std::to_string(c.m_Queue));
        Gate gate;
        std::atomic<size_t> done{0};
        services::WorkerPool pool(c.m_Threads, c.m_Queue);
        // The capacity is the threads blocked on the gate plus the queued jobs.
        const size_t capacity = c.m_Threads + c.m_Queue;
        for (size_t i = 0; i < capacity; ++i)
        {
            EXPECT_TRUE(pool.TryPost([&] {
                gate.Wait();
                ++done;
            }));
        }
        // The next job is refused because every thread is blocked on the gate and the queue is
        // full.
        EXPECT_FALSE(pool.TryPost([&] { ++done; })) << "a job beyond the bound was taken";
        gate.Open();
        pool.Stop();
        // Every accepted job, queued ones included, ran before Stop returned.
        EXPECT_EQ(done.load(), capacity);
        EXPECT_FALSE(pool.TryPost([&] { ++done; })) << "a job was taken after the stop";
    }
}

TEST(ServiceLimits, OptionsAreReadWithinTheirRanges)
{
    struct Case
    {
        const char* m_Option;
        const char* m_Value;
        bool m_Taken;
    };
    // The accepted bounds are 1 to 100000 connections, at most 3600 s, at least 1024 header bytes
    // and a plain decimal without sign or unit.
    const Case cases[] = {
        {"--max-connections", "1", true},       {"--max-connections", "100000", true},
        {"--max-connections", "100001", false}, {"--max-per-address", "0", false},
        {"--request-timeout", "3600", true},    {"--request-timeout", "10s", false},
        {"--max-header-bytes", "1024", true},   {"--max-header-bytes", "1023", false},
        {"--max-header-lines", "10000", true},  {"--max-header-lines", "+5", false},
        {"--max-bytes", "10", false},  // not a limit option
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.m_Option) + " " + c.m_Value);
        // Each case reads into fresh limits.
        services::ServiceLimits limits;
        EXPECT_EQ(services::ReadLimitOption(c.m_Option, c.m_Value, limits), c.m_Taken);
    }
    services::ServiceLimits limits;
    ASSERT_TRUE(services::ReadLimitOption("--request-timeout", "2", limits));
    EXPECT_EQ(limits.m_RequestTimeout, 2s);
    // The library's memory for one connection holds the largest header section allowed.
    EXPECT_GE(services::ConnectionMemoryLimit(limits), limits.m_MaxHeaderBytes * 2u);
}
}  // namespace
