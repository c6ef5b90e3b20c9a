// The change check: which controls hold invalid values, which differ from the
// saved settings, and the icons beside them.
#include <cstdlib>

#include "DedicatedServerLauncher.h"
#include "ModList.h"
#include "ResourceIds.h"

namespace dsl
{
namespace
{
// The C library's atoi, as the window reads its number boxes.
int Number(const std::string& text)
{
    return std::atoi(text.c_str());
}

int LengthIcon(size_t length, bool invalid)
{
    if (invalid)
        return IDI_Failed;
    return length < 10 ? IDI_Warning : IDI_Passed;
}
}  // namespace

bool DedicatedServerLauncher::CheckForChanges()
{
    const ServerSettings& saved = GetSettings();
    bool invalid = false;
    int differences = 0;
    auto differs = [&](bool different) { differences += different ? 1 : 0; };

    const std::string serverName = GetText(IDC_ServerName);
    const bool nameInvalid = serverName.empty();
    invalid |= nameInvalid;
    SetStaticIcon(IDC_ServerNameCheck, LengthIcon(serverName.size(), nameInvalid));

    const std::string serverPassword = GetText(IDC_ServerPassword);
    SetStaticIcon(IDC_ServerPasswordCheck, LengthIcon(serverPassword.size(), false));

    const std::string adminPassword = GetText(IDC_AdminPassword);
    const bool adminInvalid = adminPassword.size() <= 4;
    invalid |= adminInvalid;
    SetStaticIcon(IDC_AdminPasswordCheck, LengthIcon(adminPassword.size(), adminInvalid));

    const int maxPlayers = Number(GetText(IDC_MaxPlayers));
    const bool playersInvalid = maxPlayers < 1 || maxPlayers > 70;
    invalid |= playersInvalid;
    SetStaticIcon(IDC_MaxPlayersCheck, playersInvalid ? IDI_Failed : maxPlayers > 30 ? IDI_Warning : IDI_Passed);

    const int tickRate = Number(GetText(IDC_TickRate));
    const bool tickInvalid = tickRate == 0 || tickRate > 1000;
    invalid |= tickInvalid;
    SetStaticIcon(IDC_TickRateCheck,
                  tickInvalid ? IDI_Failed : (tickRate >= 20 && tickRate <= 50) ? IDI_Passed : IDI_Warning);

    const std::string modList = GetText(IDC_ModList);
    const bool modsInvalid = !IsValidModList(modList);
    invalid |= modsInvalid;
    SetStaticIcon(IDC_ModListCheck, modsInvalid ? IDI_Failed : IDI_Passed);

    const int gamePort = Number(GetText(IDC_GamePort));
    const bool gamePortInvalid = gamePort < 1 || gamePort > 65534;
    invalid |= gamePortInvalid;

    const int queryPort = Number(GetText(IDC_QueryPort));
    const bool queryPortInvalid = queryPort < 1 || queryPort > 65535 || queryPort == gamePort || queryPort == gamePort + 1;
    invalid |= queryPortInvalid;

    const bool multihome = IsChecked(IDC_Multihome);
    const std::string multihomeAddress = GetText(IDC_MultihomeAddress);
    const bool addressInvalid = multihome && !IsDottedIpv4(multihomeAddress);
    invalid |= addressInvalid;
    SetStaticIcon(IDC_MultihomeCheck, !multihome ? IDI_Untested : addressInvalid ? IDI_Failed : IDI_Passed);

    const int rconPort = Number(GetText(IDC_RconPort));
    const bool rconPortInvalid = rconPort < 1 || rconPort > 65535;
    invalid |= rconPortInvalid;

    const int backupDays = Number(GetText(IDC_BackupDays));
    invalid |= backupDays < 1;

    // Side effects, in the order the checks meet them.
    SetText(IDC_RawUdpPort, std::to_string(gamePort + 1));
    if (!gamePortInvalid && gamePort != saved.m_GamePort)
        OnGamePortEdited();
    if (!queryPortInvalid && queryPort != saved.m_QueryPort)
        OnQueryPortEdited();
    if (!rconPortInvalid && rconPort != saved.m_RconPort)
        OnRconPortEdited();
    if (IsChecked(IDC_StartIfNotRunning) != saved.m_StartIfNotRunning)
        m_Flags.m_ManuallyStopped = true;
    OnChangeCheckDone();

    const std::string branch = IsChecked(IDC_BranchDefault) ? std::string() : std::string(SETTINGS_TestBranch);
    differs(serverName != saved.m_ServerName);
    differs(serverPassword != saved.m_ServerPassword);
    differs(adminPassword != saved.m_AdminPassword);
    differs(maxPlayers != saved.m_MaxPlayers);
    differs(tickRate != saved.m_MaxTickRate);
    differs(GetSelection(IDC_Region) != saved.m_Region);
    differs(branch != saved.m_Branch);
    differs(IsChecked(IDC_Validate) != saved.m_Validate);
    differs(modList != saved.m_ModList);
    differs(gamePort != saved.m_GamePort);
    differs(queryPort != saved.m_QueryPort);
    differs(multihome != saved.m_MultihomeEnabled);
    differs(multihomeAddress != saved.m_MultihomeIp);
    differs(IsChecked(IDC_RconEnabled) != saved.m_RconEnabled);
    differs(GetText(IDC_RconPassword) != saved.m_RconPassword);
    differs(Number(GetText(IDC_RconMaxKarma)) != saved.m_RconMaxKarma);
    differs(rconPort != saved.m_RconPort);
    differs(IsChecked(IDC_BackupEnabled) != saved.m_BackupEnabled);
    differs(GetText(IDC_BackupFolder) != saved.m_BackupPath);
    differs(IsChecked(IDC_LimitBackups) != saved.m_LimitBackups);
    differs(backupDays != saved.m_BackupDays);
    differs(IsChecked(IDC_ScriptEnabled) != saved.m_ScriptEnabled);
    differs(GetText(IDC_ScriptPath) != saved.m_ScriptPath);
    differs(IsChecked(IDC_NoAutoUpdate) != saved.m_NoAutoUpdate);
    differs(IsChecked(IDC_BattlEye) != saved.m_BattlEye);
    differs(IsChecked(IDC_Vac) != saved.m_Vac);
    differs(IsChecked(IDC_RestartDaily) != saved.m_RestartDaily);
    differs(IsChecked(IDC_StartIfNotRunning) != saved.m_StartIfNotRunning);
    differs(GetDateTime(IDC_RestartTime) != saved.m_RestartTime);
    differs(GetDateTime(IDC_MinimumUptime) != saved.m_MinimumUptime);
    differs(GetDateTime(IDC_WarningDelay1) != saved.m_WarningDelays[0]);
    differs(GetDateTime(IDC_WarningDelay2) != saved.m_WarningDelays[1]);
    differs(GetDateTime(IDC_WarningDelay3) != saved.m_WarningDelays[2]);
    differs(GetText(IDC_WarningMessage1) != saved.m_WarningMessages[0]);
    differs(GetText(IDC_WarningMessage2) != saved.m_WarningMessages[1]);
    differs(GetText(IDC_WarningMessage3) != saved.m_WarningMessages[2]);

    return differences > 0 && !invalid;
}
}  // namespace dsl

namespace dsl
{
void DedicatedServerLauncher::OnGamePortEdited()
{
    m_PortResults[e_PortGame] = 0;
    m_PortResults[e_PortRawUdp] = 0;
}

void DedicatedServerLauncher::OnQueryPortEdited()
{
    m_PortResults[e_PortQuery] = 0;
}

void DedicatedServerLauncher::OnRconPortEdited()
{
    m_PortResults[e_PortRcon] = 0;
}

void DedicatedServerLauncher::OnChangeCheckDone()
{
    ComputeRestartSchedule();
    UpdatePortIcons();
}

void DedicatedServerLauncher::UpdatePortIcons()
{
    static const int icons[] = {IDI_Untested, IDI_Passed, IDI_Failed};
    static const int controls[e_PortCount] = {IDC_GamePortResult, IDC_RawUdpPortResult, IDC_QueryPortResult,
                                              IDC_RconPortResult};
    for (int port = 0; port < e_PortCount; ++port)
    {
        const int result = m_PortResults[port];
        SetStaticIcon(controls[port], icons[result >= 0 && result <= 2 ? result : 0]);
    }
}
}  // namespace dsl
