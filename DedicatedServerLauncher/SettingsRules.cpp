/*
 * Holds the validity rule for each settings field. Each Check function turns a field's text into a
 * FieldCheck, an icon plus a reason, and returns at its first match, so a failure always wins over
 * a warning. A bare {} means passed, because FieldCheck starts as e_Passed with no reason. Number
 * boxes are read through WindowNumber, so each field is judged on the same value the window reads.
 * The last two functions map an icon to its resource id and to its name.
 */
#include "SettingsRules.h"

#include <cstdlib>

#include "ModList.h"
#include "ResourceIds.h"
#include "Runner/ServerRunner.h"
#include "ServerSettings.h"
#include "Supervision/AlertSender.h"

namespace dsl
{
namespace
{
FieldCheck Failed(std::string reason)
{
    return {CheckIcon::e_Failed, std::move(reason)};
}

FieldCheck Warning(std::string reason)
{
    return {CheckIcon::e_Warning, std::move(reason)};
}

bool AllDigits(const std::string& text)
{
    // At most nine digits, so the value never passes 999999999 and fits a 32-bit int. An empty
    // text fails, and so does any sign or blank, as in "-1" or " 5".
    return !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
}
}  // namespace

int WindowNumber(const std::string& text)
{
    // atoi stops at the first non-digit and gives 0 when no number leads. So "25abc" reads as 25
    // and an empty box reads as 0, which the range checks below reject.
    return std::atoi(text.c_str());
}

FieldCheck CheckServerName(const std::string& name)
{
    if (name.empty())
        return Failed("The server needs a name");
    if (name.size() < 10)
        return Warning("A name of fewer than 10 characters is hard to find in the server list");
    return {};
}

FieldCheck CheckServerPassword(const std::string& password)
{
    if (password.empty())
        return Warning("No password: anyone can join");
    if (password.size() < 10)
        return Warning("A password of fewer than 10 characters is easy to guess");
    return {};
}

FieldCheck CheckAdminPassword(const std::string& password)
{
    // Unlike the server password, an empty admin password fails. Four characters or fewer block a
    // save, and five to nine only warn.
    if (password.size() <= 4)
        return Failed("The admin password needs at least 5 characters");
    if (password.size() < 10)
        return Warning("A password of fewer than 10 characters is easy to guess");
    return {};
}

FieldCheck CheckMaxPlayers(const std::string& text)
{
    const int players = WindowNumber(text);
    if (players < SETTINGS_MinPlayers || players > SETTINGS_MaxPlayers)
        return Failed("From 1 to 70 players");
    if (players > 30)
        return Warning("More than 30 players need a strong machine");
    return {};
}

FieldCheck CheckTickRate(const std::string& text)
{
    const int rate = WindowNumber(text);
    if (rate == 0 || rate > 1000)
        return Failed("A tick rate from 1 to 1000");
    if (rate < 20 || rate > 50)
        return Warning("The server runs best at 20 to 50 ticks a second");
    return {};
}

FieldCheck CheckModList(const std::string& text)
{
    if (!IsValidModList(text))
        return Failed("Each entry must be a Workshop id, a Workshop page link or the path of an existing .pak file");
    return {};
}

FieldCheck CheckGamePort(const std::string& text)
{
    const int port = WindowNumber(text);
    // The top is 65534 because the port after the game port is taken too, and 65535 would leave no
    // room for it.
    if (port < 1 || port > 65534)
        return Failed("A port from 1 to 65534 (the next one is the raw UDP port)");
    return {};
}

FieldCheck CheckQueryPort(const std::string& text, const std::string& gamePortText)
{
    const int port = WindowNumber(text);
    const int gamePort = WindowNumber(gamePortText);
    if (port < 1 || port > 65535)
        return Failed("A port from 1 to 65535");
    // With game port 7777, a query port of 7777 or 7778 fails and 7779 passes.
    if (port == gamePort || port == gamePort + 1)
        return Failed("The query port must differ from the game port and the raw UDP port");
    return {};
}

FieldCheck CheckMultihome(bool enabled, const std::string& address)
{
    // A disabled multihome shows as untested with no reason, rather than passed.
    if (!enabled)
        return {CheckIcon::e_Untested, {}};
    if (!IsDottedIpv4(address))
        return Failed("A dotted IPv4 address of this machine");
    return {};
}

FieldCheck CheckRconPort(const std::string& text)
{
    const int port = WindowNumber(text);
    if (port < 1 || port > 65535)
        return Failed("A port from 1 to 65535");
    return {};
}

FieldCheck CheckBackupDays(const std::string& text)
{
    if (WindowNumber(text) < 1)
        return Failed("At least one day");
    return {};
}

FieldCheck CheckLimit(const std::string& text)
{
    if (!AllDigits(text))
        return Failed("A whole number from 0 (0 switches it off)");
    return {};
}

FieldCheck CheckWebhookUrl(const std::string& url)
{
    if (!url.empty() && WebhookHost(url).empty())
        return Failed("An http:// or https:// address, or empty for no alerts");
    return {};
}

FieldCheck CheckServerRunner(const std::string& text)
{
    bool ok = false;
    // Only the success flag is used; the parsed runner is thrown away.
    ParseRunnerSetting(text, ok);
    if (!ok)
        return Failed("auto, native, wine, or the full path of a Wine loader");
    return {};
}

FieldCheck CheckOptionalAbsolutePath(const std::string& path)
{
    // Only a leading '/' counts as absolute. So "C:\srv" or "srv/x" fails, while an empty path
    // keeps the default.
    if (!path.empty() && path.front() != '/')
        return Failed("A full path, or empty for the default");
    return {};
}

int CheckIconId(CheckIcon icon)
{
    switch (icon)
    {
    case CheckIcon::e_Untested: return IDI_Untested;
    case CheckIcon::e_Passed: return IDI_Passed;
    case CheckIcon::e_Warning: return IDI_Warning;
    case CheckIcon::e_Failed: return IDI_Failed;
    }
    // Reached only for a value outside the four enumerators, such as one cast from an integer. It
    // also gives every path a return value.
    return IDI_Untested;
}

const char* CheckIconName(CheckIcon icon)
{
    switch (icon)
    {
    case CheckIcon::e_Untested: return "untested";
    case CheckIcon::e_Passed: return "passed";
    case CheckIcon::e_Warning: return "warning";
    case CheckIcon::e_Failed: return "failed";
    }
    return "untested";
}
}  // namespace dsl
