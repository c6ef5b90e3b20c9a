#include "StandInServer/GameServer.h"

#include "Common/FileUtils.h"
#include "Common/ProcessUtils.h"
#include "Common/TextUtils.h"

#include <algorithm>
#include <cstdio>

namespace standin
{
namespace
{
constexpr auto SERVER_HeartbeatInterval = std::chrono::seconds(2);
constexpr auto SERVER_SaveInterval = std::chrono::seconds(10);
// This caps the poll wait, so the loop also wakes at least once a second.
constexpr int SERVER_LongestWaitMs = 1000;

constexpr const char* SERVER_ExpectedFolder = "/TarvosSandbox/Binaries/Win64/";
constexpr const char* SERVER_CrashCountFile = "StandInServer.crashes";

int MillisecondsUntil(std::chrono::steady_clock::time_point when, std::chrono::steady_clock::time_point now)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count();
    // Past deadlines give 0, so the poll returns at once. For example, 2500 ms left gives 1000 and
    // -30 gives 0.
    return static_cast<int>(std::clamp<long long>(left, 0, SERVER_LongestWaitMs));
}
}  // namespace

int GameServer::Run(const std::string& executablePath, const std::vector<std::string>& arguments)
{
    if (!Prepare(executablePath, arguments))
        return 1;
    Loop();
    Shutdown();
    return 0;
}

bool GameServer::Prepare(const std::string& executablePath, const std::vector<std::string>& arguments)
{
    const std::string binariesFolder = FolderOf(executablePath);
    const size_t tail = std::string(SERVER_ExpectedFolder).size();
    // The folder must end with the expected tail, slash included, and a shorter folder fails
    // before compare is reached.
    if (binariesFolder.size() < tail || binariesFolder.compare(binariesFolder.size() - tail, tail, SERVER_ExpectedFolder) != 0)
    {
        std::fprintf(stderr, "The server must run from <server folder>%s, not from '%s'\n", SERVER_ExpectedFolder, binariesFolder.c_str());
        return false;
    }
    // For example, "/srv/g/TarvosSandbox/Binaries/Win64/" gives game folder
    // "/srv/g/TarvosSandbox/" and saved folder "/srv/g/TarvosSandbox/Saved/".
    m_GameFolder = binariesFolder.substr(0, binariesFolder.size() - tail) + "/TarvosSandbox/";
    m_SavedFolder = m_GameFolder + "Saved/";

    std::string error;
    // The log is opened before anything else is loaded, so every later problem reaches it.
    if (!CreateFolders(m_SavedFolder + "Logs", error) || !m_Log.Open(m_SavedFolder + "Logs/TarvosSandbox.log", LogOpenMode::e_StartAnew, error))
    {
        std::fprintf(stderr, "Cannot start the server: %s\n", error.c_str());
        return false;
    }
    m_Started = std::chrono::steady_clock::now();
    // The process id tells this run's log from the previous run's, which a reader may
    // still see until this line replaces it.
    m_Log.Printf("TarvosSandbox stand-in server starting, revision %s, snapshot %s, %s", STANDIN_SERVER_REVISION,
                 STANDIN_SERVER_SNAPSHOT, OwnProcessIdText().c_str());
    // Dropping "TarvosSandbox/" from the game folder logs "/srv/g/" for the example above.
    m_Log.Printf("Server folder %s", m_GameFolder.substr(0, m_GameFolder.size() - std::string("TarvosSandbox/").size()).c_str());

    m_Switches = LoadServerSwitches(m_SavedFolder + "StandInServer.cfg", arguments, m_Log);
    // This needs the switches already loaded and must come before Loop, which reads the crash
    // delay once.
    LimitCrashRuns();
    // Without a multihome switch, every port binds to loopback only.
    m_BindAddress = m_Switches.m_MultihomeAddress.empty() ? "127.0.0.1" : m_Switches.m_MultihomeAddress;
    m_Log.Printf("Bind address %s", m_BindAddress.c_str());

    m_Settings = LoadServerSettings(m_SavedFolder + "Config/WindowsServer/", m_Log);
    LogMods();

    if (!m_StopSignals.Open(error))
    {
        m_Log.Line(error);
        return false;
    }
    // A port or RCON failure is only logged, while a stop-signal handle that cannot open ends the
    // start above.
    OpenPorts();

    m_Database.Load(m_SavedFolder + "game.db", m_Log);
    m_Database.Save(0, m_Log);
    m_Log.Printf("Server started (run %llu)", static_cast<unsigned long long>(m_Database.RunCount()));
    return true;
}

void GameServer::LogMods()
{
    const std::string path = m_GameFolder + "Mods/modlist.txt";
    std::string text;
    std::string error;
    if (!ReadWholeFile(path, text, error))
    {
        m_Log.Printf("No mod list: %s", error.c_str());
        return;
    }
    int count = 0;
    for (std::string_view line : SplitLines(text))
    {
        line = Trim(line);
        if (line.empty())
            continue;
        ++count;
        const bool present = FileIsReadable(std::string(line));
        // Blank lines are skipped and not counted. A listed mod that cannot be read is logged with
        // "(missing)" but still counted.
        m_Log.Printf("Mod: %s%s", EscapeForLog(line).c_str(), present ? "" : " (missing)");
    }
    m_Log.Printf("Mods loaded: %d", count);
}

void GameServer::OpenPorts()
{
    struct Port
    {
        const char* m_Name;
        int m_Number;
    };
    const Port ports[] = {
        {"game", m_Settings.m_Port},
        {"raw UDP", m_Settings.m_Port + 1},
        {"query", m_Settings.m_QueryPort},
    };
    for (const Port& port : ports)
    {
        std::string error = "out of range";
        // The raw UDP port is the game port plus one, so a game port of 65535 puts it at 65536,
        // which is never opened and is logged as out of range.
        UniqueSocket socket = port.m_Number > 65535 ? UniqueSocket() : OpenUdpSocket(m_BindAddress, port.m_Number, error);
        if (!socket.IsValid())
        {
            m_Log.Printf("Cannot bind the %s port UDP %s:%d: %s", port.m_Name, m_BindAddress.c_str(), port.m_Number, error.c_str());
            // A port that fails is logged and left out, and the server runs on with the rest.
            continue;
        }
        m_Log.Printf("Listening on the %s port UDP %s:%d", port.m_Name, m_BindAddress.c_str(), port.m_Number);
        m_UdpSockets.push_back(std::move(socket));
    }

    if (!m_Settings.m_RconEnabled)
    {
        m_Log.Line("RCON disabled");
        return;
    }
    RconOptions options;
    options.m_Password = m_Settings.m_RconPassword;
    options.m_RefuseLogins = m_Switches.m_RefuseRcon;
    options.m_StandardAuth = m_Switches.m_StandardRconAuth;
    m_Rcon.Open(m_BindAddress, m_Settings.m_RconPort, options);
}

// The crashes done so far are kept in a file of the installation, so "only the first
// run crashes" holds whenever the server reads its switches, with no race against a
// test that edits them.
int64_t GameServer::CrashesDone() const
{
    std::string text;
    std::string error;
    int64_t done = 0;
    // A missing count file counts as no crashes done.
    if (ReadWholeFile(m_SavedFolder + SERVER_CrashCountFile, text, error))
        ParseInt(Trim(text), 0, 1000000, done);
    return done;
}

void GameServer::LimitCrashRuns()
{
    if (m_Switches.m_CrashAfterSeconds <= 0 || m_Switches.m_CrashRuns <= 0)
        return;
    const int64_t done = CrashesDone();
    // With CrashRuns 2, runs that find 0 or 1 crashes done will crash, and the run that finds 2
    // runs normally.
    if (done < m_Switches.m_CrashRuns)
    {
        m_Log.Printf("This run crashes: %lld of %d crash runs done (CrashRuns)", static_cast<long long>(done), m_Switches.m_CrashRuns);
        return;
    }
    m_Log.Printf("This run does not crash: %lld of %d crash runs done (CrashRuns)", static_cast<long long>(done), m_Switches.m_CrashRuns);
    // Zero makes Loop's crashes flag false, so no crash deadline bounds the wait.
    m_Switches.m_CrashAfterSeconds = 0;
}

void GameServer::CrashOnPurpose()
{
    if (m_Switches.m_CrashRuns > 0)
    {
        // The count is raised before dying so the next run reads it. When it cannot be written,
        // the run still crashes.
        const std::string text = std::to_string(CrashesDone() + 1) + "\n";
        std::string error;
        if (!ReplaceFile(m_SavedFolder + SERVER_CrashCountFile, text.data(), text.size(), 0644, error))
            m_Log.Printf("Cannot count this crash: %s", error.c_str());
    }
    m_Log.Printf("Crashing on purpose after %d seconds (CrashAfterSeconds)", m_Switches.m_CrashAfterSeconds);
    // Sudden death, as a real crash: nothing saved, no orderly line, no core file.
    DieAtOnce();
}

void GameServer::Loop()
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point nextHeartbeat = m_Started + SERVER_HeartbeatInterval;
    Clock::time_point nextSave = m_Started + SERVER_SaveInterval;
    const bool crashes = m_Switches.m_CrashAfterSeconds > 0;
    const Clock::time_point crashAt = m_Started + std::chrono::seconds(m_Switches.m_CrashAfterSeconds);

    std::vector<PollSlot> slots;
    while (!m_StopRequested)
    {
        // Slots are rebuilt each pass because RCON clients come and go. Slot 0 is the stop handle,
        // then comes one slot per UDP socket in m_UdpSockets order, then RCON's slots from
        // rconFirst.
        slots.clear();
        slots.push_back({m_StopSignals.WaitHandle()});
        for (const UniqueSocket& udp : m_UdpSockets)
            slots.push_back({udp.Get()});
        const size_t rconFirst = slots.size();
        m_Rcon.AppendPollSlots(slots);

        Clock::time_point now = Clock::now();
        // The wait lasts until the nearest of the heartbeat, the save and, when set, the crash,
        // capped at one second.
        int waitMs = std::min(MillisecondsUntil(nextHeartbeat, now), MillisecondsUntil(nextSave, now));
        if (crashes)
            waitMs = std::min(waitMs, MillisecondsUntil(crashAt, now));
        if (!WaitForSockets(slots, waitMs))
        {
            m_Log.Printf("poll failed: %s; shutting down", LastSocketErrorText().c_str());
            // Returning still lets Run call Shutdown, so the world is saved.
            return;
        }
        if (slots[0].m_Readable)
            HandleStopRequests();
        for (size_t i = 0; i < m_UdpSockets.size(); ++i)
            if (slots[1 + i].m_Readable)
                ReadUdp(slots[1 + i].m_Socket);
        m_Rcon.HandleEvents(slots.data() + rconFirst, slots.size() - rconFirst);

        // The time is read again after the wait, which may have lasted up to a second.
        now = Clock::now();
        m_Rcon.CloseIdleClients(now);
        // This is checked before the heartbeat and the save, so a crash due now happens without
        // them.
        if (crashes && now >= crashAt)
            CrashOnPurpose();
        if (now >= nextHeartbeat)
        {
            m_Log.Printf("Heartbeat: up %llu s, %zu RCON clients", static_cast<unsigned long long>(SecondsRunning()), m_Rcon.ClientCount());
            // The next heartbeat counts from now, not from the missed time, so a late pass does
            // not make heartbeats run back to back.
            nextHeartbeat = now + SERVER_HeartbeatInterval;
        }
        if (now >= nextSave)
        {
            m_Database.Save(SecondsRunning(), m_Log);
            nextSave = now + SERVER_SaveInterval;
        }
    }
}

void GameServer::HandleStopRequests()
{
    // Every pending request is taken in one go and each is logged. Any request not ignored sets
    // the flag the loop checks before its next pass.
    for (const StopRequest& request : m_StopSignals.Take())
    {
        // Only requests marked ignorable can be skipped; all the others always stop the server.
        if (request.m_Ignorable && m_Switches.m_IgnoreStopRequest)
        {
            m_Log.Printf("Stop request (%s) ignored (IgnoreStopRequest)", request.m_Description.c_str());
            continue;
        }
        m_Log.Printf("Stop request (%s): shutting down", request.m_Description.c_str());
        m_StopRequested = true;
    }
}

void GameServer::ReadUdp(SocketId socket)
{
    // Each datagram, up to 2048 bytes, is read and dropped; the first read that is not e_Done ends
    // the pass.
    char buffer[2048];
    size_t got = 0;
    // Bounded, so a flood on one port cannot keep the loop from everything else.
    for (int i = 0; i < 64; ++i)
        if (ReceiveSome(socket, buffer, sizeof(buffer), got) != TransferResult::e_Done)
            return;
}

void GameServer::Shutdown()
{
    // RCON and UDP are closed first, then the world is saved with the final running time.
    m_Rcon.Close();
    m_UdpSockets.clear();
    if (m_Database.Save(SecondsRunning(), m_Log))
        m_Log.Line("World saved to game.db");
    // This is logged even when the save fails.
    m_Log.Printf("Server shut down cleanly after %llu s", static_cast<unsigned long long>(SecondsRunning()));
}

uint64_t GameServer::SecondsRunning() const
{
    // The steady clock gives whole seconds, truncated, unaffected by changes to the wall clock.
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - m_Started).count());
}
}  // namespace standin
