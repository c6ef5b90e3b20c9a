#include "ModList.h"

#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

#include "IO/FileFinder.h"
#include "IO/FileSystem.h"
#include "String/StringUtils.h"
#include "Win32Toolbox/MessageBox.h"

namespace dsl
{
namespace
{
std::vector<std::string> SplitModEntries(const std::string& text)
{
    std::vector<std::string> pieces;
    cv::Split(text, ",", pieces, 0);
    for (std::string& piece : pieces)
        piece = cv::Trim(piece);
    return pieces;
}

// A line break would make lines of its own in the mod list file, and the file
// system never sees what follows a NUL, so the name tested would not be the name
// written.
bool FitsOnOneLine(std::string_view text)
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool IsExistingPath(const std::string& entry)
{
    return FitsOnOneLine(entry) && cv::FileExists(entry, cv::IOFILEFLAG_ExactPath);
}

std::string ProblemText(const std::string& entry)
{
    return "The entry '" + entry + "' is neither a mod id or valid path to a pak file";
}

// Every .pak file directly in the item's folder, in the order the file system gives
// them. A missing folder adds nothing.
void AppendItemPaks(const std::string& itemFolder, std::string& fileText, std::string& problems)
{
    cv::FileFinder finder(itemFolder + "*.pak", cv::IOFILEFLAG_ExactPath);
    while (finder.Next())
    {
        if (finder.IsDirectory())
            continue;
        const std::string& path = finder.GetPath();
        if (!FitsOnOneLine(path))
        {
            problems += ProblemText(path);
            continue;
        }
        fileText += path;
        fileText += "\r\n";
    }
}
}  // namespace

bool IsWorkshopId(std::string_view text)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value > 0;
}

bool ParseWorkshopUrl(const std::string& entry, std::string& id)
{
    id.clear();
    if (cv::FindNoCase(entry, MODLIST_SteamCommunityHost) == std::string::npos)
        return false;
    const size_t idAt = cv::FindNoCase(entry, "id=");
    if (idAt == std::string::npos)
        return false;
    std::string query = entry.substr(idAt + 3);
    std::string number = cv::Trim(cv::SplitAtFirst(query, '&'));
    if (number.starts_with('+'))
        number.erase(0, 1);
    if (!IsWorkshopId(number))
        return false;
    id = std::move(number);
    return true;
}

bool NormalizeModEntries(std::string& text, bool replace)
{
    std::string normalised;
    for (const std::string& piece : SplitModEntries(text))
    {
        if (!normalised.empty())
            normalised += ',';
        std::string id;
        if (IsWorkshopId(piece))
            normalised += piece;
        else if (ParseWorkshopUrl(piece, id))
            normalised += id;
        else if (IsExistingPath(piece))
            normalised += piece;
        else
            return false;
    }
    if (replace)
        text = std::move(normalised);
    return true;
}

bool IsValidModList(const std::string& text)
{
    std::string copy(text);
    return NormalizeModEntries(copy, false);
}

bool NormalizePastedModText(std::string& text)
{
    return NormalizeModEntries(text, true);
}

std::string ZDrivePath(const std::string& path)
{
    std::string windows = "Z:" + path;
    cv::ReplaceChar(windows, '/', '\\');
    return windows;
}

bool GenerateModList(const std::string& modList, const std::string& workshopContentFolder,
                     const std::string& modListFile, ModPathStyle style)
{
    std::string fileText;
    std::string problems;
    const std::string contentFolder = cv::EnsureTrailingSeparator(workshopContentFolder, '/');
    for (const std::string& piece : SplitModEntries(modList))
    {
        // Links are not looked at here: only what the operator saved as an id counts.
        if (IsWorkshopId(piece))
        {
            AppendItemPaks(contentFolder + piece + "/", fileText, problems);
        }
        else if (IsExistingPath(piece))
        {
            fileText += piece;
            fileText += "\r\n";
        }
        else
        {
            problems += ProblemText(piece);
        }
    }

    if (style == ModPathStyle::e_WindowsZDrive)
    {
        // Every line is a full path of this system (the entries were checked to be): each
        // becomes its Z: form, which a Windows program under Wine opens.
        std::string windowsText;
        size_t lineStart = 0;
        while (lineStart < fileText.size())
        {
            const size_t lineEnd = fileText.find("\r\n", lineStart);
            windowsText += ZDrivePath(fileText.substr(lineStart, lineEnd - lineStart)) + "\r\n";
            lineStart = lineEnd + 2;
        }
        fileText = std::move(windowsText);
    }
    bool result = true;
    if (!problems.empty())
    {
        cv::ShowMessageBox(cv::MSGBOX_IconInformation, "Found some issues while generating the list of mods:\r\n %s",
                           problems);
        result = false;
    }
    if (!cv::SaveFile(modListFile, fileText.data(), fileText.size()))
    {
        cv::ShowMessageBox(cv::MSGBOX_IconInformation, "Could not save %s", modListFile);
        result = false;
    }
    return result;
}
}  // namespace dsl
