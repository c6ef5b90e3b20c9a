// dslctl against a real headless launcher with the stand-ins: what an operator's shell or
// script sees (exit status, standard output, standard error) and what the launcher, the
// server and the INI files make of it.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "Control/ControlledLauncher.h"

using namespace std::chrono_literals;

namespace
{
constexpr auto DSLCTL_RunLimit = 120s;  // a stop waits for the server; everything else is quick

// getline splits at '\n': a trailing newline adds no empty line and a last line without one still
// counts, so "a\nb\n" and "a\nb" both give two lines.
std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// Runs the dslctl binary with the fixture's runtime folder in its environment, so it finds the
// control file of the launcher the fixture starts.
class Dslctl : public test::ControlledLauncher
{
protected:
    test::ProgramResult Run(const std::vector<std::string>& arguments, const std::string& baseFolder = {}) const
    {
        // An empty baseFolder means the fixture's own; another spelling of it can be passed to
        // check that dslctl still finds the launcher.
        std::vector<std::string> command = {test::BinDir() + "/dslctl", "-basefolder", baseFolder.empty() ? m_Base.Path() : baseFolder};
        command.insert(command.end(), arguments.begin(), arguments.end());
        // An operator's proxy settings: the token must never travel through a proxy, and
        // a request that took this one would find nothing listening.
        const std::vector<std::string> proxies = {"http_proxy=http://127.0.0.1:9", "https_proxy=http://127.0.0.1:9",
                                                  "ALL_PROXY=http://127.0.0.1:9"};
        // ErrorOutput::e_Apart keeps standard error out of m_Output, so each test checks both
        // streams, e.g. that standard output stays empty on an error.
        return test::RunProgram(command, Environment(proxies), DSLCTL_RunLimit, test::ErrorOutput::e_Apart);
    }
    nlohmann::json Status() const
    {
        const test::ProgramResult result = Run({"status", "--json"});
        const nlohmann::json status = nlohmann::json::parse(result.m_Output, nullptr, false);
        // Parsing with exceptions off yields a discarded value on bad text. That, a non-zero exit
        // or a non-object all become an empty object, so value("state", "") gives "" instead of
        // throwing.
        return result.m_ExitCode == 0 && status.is_object() ? status : nlohmann::json::object();
    }
    // Asked as a script would, a few times a second.
    bool WaitForState(const std::string& state, std::chrono::seconds limit) const
    {
        // A steady-clock deadline, so clock changes neither cut nor stretch the wait. Each
        // Status() is a whole dslctl run, so polls come less often than every 250 ms.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline)
        {
            if (Status().value("state", "") == state)
                return true;
            std::this_thread::sleep_for(250ms);
        }
        return false;
    }
    // Read anew at each call, so it can sit inside a WaitFor condition and see lines the server
    // adds.
    std::string ServerLog() const { return test::ReadFile(m_Paths.m_ServerLogFile); }
};

std::string Describe(const test::ProgramResult& result)
{
    // The signal appears only when the program died of one; both streams follow, so a failed
    // expectation shows what dslctl printed where.
    return "exit " + std::to_string(result.m_ExitCode) + (result.m_Signal != 0 ? " signal " + std::to_string(result.m_Signal) : "") +
           "\nstdout:\n" + result.m_Output + "\nstderr:\n" + result.m_ErrorOutput;
}
}  // namespace

TEST_F(Dslctl, WithoutALauncherSaysSoAndAWrongCommandLineIsAUsageError)
{
    // No Start yet: exit 3, nothing on standard output, and a message naming the base folder.
    const test::ProgramResult none = Run({"status"});
    EXPECT_EQ(none.m_ExitCode, 3) << Describe(none);
    EXPECT_EQ(none.m_Output, "");
    EXPECT_NE(none.m_ErrorOutput.find("No launcher runs for the installation in " + m_Base.Path()), std::string::npos) << none.m_ErrorOutput;

    // Told before any launcher is looked for: no launcher runs, yet these say 2, not 3.
    const std::vector<std::vector<std::string>> wrong = {
        {},
        {"frobnicate"},
        {"status", "--yaml"},
        {"start", "now"},
        {"broadcast"},
        {"settings"},
        {"settings", "get", "A", "B"},
        {"settings", "set"},
        {"settings", "set", "MaxPlayers"},
        {"settings", "set", "=5"},
        {"log", "-n"},
        {"log", "-n", "many"},
        {"log", "-n", "-5"},
    };
    for (const std::vector<std::string>& arguments : wrong)
    {
        std::string line;
        for (const std::string& word : arguments)
            line += word + " ";
        // Labels failures with the words joined by spaces; the empty command line gives an empty
        // label.
        SCOPED_TRACE(line);
        const test::ProgramResult result = Run(arguments);
        EXPECT_EQ(result.m_ExitCode, 2) << Describe(result);
        EXPECT_EQ(result.m_Output, "");
        EXPECT_NE(result.m_ErrorOutput.find("Usage: dslctl [-basefolder DIR] COMMAND"), std::string::npos) << result.m_ErrorOutput;
    }
    // Run always supplies a folder after -basefolder, so the flag without its value is built by
    // hand.
    const test::ProgramResult noFolder = test::RunProgram({test::BinDir() + "/dslctl", "-basefolder"}, Environment(), DSLCTL_RunLimit,
                                                          test::ErrorOutput::e_Apart);
    EXPECT_EQ(noFolder.m_ExitCode, 2) << Describe(noFolder);

    // Help goes to standard output with exit 0, unlike the usage errors above.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"log", "--help"}})
    {
        SCOPED_TRACE(arguments.back());
        const test::ProgramResult help = Run(arguments);
        EXPECT_EQ(help.m_ExitCode, 0) << Describe(help);
        EXPECT_TRUE(help.m_Output.starts_with("Usage: dslctl [-basefolder DIR] COMMAND\n")) << help.m_Output;
        EXPECT_EQ(help.m_ErrorOutput, "");
    }
}

TEST_F(Dslctl, TheFileOfAKilledLauncherFindsNoLauncher)
{
    ASSERT_TRUE(Start()) << test::ReadFile(m_Base / "launcher.out");
    const test::ProgramResult alive = Run({"status"});
    ASSERT_EQ(alive.m_ExitCode, 0) << Describe(alive);

    // Another launcher's interface on the port its file names (the port was taken anew):
    // it refuses the token, and it is not this installation's launcher.
    dsl::ControlEndpoint other = m_Endpoint;
    // The same address, so the live launcher answers; but the pid is this test's and the token is
    // reversed, so the launcher refuses it.
    other.m_ProcessId = ::getpid();
    other.m_Token = std::string(m_Endpoint.m_Token.rbegin(), m_Endpoint.m_Token.rend());
    ASSERT_TRUE(dsl::WriteControlFile(ControlFile(), other));
    const test::ProgramResult refused = Run({"status"});
    EXPECT_EQ(refused.m_ExitCode, 3) << Describe(refused);
    EXPECT_NE(refused.m_ErrorOutput.find("does not take the token"), std::string::npos) << refused.m_ErrorOutput;
    // The wrong token must not show up in the message.
    EXPECT_EQ(refused.m_ErrorOutput.find(other.m_Token), std::string::npos);

    // The real endpoint is put back first, so the file left after the kill is the launcher's own.
    ASSERT_TRUE(dsl::WriteControlFile(ControlFile(), m_Endpoint));
    // SIGKILL gives the launcher no chance to remove its control file.
    ASSERT_TRUE(m_Launcher.Stop(SIGKILL, 30s));
    ASSERT_TRUE(test::FileExists(ControlFile())) << "a killed launcher cannot remove its file";
    // The file names a pid that no longer runs, so dslctl says no launcher runs instead of
    // reporting an unreachable address.
    const test::ProgramResult stale = Run({"status"});
    EXPECT_EQ(stale.m_ExitCode, 3) << Describe(stale);
    EXPECT_NE(stale.m_ErrorOutput.find("No launcher runs for the installation in " + m_Base.Path()), std::string::npos)
        << stale.m_ErrorOutput;

    // The same file naming a process that lives (this test): nothing answers at its address.
    dsl::ControlEndpoint endpoint = m_Endpoint;
    // With a living pid the file counts as current, so the same address now fails as one where
    // nothing answers, still with exit 3.
    endpoint.m_ProcessId = ::getpid();
    ASSERT_TRUE(dsl::WriteControlFile(ControlFile(), endpoint));
    const test::ProgramResult silent = Run({"status"});
    EXPECT_EQ(silent.m_ExitCode, 3) << Describe(silent);
    EXPECT_NE(silent.m_ErrorOutput.find("nothing answers at " + m_Endpoint.m_Address), std::string::npos) << silent.m_ErrorOutput;
}

TEST_F(Dslctl, ShowsTheStatusAndChangesSettingsAsTheWindowDoes)
{
    ASSERT_TRUE(Start()) << test::ReadFile(m_Base / "launcher.out");

    const test::ProgramResult status = Run({"status"});
    ASSERT_EQ(status.m_ExitCode, 0) << Describe(status);
    const std::vector<std::string> lines = LinesOf(status.m_Output);
    // One line per field, of which the first four are checked exactly. Nothing is installed yet,
    // hence not-installed and no pid.
    ASSERT_EQ(lines.size(), 10u) << status.m_Output;
    EXPECT_EQ(lines[0], "State:              not-installed");
    EXPECT_EQ(lines[1], "Status:             The game server executable could not be located");
    EXPECT_EQ(lines[2], "Server name:        Supervisor test server");
    EXPECT_EQ(lines[3], "Server pid:         -");
    const std::string json = Run({"status", "--json"}).m_Output;
    const nlohmann::json parsed = nlohmann::json::parse(json, nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << json;
    EXPECT_EQ(parsed["state"], "not-installed");
    EXPECT_TRUE(parsed.contains("launcherVersion"));

    // Any spelling of the base folder finds its launcher.
    std::error_code error;
    // A symlink plus a trailing "/./" spells the same folder differently from the spelling the
    // launcher was started with.
    std::filesystem::create_directory_symlink(m_Base.Path(), m_Runtime / "base-link", error);
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(Run({"status"}, m_Runtime / "base-link/./").m_ExitCode, 0);

    // An invalid value names its setting and the reason, and nothing is saved: not even the
    // valid value given with it.
    const std::string gameIni = test::ReadFile(m_Paths.m_GameIni);
    struct Refusal
    {
        std::vector<std::string> m_Assignments;
        const char* m_Error;
    };
    // The second case pairs a valid MaxPlayers=20 with a bad flag: the whole set is refused, and
    // Game.ini stays byte for byte as it was read before the loop.
    const Refusal refusals[] = {
        {{"MaxPlayers=500"}, "^MaxPlayers: .+\n$"},
        {{"MaxPlayers=20", "RconEnabled=maybe"}, "^RconEnabled: expects true or false\n$"},
        {{"MaxPlayers=many"}, "^MaxPlayers: .+\n$"},
        {{"NoSuchKey=1"}, "^NoSuchKey: no such setting\n$"},
    };
    for (const Refusal& refusal : refusals)
    {
        SCOPED_TRACE(refusal.m_Assignments.back());
        std::vector<std::string> arguments = {"settings", "set"};
        arguments.insert(arguments.end(), refusal.m_Assignments.begin(), refusal.m_Assignments.end());
        const test::ProgramResult result = Run(arguments);
        EXPECT_EQ(result.m_ExitCode, 1) << Describe(result);
        // regex_match needs all of standard error to match, so each error is one line ending in a
        // newline.
        EXPECT_TRUE(std::regex_match(result.m_ErrorOutput, std::regex(refusal.m_Error))) << result.m_ErrorOutput;
        EXPECT_EQ(result.m_Output, "");
    }
    EXPECT_EQ(test::ReadFile(m_Paths.m_GameIni), gameIni);

    // Each value typed by its setting's kind: a number, a flag, text.
    const test::ProgramResult saved = Run({"settings", "set", "ServerName=Run by dslctl", "MaxPlayers=24", "RconEnabled=yes",
                                           "DedicatedServerLauncherStopTimeoutSeconds=30"});
    ASSERT_EQ(saved.m_ExitCode, 0) << Describe(saved);
    // Each assignment is echoed in the order given and as stored, so "yes" comes back as "true".
    EXPECT_EQ(saved.m_Output, "ServerName=Run by dslctl\nMaxPlayers=24\nRconEnabled=true\nDedicatedServerLauncherStopTimeoutSeconds=30\n");
    // Each key is written to its own INI file, with CRLF line ends.
    EXPECT_NE(test::ReadFile(m_Paths.m_EngineIni).find("ServerName=Run by dslctl\r\n"), std::string::npos);
    EXPECT_NE(test::ReadFile(m_Paths.m_GameIni).find("MaxPlayers=24\r\n"), std::string::npos);
    EXPECT_NE(test::ReadFile(m_Paths.m_ServerSettingsIni).find("DedicatedServerLauncherStopTimeoutSeconds=30\r\n"), std::string::npos);

    struct Reading
    {
        const char* m_Key;
        const char* m_Value;
    };
    const Reading readings[] = {
        {"MaxPlayers", "24\n"},
        {"ServerName", "Run by dslctl\n"},
        {"RconEnabled", "true\n"},
        {"AdminPassword", "(set)\n"},  // never the password itself
        {"ServerPassword", "(not set)\n"},
    };
    for (const Reading& reading : readings)
    {
        SCOPED_TRACE(reading.m_Key);
        const test::ProgramResult result = Run({"settings", "get", reading.m_Key});
        EXPECT_EQ(result.m_ExitCode, 0) << Describe(result);
        EXPECT_EQ(result.m_Output, reading.m_Value);
    }
    const test::ProgramResult unknown = Run({"settings", "get", "NoSuchKey"});
    EXPECT_EQ(unknown.m_ExitCode, 1) << Describe(unknown);
    EXPECT_EQ(unknown.m_ErrorOutput, "NoSuchKey: no such setting\n");

    const test::ProgramResult all = Run({"settings", "get"});
    ASSERT_EQ(all.m_ExitCode, 0) << Describe(all);
    for (const std::string& line : LinesOf(all.m_Output))
        EXPECT_TRUE(std::regex_match(line, std::regex("[A-Za-z0-9]+=.*"))) << line;
    // The leading '\n' makes this match a whole line, so MaxPlayers must not be the listing's
    // first line.
    EXPECT_NE(all.m_Output.find("\nMaxPlayers=24\n"), std::string::npos) << all.m_Output;
    EXPECT_NE(all.m_Output.find("\nRconPassword=(set)\n"), std::string::npos) << all.m_Output;
    EXPECT_EQ(all.m_Output.find("secret"), std::string::npos) << "passwords never leave the launcher";

    // The token only through panel-url, in the fragment that no server sees.
    const test::ProgramResult panel = Run({"panel-url"});
    EXPECT_EQ(panel.m_ExitCode, 0) << Describe(panel);
    EXPECT_EQ(panel.m_Output, "http://" + m_Endpoint.m_Address + "/#token=" + m_Endpoint.m_Token + "\n");
    // No output apart from panel-url's may contain the token.
    EXPECT_EQ((status.m_Output + json + saved.m_Output + all.m_Output).find(m_Endpoint.m_Token), std::string::npos);
}

TEST_F(Dslctl, StartsBroadcastsFollowsTheLogRestartsAndStopsTheServer)
{
    ASSERT_TRUE(Start()) << test::ReadFile(m_Base / "launcher.out");
    // No server has run yet, so a stop fails with exit 1.
    const test::ProgramResult early = Run({"stop"});
    EXPECT_EQ(early.m_ExitCode, 1) << Describe(early);
    EXPECT_EQ(early.m_ErrorOutput, "The server is not running\n");

    const test::ProgramResult start = Run({"start"});
    ASSERT_EQ(start.m_ExitCode, 0) << Describe(start);
    // The stand-in SteamCMD installs the server first.
    ASSERT_TRUE(WaitForState("running", 120s)) << Status().dump() << "\n" << test::ReadFile(m_Base / "launcher.out");
    // Kept to check that a restart brings a server with another pid.
    const int64_t firstServer = Status().value("pid", int64_t{0});
    EXPECT_GT(firstServer, 0);

    const test::ProgramResult broadcast = Run({"broadcast", "Hello", "from dslctl"});
    EXPECT_EQ(broadcast.m_ExitCode, 0) << Describe(broadcast);
    // The words "Hello" and "from dslctl" reach the server joined by one space; the server log is
    // polled for up to 30 s.
    EXPECT_TRUE(test::WaitFor([&] { return ServerLog().find("Broadcast: Hello from dslctl\n") != std::string::npos; }, 30s)) << ServerLog();

    // The last lines as they stood when asked: five whole lines of the log, its latest.
    const std::string logBefore = ServerLog();
    // logBefore and logAfter bracket the request, since the server may add lines while it runs.
    const test::ProgramResult tail = Run({"log", "-n", "5"});
    ASSERT_EQ(tail.m_ExitCode, 0) << Describe(tail);
    const std::string logAfter = ServerLog();
    EXPECT_EQ(LinesOf(tail.m_Output).size(), 5u) << tail.m_Output;
    ASSERT_TRUE(tail.m_Output.ends_with("\n")) << tail.m_Output;
    const size_t found = logAfter.find(tail.m_Output);
    ASSERT_NE(found, std::string::npos) << tail.m_Output;
    // Found at a line start, so the first line shown is whole.
    EXPECT_TRUE(found == 0 || logAfter[found - 1] == '\n');
    // The tail reaches at least the end the log had before the request; it may also include lines
    // written since.
    EXPECT_GE(found + tail.m_Output.size(), logBefore.size()) << "not the log's end";

    // Following shows the last line, then what the server writes from then on, until
    // Ctrl+C (or a service manager's SIGTERM) ends it in order.
    const std::string followed = m_Base / "follow.out";
    for (const int signal : {SIGINT, SIGTERM})
    {
        SCOPED_TRACE(signal);
        // Emptied first, so the waits below see only this follower's output.
        test::WriteFile(followed, "");
        test::ChildProcess follower;
        ASSERT_TRUE(follower.Start({test::BinDir() + "/dslctl", "-basefolder", m_Base.Path(), "log", "-f", "-n", "1"}, Environment(), followed));
        // Its last line shown, it follows from the end it saw.
        ASSERT_TRUE(test::WaitFor([&] { return test::ReadFile(followed).ends_with("\n"); }, 30s)) << test::ReadFile(followed);
        // The signal number in the message keeps each pass from matching the line of the pass
        // before.
        const std::string message = "Seen by the follower " + std::to_string(signal);
        EXPECT_EQ(Run({"broadcast", message}).m_ExitCode, 0);
        EXPECT_TRUE(test::WaitFor([&] { return test::ReadFile(followed).find("Broadcast: " + message + "\n") != std::string::npos; }, 30s))
            << test::ReadFile(followed);
        ASSERT_TRUE(follower.Stop(signal, 30s));
        // Exit 0 after the signal: the follower treats either signal as a normal end.
        EXPECT_EQ(follower.ExitCode(), 0);
    }

    // A restart waits for the new server.
    const test::ProgramResult restart = Run({"restart"});
    ASSERT_EQ(restart.m_ExitCode, 0) << Describe(restart);
    // restart returns only once the new server runs, and its output starts with the state line as
    // StateLine formats it.
    EXPECT_TRUE(restart.m_Output.starts_with("running: ")) << restart.m_Output;
    const nlohmann::json restarted = Status();
    EXPECT_EQ(restarted.value("state", ""), "running");
    EXPECT_NE(restarted.value("pid", int64_t{0}), firstServer);
    EXPECT_NE(restarted.value("pid", int64_t{0}), 0);

    // A stop waits until the server is gone; a second one makes no sense.
    const test::ProgramResult stop = Run({"stop"});
    ASSERT_EQ(stop.m_ExitCode, 0) << Describe(stop);
    EXPECT_TRUE(stop.m_Output.starts_with("stopped: ")) << stop.m_Output;
    EXPECT_EQ(stop.m_ErrorOutput, "") << "no progress line off a terminal";
    EXPECT_EQ(Status().value("state", ""), "stopped");
    EXPECT_NE(ServerLog().find("shutting down"), std::string::npos);
    // A second stop has no server to act on, so it exits 1 with the same message as before the
    // start.
    const test::ProgramResult again = Run({"stop"});
    EXPECT_EQ(again.m_ExitCode, 1) << Describe(again);
    EXPECT_EQ(again.m_ErrorOutput, "The server is not running\n");
}

TEST_F(Dslctl, ReadsTheEndOfALongLogAcrossRepliesAndFollowsItByByteOffset)
{
    // Over 1 MiB, the most one reply carries: the end is read backwards across replies. A
    // byte that is not UTF-8 arrives replaced (three bytes for one) and must not move the
    // offset that following continues from.
    constexpr int heartbeats = 60000;
    const auto heartbeat = [](int number) {
        // 64 bytes hold the 50-byte line and its terminator.
        char text[64];
        std::snprintf(text, sizeof(text), "[2026.12.13-10.00.00:000] Heartbeat number %06d\n", number);
        return std::string(text);
    };
    const std::string stray = "Name with a stray \xFF byte\n";
    const std::string strayShown = "Name with a stray \xEF\xBF\xBD byte\n";
    std::string log;
    for (int number = 1; number <= heartbeats; ++number)
        log += heartbeat(number);
    log += stray;
    ASSERT_GT(log.size(), 2u << 20);
    // Written before Start, so the log is in place when the launcher comes up.
    ASSERT_TRUE(test::WriteFile(m_Paths.m_ServerLogFile, log));
    ASSERT_TRUE(Start()) << test::ReadFile(m_Base / "launcher.out");

    // 1 line gives only the stray line; 5 give heartbeats 59997 to 60000 plus it; 40000 lines span
    // several replies; 70000 exceed the 60001 lines there are, so the whole log comes back.
    for (const int lines : {1, 5, 40000, 70000})
    {
        SCOPED_TRACE(lines);
        std::string expected;
        for (int number = std::max(1, heartbeats - lines + 2); number <= heartbeats; ++number)
            expected += heartbeat(number);
        expected += strayShown;
        const test::ProgramResult tail = Run({"log", "-n", std::to_string(lines)});
        ASSERT_EQ(tail.m_ExitCode, 0) << tail.m_ErrorOutput;
        // At most the 60001 lines the log has.
        EXPECT_EQ(LinesOf(tail.m_Output).size(), std::min(lines, heartbeats + 1));
        // EXPECT_TRUE rather than EXPECT_EQ keeps a mismatch from printing megabytes of text.
        EXPECT_TRUE(tail.m_Output == expected) << "not the exact end of the log";
    }

    const std::string followed = m_Base / "follow.out";
    test::ChildProcess follower;
    ASSERT_TRUE(follower.Start({test::BinDir() + "/dslctl", "-basefolder", m_Base.Path(), "log", "-f", "-n", "1"}, Environment(), followed));
    // With -n 1 only the stray line is shown, as replaced.
    ASSERT_TRUE(test::WaitFor([&] { return test::ReadFile(followed) == strayShown; }, 30s)) << test::ReadFile(followed);
    // Appended, as a server writes its log: a log rewritten from empty would be a new run's.
    const std::string appended = "[2026.12.13-10.00.01:000] Written while followed\n";
    {
        // Binary append mode adds bytes at the end without rewriting. The scope closes the stream
        // before the wait.
        std::ofstream out(m_Paths.m_ServerLogFile, std::ios::binary | std::ios::app);
        out << appended << std::flush;
        ASSERT_TRUE(out);
    }
    EXPECT_TRUE(test::WaitFor([&] { return test::ReadFile(followed).ends_with(appended); }, 30s)) << test::ReadFile(followed);
    ASSERT_TRUE(follower.Stop(SIGINT, 30s));
    EXPECT_EQ(follower.ExitCode(), 0);
    // The shown stray line is two bytes longer than the one in the file. An offset counted from
    // the shown bytes would begin the appended line two bytes late, and this equality would fail.
    EXPECT_EQ(test::ReadFile(followed), strayShown + appended) << "each byte once, none skipped";
}

TEST_F(Dslctl, SpeaksHttpsToTheKeyItsControlFilePinsAndToNoOther)
{
    // Checked before MakeCertificate, which would return the same text as a failure.
    if (test::FindProgram("openssl").empty())
        GTEST_SKIP() << "openssl is not installed: no certificate for HTTPS";
    ASSERT_EQ(MakeCertificate(), "");
    // TlsOptions asks for port 0, so the address is known only from the control file.
    ASSERT_TRUE(Start(TlsOptions()))
        << test::ReadFile(m_Base / "launcher.out");

    const test::ProgramResult status = Run({"status", "--json"});
    ASSERT_EQ(status.m_ExitCode, 0) << Describe(status);
    EXPECT_EQ(nlohmann::json::parse(status.m_Output, nullptr, false).value("state", ""), "not-installed");
    const test::ProgramResult panel = Run({"panel-url"});
    EXPECT_EQ(panel.m_Output, "https://" + m_Endpoint.m_Address + "/#token=" + m_Endpoint.m_Token + "\n");

    // Another key than the pinned one: whoever answers is not this launcher.
    dsl::ControlEndpoint forged = m_Endpoint;
    // 43 'A's and '=' give the 44-character shape of a base64 SHA-256 digest, but not the
    // launcher's key.
    forged.m_PublicKeyPin = "sha256//" + std::string(43, 'A') + "=";
    ASSERT_TRUE(dsl::WriteControlFile(ControlFile(), forged));
    const test::ProgramResult refused = Run({"status"});
    // A pin mismatch exits 1, where the refused token in the earlier test exited 3.
    EXPECT_EQ(refused.m_ExitCode, 1) << Describe(refused);
    EXPECT_EQ(refused.m_Output, "");
    EXPECT_NE(refused.m_ErrorOutput.find("cannot be reached"), std::string::npos) << refused.m_ErrorOutput;
}
