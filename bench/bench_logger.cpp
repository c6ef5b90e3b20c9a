// Logs the same message (an integer, a short text, a float) from 1 and from 2
// threads through our logger to a daily file and through spdlog's asynchronous
// logger to a basic file sink. Measures the cost of one call on the calling thread
// and the end-to-end throughput until every line is written. The last line gives
// spdlog's time divided by ours.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/basic_file_sink.h>

#include "Application.h"
#include "Debug/Logger.h"

namespace
{
using Clock = std::chrono::steady_clock;

// 400000 divides evenly by 1 and by 2 threads, so every run writes exactly this many lines, which
// CheckLines demands.
constexpr int c_MessagesPerRun = 400000;
// Each reported figure is the smallest over this many runs.
constexpr int c_Repetitions = 5;

// Reports a tool named BenchLogger with LOGOUTPUT_File as its only log output and the given folder
// as its log folder.
class BenchApplication : public cv::Application
{
public:
    explicit BenchApplication(std::string logFolder) : m_LogFolder(std::move(logFolder)) {}
    int GetApplicationType() const override { return cv::e_ApplicationTool; }
    const char* GetProductName() const override { return nullptr; }
    const char* GetApplicationName() const override { return "BenchLogger"; }
    const char* GetVersion() const override { return "1.0"; }
    std::string GetLogFolder() const override { return m_LogFolder; }
    uint32_t GetLogOutputs() const override { return cv::LOGOUTPUT_File; }

private:
    std::string m_LogFolder;
};

struct Measurement
{
    double m_CallerNs = 0;       // mean cost of one call on the calling threads
    double m_TotalSeconds = 0;   // first call until every line is written
};

// Runs body(threadIndex, count) on each thread, all released at once; returns the
// mean time per call on the calling threads.
template <typename Body>
double RunThreads(int threadCount, int perThread, Body body)
{
    // Each thread writes only its own slot, so the vector needs no lock.
    std::vector<double> seconds(threadCount, 0);
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&, t] {
            // Threads check in and spin until go is set, so thread start-up stays outside every
            // thread's timed span.
            ready.fetch_add(1);
            while (!go.load())
                std::this_thread::yield();
            const Clock::time_point start = Clock::now();
            body(t, perThread);
            seconds[t] = std::chrono::duration<double>(Clock::now() - start).count();
        });
    // go is set only after every thread has checked in, so all of them start together.
    while (ready.load() != threadCount)
        std::this_thread::yield();
    go.store(true);
    for (std::thread& thread : threads)
        thread.join();
    double sum = 0;
    for (double s : seconds)
        sum += s;
    // The mean over threads and calls, in nanoseconds: two threads at 0.1 s each for 200000 calls
    // give 0.2 / 2 / 200000 × 1e9 = 500 ns.
    return sum / threadCount / perThread * 1e9;
}

Measurement MeasureOurs(const std::string& folder, int threadCount)
{
    BenchApplication application(folder);
    cv::LogContext logger;
    logger.StartLogging(cv::LOGOUTPUT_File, false);
    const int perThread = c_MessagesPerRun / threadCount;
    Measurement measurement;
    const Clock::time_point start = Clock::now();
    measurement.m_CallerNs = RunThreads(threadCount, perThread, [&](int t, int count) {
        for (int n = 0; n < count; ++n)
        {
            // WantsEntry is asked before each Log call, so the measured cost of a call includes
            // the filter check.
            if (logger.WantsEntry(cv::e_Important, cv::e_DedicatedServerLauncher))
                logger.Log(cv::e_Important, cv::e_DedicatedServerLauncher, "player %d joined from %s with ping %.3f", n,
                           "harbour", 0.25 * t + n * 0.001);
        }
    });
    // The end time is taken only after FlushLog returns, and StopLogging runs outside the timed
    // span.
    logger.FlushLog();
    measurement.m_TotalSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    logger.StopLogging();
    return measurement;
}

Measurement MeasureSpdlog(const std::string& folder, int threadCount)
{
    // One worker thread and spdlog's default queue size; with the block policy a full queue makes
    // the caller wait rather than drop messages, so every line reaches the file.
    auto pool = std::make_shared<spdlog::details::thread_pool>(spdlog::details::default_async_q_size, 1U);
    // true truncates the file when it is opened.
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(folder + "/spdlog.txt", true);
    auto logger = std::make_shared<spdlog::async_logger>("bench", sink, pool, spdlog::async_overflow_policy::block);
    // Each line gets the date, the time with milliseconds, the thread id and the level before the
    // message.
    logger->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%t] [%l] %v");
    const int perThread = c_MessagesPerRun / threadCount;
    Measurement measurement;
    const Clock::time_point start = Clock::now();
    measurement.m_CallerNs = RunThreads(threadCount, perThread, [&](int t, int count) {
        for (int n = 0; n < count; ++n)
            logger->info("player {} joined from {} with ping {:.3f}", n, "harbour", 0.25 * t + n * 0.001);
    });
    logger->flush();
    // The pool's destructor lets its worker finish every queued message, the flush
    // included, before it joins.
    logger.reset();
    pool.reset();
    sink.reset();
    // Taken only after the pool is destroyed, so the total covers the writing of every queued
    // line.
    measurement.m_TotalSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    return measurement;
}

uint64_t CountLines(const std::string& folder)
{
    uint64_t lines = 0;
    for (const auto& item : std::filesystem::directory_iterator(folder))
    {
        // Every file in the folder counts, so output spread over several files is still counted
        // whole; files that cannot be opened are skipped.
        FILE* file = std::fopen(item.path().c_str(), "rb");
        if (file == nullptr)
            continue;
        char buffer[65536];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
            lines += static_cast<uint64_t>(std::count(buffer, buffer + got, '\n'));
        std::fclose(file);
    }
    return lines;
}

bool CheckLines(const std::string& folder, const char* name, int threadCount)
{
    const uint64_t lines = CountLines(folder);
    // The folder is removed before the count is judged, so a failed run also leaves no files
    // behind in it.
    std::filesystem::remove_all(folder);
    if (lines == static_cast<uint64_t>(c_MessagesPerRun))
        return true;
    std::printf("%s with %d threads wrote %llu lines instead of %d\n", name, threadCount,
                static_cast<unsigned long long>(lines), c_MessagesPerRun);
    return false;
}

void KeepBest(Measurement& best, const Measurement& m)
{
    // Each field takes its own minimum, so the best call cost and the best total may come from
    // different runs.
    best.m_CallerNs = std::min(best.m_CallerNs, m.m_CallerNs);
    best.m_TotalSeconds = std::min(best.m_TotalSeconds, m.m_TotalSeconds);
}

// The two loggers take turns, so that a change in the machine's load hits both.
bool MeasureBoth(const std::string& root, int threadCount, const std::string& only, Measurement& ours, Measurement& theirs)
{
    // 1e30 starts above any real figure, so the first run's figures replace it; a logger left out
    // through only keeps it.
    ours = theirs = Measurement{1e30, 1e30};
    for (int r = 0; r < c_Repetitions; ++r)
    {
        // The thread count and run number give each run a new folder, such as "ours2_3" for two
        // threads in the fourth run.
        const std::string suffix = std::to_string(threadCount) + "_" + std::to_string(r);
        if (only.empty() || only == "ours")
        {
            const std::string folder = root + "/ours" + suffix;
            std::filesystem::create_directories(folder);
            KeepBest(ours, MeasureOurs(folder, threadCount));
            // A wrong line count ends the whole measurement at once.
            if (!CheckLines(folder, "ours", threadCount))
                return false;
        }
        if (only.empty() || only == "spdlog")
        {
            const std::string folder = root + "/spdlog" + suffix;
            std::filesystem::create_directories(folder);
            KeepBest(theirs, MeasureSpdlog(folder, threadCount));
            if (!CheckLines(folder, "spdlog", threadCount))
                return false;
        }
    }
    return true;
}
}  // namespace

// With the argument "ours" or "spdlog" only that logger runs (for profiling), and
// no ratio is printed.
int main(int argc, char** argv)
{
    const std::string only = argc > 1 ? argv[1] : "";
    // mkdtemp replaces the trailing XXXXXX in place, so root names the folder it created.
    char pattern[] = "/tmp/bench_logger_XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
    {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string root = pattern;

    // The ratios are multiplied over the thread counts and reduced to a geometric mean at the end.
    double callerRatioProduct = 1;
    double throughputRatioProduct = 1;
    const int threadCounts[] = {1, 2};
    std::printf("%d messages per run, best of %d runs\n", c_MessagesPerRun, c_Repetitions);
    std::printf("%-8s %-7s %14s %16s\n", "threads", "logger", "caller ns/call", "lines/s on disk");
    for (int threadCount : threadCounts)
    {
        Measurement ours;
        Measurement theirs;
        if (!MeasureBoth(root, threadCount, only, ours, theirs))
            return 1;
        if (only.empty() || only == "ours")
            std::printf("%-8d %-7s %14.1f %16.0f\n", threadCount, "ours", ours.m_CallerNs,
                        c_MessagesPerRun / ours.m_TotalSeconds);
        if (only.empty() || only == "spdlog")
            std::printf("%-8d %-7s %14.1f %16.0f\n", threadCount, "spdlog", theirs.m_CallerNs,
                        c_MessagesPerRun / theirs.m_TotalSeconds);
        // theirs / ours: a ratio above 1 means spdlog took longer, per call or in total, than
        // ours.
        callerRatioProduct *= theirs.m_CallerNs / ours.m_CallerNs;
        throughputRatioProduct *= theirs.m_TotalSeconds / ours.m_TotalSeconds;
    }
    std::filesystem::remove_all(root);
    if (!only.empty())
        return 0;
    const double count = static_cast<double>(std::size(threadCounts));
    // Geometric mean over the two thread counts: ratios 2.0 and 0.5 give a product of 1 and a
    // printed 1.00.
    std::printf("speed-up vs spdlog: caller %.2f throughput %.2f\n", std::pow(callerRatioProduct, 1 / count),
                std::pow(throughputRatioProduct, 1 / count));
    return 0;
}
