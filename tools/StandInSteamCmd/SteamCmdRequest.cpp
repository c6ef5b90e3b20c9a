/*
 * Parses the launcher's SteamCMD arguments into a SteamCmdRequest. ParseSteamCmdCommandLine steps
 * through them with an ArgumentReader, one command at a time, and hands +app_update and
 * +workshop_download_item to helpers that consume their own operands. Order matters: +login and
 * +force_install_dir must both come before either of those commands, and nothing may follow +quit.
 * Any departure from this fails, with the reason in `error`.
 */
#include "StandInSteamCmd/SteamCmdRequest.h"

#include "Common/LogFile.h"
#include "Common/TextUtils.h"

namespace standin
{
namespace
{
// Long enough for any real id, short enough to stay one sane folder name.
constexpr size_t STEAMCMD_MaxIdLength = 64;
constexpr const char* STEAMCMD_ForcePlatform = "+@sSteamCmdForcePlatformType";

// Length and the leading-'-' rule are checked here, and IsDecimalInteger judges the rest. With
// signAllowed false, "-5" is refused. A 65-character id is refused either way.
bool IsId(const std::string& text, bool signAllowed)
{
    if (text.empty() || text.size() > STEAMCMD_MaxIdLength || (!signAllowed && text.front() == '-'))
        return false;
    return IsDecimalInteger(text);
}

// A cursor over arguments it only refers to, so the vector must outlive it. Peek may be called
// only when AtEnd is false.
class ArgumentReader
{
public:
    explicit ArgumentReader(const std::vector<std::string>& arguments) : m_Arguments(arguments) {}
    bool AtEnd() const { return m_Next >= m_Arguments.size(); }
    const std::string& Peek() const { return m_Arguments[m_Next]; }
    bool Take(std::string& value)
    {
        if (AtEnd())
            return false;
        value = m_Arguments[m_Next++];
        return true;
    }

private:
    const std::vector<std::string>& m_Arguments;
    size_t m_Next = 0;
};

bool Fail(std::string& error, const std::string& reason)
{
    error = reason;
    return false;
}

// Example: the arguments 12345 -beta test validate +quit set AppId 12345, Branch test and
// Validate, then stop before +quit, which the caller reads next.
bool ReadAppUpdate(ArgumentReader& reader, SteamCmdRequest& request, std::string& error)
{
    if (request.m_AppUpdate)
        return Fail(error, "+app_update given twice");
    if (request.m_InstallFolder.empty())
        return Fail(error, "+app_update before +force_install_dir");
    if (!reader.Take(request.m_AppId) || !IsId(request.m_AppId, true))
        return Fail(error, "+app_update needs an application id");
    request.m_AppUpdate = true;
    // Its options run up to the next command.
    while (!reader.AtEnd() && (reader.Peek().empty() || reader.Peek().front() != '+'))
    {
        std::string option;
        reader.Take(option);
        if (option == "validate")
            request.m_Validate = true;
        else if (option == "-beta")
        {
            // A branch starting with '+' is refused, so -beta cannot swallow the next command.
            if (!reader.Take(request.m_Branch) || request.m_Branch.empty() || request.m_Branch.front() == '+')
                return Fail(error, "-beta needs a branch name");
            request.m_HasBranch = true;
        }
        else
            return Fail(error, "unknown +app_update option '" + EscapeForLog(option) + "'");
    }
    return true;
}

bool ReadWorkshopItem(ArgumentReader& reader, SteamCmdRequest& request, std::string& error)
{
    if (request.m_InstallFolder.empty())
        return Fail(error, "+workshop_download_item before +force_install_dir");
    WorkshopItem item;
    // The app id must be plain digits, while the item id may start with '-'. The message quotes
    // whatever was taken, which is empty when the arguments ran out.
    if (!reader.Take(item.m_AppId) || !IsId(item.m_AppId, false))
        return Fail(error, "+workshop_download_item needs an application id of digits");
    if (!reader.Take(item.m_ItemId) || !IsId(item.m_ItemId, true))
        return Fail(error, "+workshop_download_item needs an item id (an optional '-' and digits), got '" + EscapeForLog(item.m_ItemId) + "'");
    request.m_WorkshopItems.push_back(item);
    return true;
}
}  // namespace

bool ParseSteamCmdCommandLine(const std::vector<std::string>& arguments, SteamCmdRequest& request, std::string& error)
{
    // The request is reset first so nothing from an earlier parse survives. On failure, it holds
    // whatever was read up to the error.
    request = SteamCmdRequest();
    ArgumentReader reader(arguments);
    // Taken only as the first two arguments and only for Windows, as the launcher writes it
    // for a server run under Wine; anywhere else it is an unknown command.
    if (arguments.size() >= 2 && arguments[0] == STEAMCMD_ForcePlatform && arguments[1] == "windows")
    {
        std::string skipped;
        reader.Take(skipped);
        reader.Take(skipped);
        request.m_Platform = ServerPlatform::e_Windows;
    }
    bool quit = false;
    while (!reader.AtEnd())
    {
        std::string command;
        reader.Take(command);
        // Any argument after +quit fails, so +quit must be the last argument.
        if (quit)
            return Fail(error, "'" + EscapeForLog(command) + "' after +quit");
        if (command == "+login")
        {
            if (!reader.Take(request.m_Login) || request.m_Login != "anonymous")
                return Fail(error, "only +login anonymous is supported");
        }
        else if (command == "+force_install_dir")
        {
            if (!reader.Take(request.m_InstallFolder) || request.m_InstallFolder.empty())
                return Fail(error, "+force_install_dir needs a folder");
            // Each +force_install_dir recomputes this flag, and a later one also replaces the
            // folder.
            request.m_InstallFolderAfterLogin = !request.m_Login.empty();
        }
        else if (command == "+app_update")
        {
            if (request.m_Login.empty())
                return Fail(error, "+app_update before +login");
            if (!ReadAppUpdate(reader, request, error))
                return false;
        }
        else if (command == "+workshop_download_item")
        {
            if (request.m_Login.empty())
                return Fail(error, "+workshop_download_item before +login");
            if (!ReadWorkshopItem(reader, request, error))
                return false;
        }
        else if (command == "+quit")
            quit = true;
        else
            return Fail(error, "unknown command '" + EscapeForLog(command) + "'");
    }
    // An empty argument list also ends here, since it has no +quit.
    if (!quit)
        return Fail(error, "no +quit at the end: SteamCMD would wait at its prompt");
    return true;
}
}  // namespace standin
