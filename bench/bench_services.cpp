// bench_services: the two HTTP services under the attacks that once took them down, against
// the same services left alone. Each service runs as its program on 127.0.0.1; honest clients
// come from 127.0.0.1, one fresh connection per request (GET /ip.php of the port-test
// service, a small report for the receiver). Three runs per service, each a fresh process:
//
//   alone          200 honest requests, one after the other;
//   one address    50 slow-drip, 500 idle and 4 endless-header connections from 127.0.0.2,
//                  while 200 honest requests go on (the per-address limit is what holds);
//   many addresses the same from 1,000 addresses 127.0.1.1 ... 127.0.4.250, with 1,000 idle
//                  connections instead of 500, so that the total limit is passed and the
//                  request deadline and the total limit are what holds.
//
// Attackers come back one second after the service has refused or dropped them. Honest
// latency is taken from connect to the end of the answer; p99 over the 200. The services'
// own counts (the "Connections:" line they log at a stop) tell what became of the attack
// connections. Peak resident memory is the services' VmHWM, also with every connection's
// header memory filled ("full house"). Under a minute per service.
//
// Last line: services under attack: porttest p99 X ms (Y x alone), receiver p99 Z ms
// (W x alone), peak rss A MiB

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int s_HonestRequests = 200;
constexpr auto s_HonestPause = 50ms;       // between honest requests, alone and under attack alike
constexpr auto s_AttackRampUp = 3s;        // before the honest requests begin
constexpr auto s_ComeBack = 1s;            // an attacker's pause after being cut off
constexpr auto s_DripInterval = 1s;        // slow-drip: one byte a second
constexpr auto s_RequestLimit = 10s;       // an honest request's own bound

struct AttackMix
{
    const char* m_Name;
    int m_SlowDrip;
    int m_Idle;
    int m_EndlessHeader;
    bool m_ManyAddresses;
};

struct PhaseResult
{
    std::vector<double> m_LatenciesMs;
    int m_Failed = 0;
    long m_PeakKiB = 0;
    double m_CpuSeconds = 0;  // the service's, user and system
    std::string m_Counts;     // the service's "Connections:" line
};

std::string BinDir()
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path().string();
}

void RaiseOpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max)
    {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

long PeakResidentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

// User and system CPU time of a process so far, from /proc/<pid>/stat.
double CpuSeconds(pid_t pid)
{
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The command name may hold spaces and ')': the fields start after the last ')'.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0;
    unsigned long long system = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index)
    {
        if (index == 14)
            user = std::strtoull(field.c_str(), nullptr, 10);
        if (index == 15)
            system = std::strtoull(field.c_str(), nullptr, 10);
    }
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// One service process, started on 127.0.0.1 with a port of its choice and stopped with SIGTERM.
class Service
{
public:
    ~Service() { Stop(); }

    bool Start(const std::vector<std::string>& arguments, const std::string& outputPath)
    {
        m_OutputPath = outputPath;
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        const int error = posix_spawn(&m_Pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0)
            return false;
        const Clock::time_point deadline = Clock::now() + 10s;
        while (Clock::now() < deadline)
        {
            const std::string output = ReadFile(outputPath);
            const size_t end = output.find('\n');
            if (end != std::string::npos)
            {
                m_Port = static_cast<uint16_t>(std::atoi(output.c_str() + output.find(':') + 1));
                return m_Port != 0;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // The service's log up to and including its stop.
    std::string Stop()
    {
        if (m_Pid <= 0)
            return {};
        ::kill(m_Pid, SIGTERM);
        const Clock::time_point deadline = Clock::now() + 30s;
        int status = 0;
        while (::waitpid(m_Pid, &status, WNOHANG) == 0)
        {
            if (Clock::now() > deadline)
            {
                ::kill(m_Pid, SIGKILL);
                ::waitpid(m_Pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        m_Pid = -1;
        return ReadFile(m_OutputPath);
    }

    pid_t Pid() const { return m_Pid; }
    uint16_t Port() const { return m_Port; }

private:
    pid_t m_Pid = -1;
    uint16_t m_Port = 0;
    std::string m_OutputPath;
};

// A non-blocking TCP socket from a loopback address to the service; -1 on failure.
int ConnectFrom(uint32_t source, uint16_t port, bool blocking)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0)
        return -1;
    // The port is chosen at connect(), for the whole address pair: many connections from one
    // address to one port never collide with a closing one.
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &yes, sizeof(yes));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(source);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    remote.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0 ||
        (::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof(remote)) != 0 && errno != EINPROGRESS))
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One honest request on a fresh connection; its latency in ms, or -1 when it was not
// answered as expected.
double HonestRequest(uint16_t port, const std::string& request, const std::string& expectedBodyStart)
{
    const Clock::time_point start = Clock::now();
    const int fd = ConnectFrom(INADDR_LOOPBACK, port, true);
    if (fd < 0)
        return -1;
    std::string answer;
    bool sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    const Clock::time_point deadline = start + s_RequestLimit;
    while (sent && Clock::now() < deadline)
    {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        if (got <= 0)
            break;
        answer.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const size_t bodyStart = answer.find("\r\n\r\n");
    const bool good = answer.compare(0, 13, "HTTP/1.1 200 ") == 0 && bodyStart != std::string::npos &&
                      answer.compare(bodyStart + 4, expectedBodyStart.size(), expectedBodyStart) == 0;
    return good ? ms : -1;
}

// The attackers: one thread, one poll set over all their sockets.
class Attack
{
public:
    Attack(uint16_t port, const AttackMix& mix) : m_Port(port)
    {
        const auto add = [&](Kind kind, int count) {
            for (int i = 0; i < count; ++i)
                m_Attackers.push_back(Attacker{kind, SourceAddress(mix, m_Attackers.size())});
        };
        add(Kind::e_SlowDrip, mix.m_SlowDrip);
        add(Kind::e_Idle, mix.m_Idle);
        add(Kind::e_EndlessHeader, mix.m_EndlessHeader);
        m_Thread = std::thread([this] { Run(); });
    }

    ~Attack()
    {
        m_Stop = true;
        m_Thread.join();
        for (Attacker& attacker : m_Attackers)
        {
            if (attacker.m_Fd >= 0)
                ::close(attacker.m_Fd);
        }
    }

private:
    enum class Kind
    {
        e_SlowDrip,
        e_Idle,
        e_EndlessHeader,
    };
    struct Attacker
    {
        Kind m_Kind;
        uint32_t m_Source;
        int m_Fd = -1;
        bool m_Connected = false;
        Clock::time_point m_NextAction{};
        size_t m_Sent = 0;
    };

    static uint32_t SourceAddress(const AttackMix& mix, size_t index)
    {
        if (!mix.m_ManyAddresses)
            return 0x7F000002u;  // 127.0.0.2
        // 127.0.1.1 ... 127.0.4.250: 1,000 addresses, taken in turn.
        const size_t slot = index % 1000;
        return 0x7F000000u | static_cast<uint32_t>((1 + slot / 250) << 8) | static_cast<uint32_t>(1 + slot % 250);
    }

    void Run()
    {
        std::vector<pollfd> polled;
        std::vector<size_t> owners;
        while (!m_Stop)
        {
            const Clock::time_point now = Clock::now();
            polled.clear();
            owners.clear();
            for (size_t i = 0; i < m_Attackers.size(); ++i)
            {
                Attacker& attacker = m_Attackers[i];
                if (attacker.m_Fd < 0 && now >= attacker.m_NextAction)
                    Open(attacker, now);
                if (attacker.m_Fd < 0)
                    continue;
                short events = POLLIN;
                if (!attacker.m_Connected || (attacker.m_Kind == Kind::e_EndlessHeader))
                    events |= POLLOUT;
                if (attacker.m_Kind == Kind::e_SlowDrip && attacker.m_Connected && now >= attacker.m_NextAction)
                    events |= POLLOUT;
                polled.push_back({attacker.m_Fd, events, 0});
                owners.push_back(i);
            }
            if (::poll(polled.data(), polled.size(), 20) <= 0)
                continue;
            for (size_t p = 0; p < polled.size(); ++p)
            {
                if (polled[p].revents != 0)
                    Act(m_Attackers[owners[p]], polled[p].revents, Clock::now());
            }
        }
    }

    void Open(Attacker& attacker, Clock::time_point now)
    {
        attacker.m_Fd = ConnectFrom(attacker.m_Source, m_Port, false);
        attacker.m_Connected = false;
        attacker.m_Sent = 0;
        attacker.m_NextAction = now + s_ComeBack;  // when opening failed: try again then
    }

    void Close(Attacker& attacker, Clock::time_point now)
    {
        ::close(attacker.m_Fd);
        attacker.m_Fd = -1;
        attacker.m_NextAction = now + s_ComeBack;
    }

    void Act(Attacker& attacker, short events, Clock::time_point now)
    {
        if (events & (POLLIN | POLLERR | POLLHUP))
        {
            // Whatever the service says (431 for the endless header), it is about to close.
            char buffer[4096];
            const ssize_t got = ::recv(attacker.m_Fd, buffer, sizeof(buffer), 0);
            if (got <= 0 && !(got < 0 && errno == EAGAIN))
            {
                Close(attacker, now);
                return;
            }
        }
        if (!(events & POLLOUT))
            return;
        if (!attacker.m_Connected)
        {
            attacker.m_Connected = true;
            attacker.m_NextAction = now;
        }
        if (attacker.m_Kind == Kind::e_Idle)
            return;
        if (!Send(attacker))
            Close(attacker, now);
        else if (attacker.m_Kind == Kind::e_SlowDrip)
            attacker.m_NextAction = now + s_DripInterval;
    }

    // The slow client drips a request line and a header that never end; the endless one
    // sends its header line as fast as the service takes it.
    bool Send(Attacker& attacker)
    {
        static const std::string start = "GET /ip.php HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Never-Ends: ";
        static const std::string filler(16 * 1024, 'x');
        const bool dripping = attacker.m_Kind == Kind::e_SlowDrip;
        const char* data = attacker.m_Sent < start.size() ? start.data() + attacker.m_Sent : filler.data();
        size_t size = attacker.m_Sent < start.size() ? start.size() - attacker.m_Sent : filler.size();
        if (dripping)
            size = 1;
        const ssize_t sent = ::send(attacker.m_Fd, data, size, MSG_NOSIGNAL);
        if (sent < 0)
            return errno == EAGAIN;
        attacker.m_Sent += static_cast<size_t>(sent);
        return true;
    }

    uint16_t m_Port;
    std::vector<Attacker> m_Attackers;
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
};

struct ServiceUnderTest
{
    const char* m_Name;
    const char* m_Program;
    bool m_NeedsStore;
    std::string m_Request;
    std::string m_ExpectedBodyStart;
};

PhaseResult RunPhase(const ServiceUnderTest& service, const AttackMix* mix, const std::string& scratch)
{
    PhaseResult result;
    std::vector<std::string> arguments = {BinDir() + "/" + service.m_Program, "--listen", "127.0.0.1:0"};
    if (service.m_NeedsStore)
    {
        const std::string store = scratch + "/store-" + (mix != nullptr ? mix->m_Name : "alone");
        std::filesystem::remove_all(store);
        arguments.insert(arguments.end(), {"--store", store});
    }
    Service process;
    if (!process.Start(arguments, scratch + "/" + service.m_Name + ".log"))
    {
        std::fprintf(stderr, "%s did not start\n", service.m_Program);
        result.m_Failed = s_HonestRequests;
        return result;
    }
    {
        std::unique_ptr<Attack> attack;
        if (mix != nullptr)
        {
            attack = std::make_unique<Attack>(process.Port(), *mix);
            std::this_thread::sleep_for(s_AttackRampUp);
        }
        for (int i = 0; i < s_HonestRequests; ++i)
        {
            const double ms = HonestRequest(process.Port(), service.m_Request, service.m_ExpectedBodyStart);
            if (ms < 0)
                ++result.m_Failed;
            else
                result.m_LatenciesMs.push_back(ms);
            std::this_thread::sleep_for(s_HonestPause);
        }
        result.m_PeakKiB = PeakResidentKiB(process.Pid());
        result.m_CpuSeconds = CpuSeconds(process.Pid());
    }
    const std::string log = process.Stop();
    const size_t counts = log.rfind("Connections: ");
    if (counts != std::string::npos)
        result.m_Counts = log.substr(counts + 13, log.find('\n', counts) - counts - 13);
    return result;
}

// Memory at its worst: more connections than the service holds, each with a header section
// just short of the 16 KiB limit and never finished, so that every connection's memory is
// as full as a client can make it. The peak resident memory of the service, in KiB.
long FullHouseKiB(const ServiceUnderTest& service, const std::string& scratch, int connections)
{
    std::vector<std::string> arguments = {BinDir() + "/" + service.m_Program, "--listen", "127.0.0.1:0"};
    if (service.m_NeedsStore)
        arguments.insert(arguments.end(), {"--store", scratch + "/store-full"});
    Service process;
    if (!process.Start(arguments, scratch + "/" + service.m_Name + ".log"))
        return 0;
    std::string headers = "GET /ip.php HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (int line = 0; line < 98; ++line)
        headers += "X-Fill-" + std::to_string(line) + ": " + std::string(150, 'f') + "\r\n";
    headers.resize(16384 - 8, 'f');
    std::vector<int> sockets;
    for (int i = 0; i < connections; ++i)
    {
        // 127.0.5.1 and on: one connection per address.
        const uint32_t source = 0x7F000000u | static_cast<uint32_t>((5 + i / 250) << 8) | static_cast<uint32_t>(1 + i % 250);
        const int fd = ConnectFrom(source, process.Port(), true);
        if (fd < 0)
            continue;
        ::send(fd, headers.data(), headers.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        sockets.push_back(fd);
    }
    std::this_thread::sleep_for(3s);
    const long peak = PeakResidentKiB(process.Pid());
    for (const int fd : sockets)
        ::close(fd);
    process.Stop();
    return peak;
}

// Nearest rank.
double Percentile(std::vector<double> values, size_t percent)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t rank = (values.size() * percent + 99) / 100;
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

double Percentile99(const std::vector<double>& values)
{
    return Percentile(values, 99);
}

struct ServiceSummary
{
    double m_AloneP99 = 0;
    double m_AttackP99 = 0;
    long m_PeakKiB = 0;
    int m_Failed = 0;
};

ServiceSummary MeasureService(const ServiceUnderTest& service, const std::string& scratch)
{
    static const AttackMix s_Mixes[] = {
        {"one address", 50, 500, 4, false},
        {"many addresses", 50, 1000, 4, true},
    };
    ServiceSummary summary;
    constexpr int s_FullHouse = 1200;
    const long fullKiB = FullHouseKiB(service, scratch, s_FullHouse);
    const PhaseResult alone = RunPhase(service, nullptr, scratch);
    summary.m_AloneP99 = Percentile99(alone.m_LatenciesMs);
    summary.m_PeakKiB = alone.m_PeakKiB;
    summary.m_Failed = alone.m_Failed;
    std::printf("%-8s alone:          p99 %7.2f ms (p50 %.2f), %d of %d answered, peak rss %ld KiB (the fixed "
                "part), cpu %.2f s\n",
                service.m_Name, summary.m_AloneP99, Percentile(alone.m_LatenciesMs, 50),
                s_HonestRequests - alone.m_Failed, s_HonestRequests, alone.m_PeakKiB, alone.m_CpuSeconds);
    summary.m_PeakKiB = std::max(summary.m_PeakKiB, fullKiB);
    std::printf("%-8s full house:     %d connections with 16 KiB header sections: peak rss %ld KiB "
                "(%ld KiB over alone)\n",
                service.m_Name, s_FullHouse, fullKiB, fullKiB - alone.m_PeakKiB);
    std::fflush(stdout);
    for (const AttackMix& mix : s_Mixes)
    {
        const PhaseResult attacked = RunPhase(service, &mix, scratch);
        const double p99 = Percentile99(attacked.m_LatenciesMs);
        summary.m_AttackP99 = std::max(summary.m_AttackP99, p99);
        summary.m_PeakKiB = std::max(summary.m_PeakKiB, attacked.m_PeakKiB);
        summary.m_Failed += attacked.m_Failed;
        std::printf("%-8s %-15s p99 %7.2f ms (%.2f x alone; p50 %.2f), %d of %d answered, peak rss %ld KiB, cpu "
                    "%.2f s\n",
                    service.m_Name, (std::string(mix.m_Name) + ":").c_str(), p99,
                    summary.m_AloneP99 > 0 ? p99 / summary.m_AloneP99 : 0, Percentile(attacked.m_LatenciesMs, 50),
                    s_HonestRequests - attacked.m_Failed, s_HonestRequests, attacked.m_PeakKiB, attacked.m_CpuSeconds);
        std::printf("%-8s %-15s %d slow-drip, %d idle, %d endless-header connections (%s), coming back 1 s after "
                    "each refusal or drop; the service counted: %s\n",
                    service.m_Name, "", mix.m_SlowDrip, mix.m_Idle, mix.m_EndlessHeader,
                    mix.m_ManyAddresses ? "from 1,000 addresses" : "from 127.0.0.2", attacked.m_Counts.c_str());
        unsigned long admitted = 0, overAddress = 0, overTotal = 0, evicted = 0, overdue = 0;
        if (std::sscanf(attacked.m_Counts.c_str(),
                        "%lu admitted, %lu refused over the address limit, %lu refused over the total limit, %lu "
                        "dropped to make room, %lu dropped at the request deadline",
                        &admitted, &overAddress, &overTotal, &evicted, &overdue) == 5)
            std::printf("%-8s %-15s attack connections: %lu accepted, %lu refused, %lu dropped (the %d honest "
                        "requests not counted)\n",
                        service.m_Name, "", admitted - std::min<unsigned long>(admitted, s_HonestRequests),
                        overAddress + overTotal, evicted + overdue, s_HonestRequests);
        std::fflush(stdout);
    }
    return summary;
}
}  // namespace

int main()
{
    std::signal(SIGPIPE, SIG_IGN);
    RaiseOpenFileLimit();
    // Reports go to memory when it can be had: what is measured is the service under attack,
    // not the latency of a disk that other programs share.
    char scratchTemplate[] = "/dev/shm/bench_services-XXXXXX";
    char fallbackTemplate[] = "/tmp/bench_services-XXXXXX";
    const char* scratchFolder = ::mkdtemp(scratchTemplate);
    if (scratchFolder == nullptr && (scratchFolder = ::mkdtemp(fallbackTemplate)) == nullptr)
        return 1;
    const std::string scratch = scratchFolder;
    std::printf("scratch and report store: %s\n", scratch.c_str());

    const std::string report = "<BugReport>bench</BugReport>";
    const ServiceUnderTest services[] = {
        {"porttest", "PortTestService", false, "GET /ip.php HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "127.0.0.1"},
        {"receiver", "BugReportReceiver", true,
         "POST /bugs/bugsubmit.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(report.size()) +
             "\r\n\r\n" + report,
         "SUCCESS"},
    };
    const ServiceSummary portTest = MeasureService(services[0], scratch);
    const ServiceSummary receiver = MeasureService(services[1], scratch);
    std::filesystem::remove_all(scratch);

    const int failed = portTest.m_Failed + receiver.m_Failed;
    std::printf("honest requests not answered: %d\n", failed);
    std::printf("services under attack: porttest p99 %.2f ms (%.2f x alone), receiver p99 %.2f ms (%.2f x alone), "
                "peak rss %ld MiB\n",
                portTest.m_AttackP99, portTest.m_AloneP99 > 0 ? portTest.m_AttackP99 / portTest.m_AloneP99 : 0,
                receiver.m_AttackP99, receiver.m_AloneP99 > 0 ? receiver.m_AttackP99 / receiver.m_AloneP99 : 0,
                (std::max(portTest.m_PeakKiB, receiver.m_PeakKiB) + 1023) / 1024);
    return failed == 0 ? 0 : 1;
}
