// The server log view under a large log: a 200 MiB log file grows by 1 MiB, and one
// refresh of the view (read the new bytes, append them, keep the newest few MiB) is
// timed against the floor of reading that 1 MiB from the file. The launcher's own
// view (in memory, as -headless and the tests run it) is the measured figure; the
// desktop window's text widget (Qt, offscreen) is timed beside it for information.
// The last line is "logview refresh / floor: R.RR".

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "DedicatedServerLauncher.h"
#include "IO/FileSystem.h"
#include "ResourceIds.h"
#include "Win32Toolbox/DesktopSession.h"
#include "Win32Toolbox/MemoryDialog.h"

namespace
{
using Clock = std::chrono::steady_clock;

constexpr uint64_t c_LogBytes = 200ull << 20;
constexpr uint64_t c_AppendBytes = 1ull << 20;
constexpr int c_Rounds = 15;

std::string LogLines(uint64_t bytes, uint64_t& lineNumber)
{
    std::string text;
    text.reserve(bytes + 128);
    char line[160];
    while (text.size() < bytes)
    {
        const int length = std::snprintf(line, sizeof(line),
                                          "[2026.12.13-10.00.00:000] Heartbeat %llu: up 3600 s, 12 players, tick 30, "
                                          "memory 1.25GB, everything nominal\r\n",
                                          static_cast<unsigned long long>(lineNumber++));
        text.append(line, static_cast<size_t>(length));
    }
    text.resize(bytes);
    return text;
}

bool AppendToFile(const std::string& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < text.size())
    {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written <= 0)
            break;
        done += static_cast<size_t>(written);
    }
    ::close(fd);
    return done == text.size();
}

// The floor: open the file and read the last 1 MiB that was appended.
double FloorSeconds(const std::string& path, uint64_t offset)
{
    std::vector<char> buffer(c_AppendBytes);
    const auto start = Clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    size_t done = 0;
    while (fd >= 0 && done < buffer.size())
    {
        const ssize_t got = ::pread(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    if (fd >= 0)
        ::close(fd);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The process's resident memory now, in KiB.
long ResidentKiB()
{
    long pages = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr)
        return 0;
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
        resident = 0;
    std::fclose(statm);
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

struct Measured
{
    double m_Refresh = 0;
    double m_Floor = 0;
    size_t m_ViewBytes = 0;
    long m_ResidentGrowthKiB = 0;
};

// Builds a launcher whose log already holds 200 MiB and times refreshes that each
// follow a 1 MiB append.
bool Measure(std::unique_ptr<cv::DialogBackend> backend, const std::string& base, Measured& result)
{
    dsl::DedicatedServerLauncher launcher;
    launcher.GetOptions().m_BaseFolder = base;
    launcher.GetOptions().m_PortTestServer = {"127.0.0.1", 1};
    launcher.DerivePathsFromOptions();
    const std::string log = launcher.GetPaths().m_ServerLogFile;
    cv::DeleteFile(log);
    cv::CreateDirectory(cv::GetDirectoryPart(log));
    uint64_t lineNumber = 0;
    for (uint64_t written = 0; written < c_LogBytes; written += 16ull << 20)
    {
        if (!AppendToFile(log, LogLines(16ull << 20, lineNumber)))
            return false;
    }
    const long residentAtStart = ResidentKiB();
    cv::DialogBackend* view = backend.get();
    if (!launcher.CreateMainWindow(std::move(backend)))
        return false;

    std::vector<double> refresh;
    std::vector<double> floor;
    for (int round = 0; round < c_Rounds; ++round)
    {
        const uint64_t before = cv::GetFileSize(log);
        if (!AppendToFile(log, LogLines(c_AppendBytes, lineNumber)))
            return false;
        const auto start = Clock::now();
        launcher.LogViewStep();
        refresh.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        floor.push_back(FloorSeconds(log, before));
    }
    result.m_Refresh = Median(refresh);
    result.m_Floor = Median(floor);
    result.m_ViewBytes = view->GetText(dsl::IDC_ServerLog).size();
    result.m_ResidentGrowthKiB = std::max(0L, ResidentKiB() - residentAtStart);
    launcher.Destroy();
    return true;
}
}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    char baseTemplate[] = "/tmp/bench_logview-XXXXXX";
    if (::mkdtemp(baseTemplate) == nullptr)
        return 1;
    const std::string base = std::string(baseTemplate) + "/";
    std::printf("log %llu MiB, each refresh follows an append of %llu MiB; the view keeps at most %zu MiB\n",
                static_cast<unsigned long long>(c_LogBytes >> 20), static_cast<unsigned long long>(c_AppendBytes >> 20),
                dsl::LOGVIEW_MaxBytes >> 20);

    // The launcher's own view first, so that its memory figure is its own.
    Measured memory;
    const bool ok = Measure(std::make_unique<cv::MemoryDialog>(), base, memory);

    Measured desktop;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    bool desktopMeasured = false;
    if (ok && cv::StartDesktopSession(argc, argv))
    {
        desktopMeasured = Measure(cv::CreateDesktopDialog(), base, desktop);
        cv::EndDesktopSession();
    }
    cv::DeleteDirectory(base);
    if (!ok)
    {
        std::fprintf(stderr, "bench_logview: could not prepare the log\n");
        return 1;
    }
    if (desktopMeasured)
        std::printf("desktop window (Qt text widget, offscreen): refresh %.3f ms, view holds %.2f MiB\n",
                    desktop.m_Refresh * 1e3, static_cast<double>(desktop.m_ViewBytes) / (1 << 20));
    std::printf("floor (read the new 1 MiB): %.3f ms\n", memory.m_Floor * 1e3);
    std::printf("launcher view refresh: %.3f ms\n", memory.m_Refresh * 1e3);
    std::printf("view memory: %.2f MiB of text shown; the process held %.1f MiB more while it followed the 200 MiB log\n",
                static_cast<double>(memory.m_ViewBytes) / (1 << 20),
                static_cast<double>(memory.m_ResidentGrowthKiB) / 1024.0);
    std::printf("logview refresh / floor: %.2f\n", memory.m_Refresh / memory.m_Floor);
    return 0;
}
