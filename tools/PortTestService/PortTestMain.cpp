// PortTestService: the web service the launcher's network tests talk to.
//   PortTestService --listen ADDRESS:PORT [limit options]

#include "PortTestService/PortTestService.h"
#include "ServiceCommon/CommandLineValues.h"
#include "ServiceCommon/HttpServer.h"
#include "ServiceCommon/ListenSocket.h"
#include "ServiceCommon/ServiceLimits.h"
#include "ServiceCommon/ServiceRunner.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace
{
// Printed together with g_LimitOptionsUsage whenever the command line is refused, after which main
// exits with 2.
constexpr const char* s_Usage = "Usage: PortTestService --listen ADDRESS:PORT [limit options]\n"
                                "  ADDRESS is a dotted IPv4 address; PORT 0 picks a free port.\n"
                                "  The first line on standard output is the address listened on.\n"
                                "  Limits:\n";

bool ReadCommandLine(int argc, char** argv, services::ListenAddress& listen, services::ServiceLimits& limits)
{
    bool haveListen = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string_view option = argv[i];
        std::string value;
        // An option that is neither --listen nor a limit option, lacks a value, or has a refused
        // value stops the reading at once and is named on standard error.
        const bool known = option == "--listen" || services::IsLimitOption(option);
        if (known && services::TakeOptionValue(argc, argv, i, value))
        {
            if (option == "--listen" ? services::ParseListenAddress(value, listen)
                                     : services::ReadLimitOption(option, value, limits))
            {
                // --listen may appear more than once; each successful parse overwrites listen, so
                // the last one wins.
                haveListen = haveListen || option == "--listen";
                continue;
            }
        }
        std::fprintf(stderr, "Not understood: %s\n", argv[i]);
        return false;
    }
    if (!haveListen)
        std::fprintf(stderr, "--listen is required\n");
    return haveListen;
}
}  // namespace

int main(int argc, char** argv)
{
    services::ServiceRunner runner;
    services::ListenAddress listen;
    services::ServerSettings settings;
    if (!ReadCommandLine(argc, argv, listen, settings.m_Limits))
    {
        std::fputs(s_Usage, stderr);
        std::fputs(services::g_LimitOptionsUsage, stderr);
        return 2;
    }

    // Only idle workers take probes: a client beyond them is told at once to come back.
    settings.m_WorkerThreads = services::PortTestService::s_MaxProbes;
    settings.m_WorkerQueue = 0;
    // Built from s_MaxProbes, so the number in the busy answer always matches the worker count set
    // above.
    settings.m_BusyAnswer = "busy: " + std::to_string(services::PortTestService::s_MaxProbes) +
                            " probes are under way, try again in a few seconds";
    // The default time-outs are 3000 ms to connect and 2000 ms for the answer, so one TCP probe
    // can hold a worker for about 5 s.
    services::PortTestService service{services::ProbeTimeouts{}};
    services::HttpServer server(settings, service);

    standin::UniqueFd listener;
    uint16_t port = 0;
    // port receives the port actually opened, which differs from the requested one when 0 was
    // given.
    if (!services::OpenListenSocket(listen, listener, port) || !server.Start(std::move(listener)))
        return 1;
    services::AnnounceListening(listen, port);
    return runner.Run(server);
}
