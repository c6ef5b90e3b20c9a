// PortTestService: the web service the launcher's network tests talk to.
//   PortTestService --listen ADDRESS:PORT

#include "PortTestService/PortTestService.h"
#include "ServiceCommon/CommandLineValues.h"
#include "ServiceCommon/ServiceRunner.h"

#include <httplib.h>

#include <cstdio>
#include <string_view>

namespace
{
constexpr const char* s_Usage = "Usage: PortTestService --listen ADDRESS:PORT\n"
                                "  ADDRESS is a dotted IPv4 address; PORT 0 picks a free port.\n"
                                "  The first line on standard output is the address listened on.\n";

bool ReadCommandLine(int argc, char** argv, services::ListenAddress& listen)
{
    bool haveListen = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string_view option = argv[i];
        std::string value;
        if (option == "--listen" && services::TakeOptionValue(argc, argv, i, value) &&
            services::ParseListenAddress(value, listen))
        {
            haveListen = true;
            continue;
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
    if (!ReadCommandLine(argc, argv, listen))
    {
        std::fputs(s_Usage, stderr);
        return 2;
    }

    // Each probe can hold its worker for the connect time-out plus the answer time-out;
    // the pool bounds how many run at once.
    services::ServerLimits limits;
    limits.m_Threads = 8;
    limits.m_MaxBodyBytes = 1024;
    const services::PortTestService service{services::ProbeTimeouts{}};

    httplib::Server server;
    services::ServiceRunner::ApplyLimits(server, limits);
    service.Install(server);
    if (!runner.Bind(server, listen))
        return 1;
    return runner.Run(server);
}
