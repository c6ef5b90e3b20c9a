// The change check: which controls hold invalid values, which differ from the
// saved settings, and the icons beside them.

#include "DedicatedServerLauncher.h"
#include "ModList.h"
#include "ResourceIds.h"
#include "SettingsRules.h"

namespace dsl
{
// Returns true only when at least one field differs from the saved settings and no field is
// invalid. For example, an edited but invalid server name makes differences 1 and invalid true,
// which gives false. Along the way it refreshes the check icons, the raw UDP port and the port
// test icons.
bool DedicatedServerLauncher::CheckForChanges()
{
    const ServerSettings& saved = GetSettings();
    bool invalid = false;
    int differences = 0;
    // Counts the fields whose shown value differs from the saved one.
    auto differs = [&](bool different) { differences += different ? 1 : 0; };

    // Each rule gives the icon and whether the value blocks a save.
    const auto check = [&](const FieldCheck& result, int iconControl) {
        // Invalidity accumulates with |=, so a single bad field blocks the save whatever the
        // others hold.
        invalid |= result.IsInvalid();
        // Zero means the field has no check icon of its own. The port fields show their test
        // results through UpdatePortIcons instead.
        if (iconControl != 0)
            SetStaticIcon(iconControl, CheckIconId(result.m_Icon));
        // Returns this field's own result so the port checks can gate their side effects below.
        return result.IsInvalid();
    };
    const std::string serverName = GetText(IDC_ServerName);
    check(CheckServerName(serverName), IDC_ServerNameCheck);
    const std::string serverPassword = GetText(IDC_ServerPassword);
    check(CheckServerPassword(serverPassword), IDC_ServerPasswordCheck);
    const std::string adminPassword = GetText(IDC_AdminPassword);
    check(CheckAdminPassword(adminPassword), IDC_AdminPasswordCheck);
    // The text is read twice: parsed to a number for the comparison with the saved value, and raw
    // for the rule.
    const int maxPlayers = WindowNumber(GetText(IDC_MaxPlayers));
    check(CheckMaxPlayers(GetText(IDC_MaxPlayers)), IDC_MaxPlayersCheck);
    const int tickRate = WindowNumber(GetText(IDC_TickRate));
    check(CheckTickRate(GetText(IDC_TickRate)), IDC_TickRateCheck);
    const std::string modList = GetText(IDC_ModList);
    check(CheckModList(modList), IDC_ModListCheck);
    const int gamePort = WindowNumber(GetText(IDC_GamePort));
    const bool gamePortInvalid = check(CheckGamePort(GetText(IDC_GamePort)), 0);
    const int queryPort = WindowNumber(GetText(IDC_QueryPort));
    // The query port rule also receives the game port text, so it can judge one against the other.
    const bool queryPortInvalid = check(CheckQueryPort(GetText(IDC_QueryPort), GetText(IDC_GamePort)), 0);
    const bool multihome = IsChecked(IDC_Multihome);
    const std::string multihomeAddress = GetText(IDC_MultihomeAddress);
    check(CheckMultihome(multihome, multihomeAddress), IDC_MultihomeCheck);
    const int rconPort = WindowNumber(GetText(IDC_RconPort));
    const bool rconPortInvalid = check(CheckRconPort(GetText(IDC_RconPort)), 0);
    const int backupDays = WindowNumber(GetText(IDC_BackupDays));
    // Backup days shows no icon but still counts towards invalid.
    check(CheckBackupDays(GetText(IDC_BackupDays)), 0);

    // Side effects, in the order the checks meet them.
    SetText(IDC_RawUdpPort, std::to_string(gamePort + 1));
    // Only a valid port that differs from the saved one clears its earlier test results.
    if (!gamePortInvalid && gamePort != saved.m_GamePort)
        OnGamePortEdited();
    if (!queryPortInvalid && queryPort != saved.m_QueryPort)
        OnQueryPortEdited();
    if (!rconPortInvalid && rconPort != saved.m_RconPort)
        OnRconPortEdited();
    // Sets m_ManuallyStopped whenever this box differs from the saved value.
    if (IsChecked(IDC_StartIfNotRunning) != saved.m_StartIfNotRunning)
        m_Flags.m_ManuallyStopped = true;
    // Runs after the port results were cleared, so the icons it draws already show them as
    // untested.
    OnChangeCheckDone();

    // The default branch is stored as an empty string, and any other choice as
    // SETTINGS_TestBranch.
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
    differs(WindowNumber(GetText(IDC_RconMaxKarma)) != saved.m_RconMaxKarma);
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

    // Gives false when nothing changed, even if every field is valid.
    return differences > 0 && !invalid;
}
}  // namespace dsl

namespace dsl
{
// The raw UDP port is the game port plus 1, so both test results are cleared together.
void DedicatedServerLauncher::OnGamePortEdited()
{
    // Zero selects IDI_Untested in UpdatePortIcons.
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

// Recomputes the restart schedule, then redraws the port icons from m_PortResults.
void DedicatedServerLauncher::OnChangeCheckDone()
{
    ComputeRestartSchedule();
    UpdatePortIcons();
}

void DedicatedServerLauncher::UpdatePortIcons()
{
    // Indexed by result: 0 is untested, 1 passed, 2 failed.
    static const int icons[] = {IDI_Untested, IDI_Passed, IDI_Failed};
    static const int controls[e_PortCount] = {IDC_GamePortResult, IDC_RawUdpPortResult, IDC_QueryPortResult,
                                              IDC_RconPortResult};
    for (int port = 0; port < e_PortCount; ++port)
    {
        const int result = m_PortResults[port];
        // Any result outside 0 to 2 shows as untested. For example, 2 shows IDI_Failed and -1
        // shows IDI_Untested.
        SetStaticIcon(controls[port], icons[result >= 0 && result <= 2 ? result : 0]);
    }
}
}  // namespace dsl
