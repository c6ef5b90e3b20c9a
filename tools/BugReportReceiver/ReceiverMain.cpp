// BugReportReceiver: takes the bug reports programs send and keeps them as files.
//   BugReportReceiver --listen ADDRESS:PORT --store FOLDER [--max-bytes N] [limit options]
//                     [--delay-ms N] [--answer-status N] [--answer-body TEXT]

#include "BugReportReceiver/BugReportReceiver.h"
#include "ServiceCommon/CommandLineValues.h"
#include "ServiceCommon/HttpServer.h"
#include "ServiceCommon/ListenSocket.h"
#include "ServiceCommon/ServiceLimits.h"
#include "ServiceCommon/ServiceRunner.h"

#include <cstdio>
#include <string_view>

namespace
{
// Printed on any command-line error, followed by the shared limit options' text, which continues
// the "Limits:" heading.
constexpr const char* s_Usage =
    "Usage: BugReportReceiver --listen ADDRESS:PORT --store FOLDER [--max-bytes N] [limit options]\n"
    "                         [--delay-ms N] [--answer-status N] [--answer-body TEXT]\n"
    "  ADDRESS is a dotted IPv4 address; PORT 0 picks a free port. The first line on\n"
    "  standard output is the address listened on.\n"
    "  --max-bytes N      largest report taken (default 67108864, at most 1073741824)\n"
    "  For testing clients:\n"
    "  --delay-ms N       answer each submission N ms late (at most 600000)\n"
    "  --answer-status N  answer submissions with status N (200..599) and store nothing\n"
    "  --answer-body TEXT answer submissions with TEXT (\\r \\n \\t \\\\ allowed) and store nothing\n"
    "  Limits:\n";

// 1 GiB; --max-bytes accepts 1 up to this.
constexpr uint64_t s_MaxBytesLimit = 1ull << 30;
// Ten minutes in milliseconds.
constexpr uint64_t s_DelayLimitMs = 600000;

bool ReadOption(std::string_view option, const std::string& value, services::ListenAddress& listen, bool& haveListen,
                services::ReceiverOptions& options, services::ServiceLimits& limits)
{
    uint64_t number = 0;
    // Limit options are tried first, before any of this program's own names.
    if (services::IsLimitOption(option))
        return services::ReadLimitOption(option, value, limits);
    if (option == "--listen")
    {
        haveListen = services::ParseListenAddress(value, listen);
        return haveListen;
    }
    if (option == "--store")
    {
        options.m_StoreFolder = value;
        // An empty --store value counts as not understood.
        return !value.empty();
    }
    // A value out of range falls through to the final false, so it is reported as not understood,
    // like an unknown option.
    if (option == "--max-bytes" && services::ParseDecimal(value, 1, s_MaxBytesLimit, number))
    {
        options.m_MaxBytes = number;
        return true;
    }
    if (option == "--delay-ms" && services::ParseDecimal(value, 0, s_DelayLimitMs, number))
    {
        options.m_Delay = std::chrono::milliseconds(number);
        return true;
    }
    if (option == "--answer-status" && services::ParseDecimal(value, 200, 599, number))
    {
        options.m_OverrideAnswer = true;
        options.m_AnswerStatus = static_cast<int>(number);
        return true;
    }
    // Either answer option alone turns on the override: --answer-body alone keeps status 200, and
    // --answer-status alone answers with an empty body.
    if (option == "--answer-body")
    {
        options.m_OverrideAnswer = true;
        options.m_AnswerBody = services::UnescapeControlCharacters(value);
        return true;
    }
    return false;
}

bool ReadCommandLine(int argc, char** argv, services::ListenAddress& listen, services::ReceiverOptions& options,
                     services::ServiceLimits& limits)
{
    bool haveListen = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string_view option = argv[i];
        std::string value;
        // A missing value or an unread option stops parsing at once, naming that argument on
        // standard error.
        if (!services::TakeOptionValue(argc, argv, i, value) || !ReadOption(option, value, listen, haveListen, options, limits))
        {
            std::fprintf(stderr, "Not understood: %s\n", argv[i]);
            return false;
        }
    }
    // Checked after the loop, so the required options may appear in any order.
    if (!haveListen || options.m_StoreFolder.empty())
    {
        std::fprintf(stderr, "--listen and --store are required\n");
        return false;
    }
    return true;
}
}  // namespace

int main(int argc, char** argv)
{
    services::ServiceRunner runner;
    services::ListenAddress listen;
    services::ReceiverOptions options;
    services::ServerSettings settings;
    if (!ReadCommandLine(argc, argv, listen, options, settings.m_Limits))
    {
        std::fputs(s_Usage, stderr);
        std::fputs(services::g_LimitOptionsUsage, stderr);
        // Exit code 2 means bad usage; 1 below means the store or the socket failed.
        return 2;
    }

    // Every whole report waits its turn for a worker: a connection has at most one.
    settings.m_WorkerThreads = 4;
    // For example, with 100 connections allowed, up to 100 finished reports can wait while four
    // are being stored.
    settings.m_WorkerQueue = settings.m_Limits.m_MaxConnections;
    services::BugReportReceiver receiver(options, runner);
    // Opened before listening, so report numbering is known before any request can arrive.
    if (!receiver.OpenStore())
        return 1;
    services::HttpServer server(settings, receiver);

    standin::UniqueFd listener;
    uint16_t port = 0;
    if (!services::OpenListenSocket(listen, listener, port) || !server.Start(std::move(listener)))
        return 1;
    // Announced only once the socket is open, so when port 0 was asked for, the printed port is
    // the one chosen.
    services::AnnounceListening(listen, port);
    return runner.Run(server);
}
