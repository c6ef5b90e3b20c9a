// What a status request of the control interface costs, against the floor the launcher
// pays every second anyway: one poll of the supervisor (the process walk and the file
// test). A launcher with its window in memory serves the interface on 127.0.0.1; a client
// that keeps its connection (as dslctl and the panel do) asks for the status again and
// again. Both are timed in alternating rounds and compared by their medians. The last line
// reads "status request / poll: R.RR".

#include <curl/curl.h>

#include <algorithm>
#include <filesystem>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Control/ControlAccess.h"
#include "DedicatedServerLauncher.h"
#include "Win32Toolbox/MemoryDialog.h"

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int c_Rounds = 40;
constexpr int c_PerRound = 50;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

size_t Discard(char*, size_t size, size_t count, void* body)
{
    static_cast<std::string*>(body)->append(static_cast<size_t>(size * count), '\0');
    return size * count;
}
}  // namespace

int main()
{
    char folder[] = "/tmp/bench_control.XXXXXX";
    char runtime[] = "/tmp/bench_control_run.XXXXXX";
    if (::mkdtemp(folder) == nullptr || ::mkdtemp(runtime) == nullptr)
        return 1;
    ::setenv("XDG_RUNTIME_DIR", runtime, 1);

    dsl::DedicatedServerLauncher launcher;
    launcher.GetOptions().m_BaseFolder = std::string(folder) + "/";
    launcher.GetOptions().m_PortTestServer = {"127.0.0.1", 1};
    launcher.DerivePathsFromOptions();
    if (!launcher.CreateMainWindow(std::make_unique<cv::MemoryDialog>()))
        return 1;
    dsl::ControlService control(launcher);
    std::string error;
    if (!control.Start(dsl::ControlOptions{}, dsl::ControlFilePath(launcher.GetOptions().m_BaseFolder),
                       launcher.GetPaths().m_ServerLogFile, error))
    {
        std::fprintf(stderr, "the control interface did not start: %s\n", error.c_str());
        return 1;
    }
    control.Step();

    CURL* curl = curl_easy_init();
    const std::string url = "http://" + control.GetEndpoint().m_Address + "/api/v1/status";
    curl_slist* headers = curl_slist_append(nullptr, ("Authorization: Bearer " + control.GetEndpoint().m_Token).c_str());
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    long code = 0;
    const auto request = [&] {
        body.clear();
        curl_easy_perform(curl);
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    };
    request();
    if (code != 200)
    {
        std::fprintf(stderr, "the status request was answered %ld\n", code);
        return 1;
    }

    std::vector<double> requests;
    std::vector<double> polls;
    for (int round = 0; round < c_Rounds; ++round)
    {
        const auto time = [](auto&& work) {
            const Clock::time_point start = Clock::now();
            for (int i = 0; i < c_PerRound; ++i)
                work();
            return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / c_PerRound;
        };
        // Alternating which goes first, so neither always runs on warmer caches.
        if (round % 2 == 0)
        {
            requests.push_back(time(request));
            polls.push_back(time([&] { launcher.PollServerProcesses(); }));
        }
        else
        {
            polls.push_back(time([&] { launcher.PollServerProcesses(); }));
            requests.push_back(time(request));
        }
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    control.Stop();
    launcher.Destroy();
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(runtime);

    const double requestMedian = Median(requests);
    const double pollMedian = Median(polls);
    std::printf("status request (HTTP on a kept connection, %zu bytes): %.1f us\n", body.size(), requestMedian);
    std::printf("supervisor poll (process walk and file test): %.1f us\n", pollMedian);
    std::printf("status request / poll: %.2f\n", requestMedian / pollMedian);
    return 0;
}
