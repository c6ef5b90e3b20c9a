#pragma once
// Moves the operator's settings between the server's three INI files, the
// launcher's memory and the main window.

#include <functional>
#include <string>

#include "IO/IniDocument.h"
#include "ServerSettings.h"
#include "Win32Toolbox/DialogTools.h"

namespace dsl
{
class SettingsFiles
{
public:
    void SetPaths(const std::string& engineIni, const std::string& serverSettingsIni, const std::string& gameIni);

    // Reads every document whose file changed since it was last read, into memory
    // and into the window. Documents whose files did not change are left alone, so
    // edits in the window survive.
    void Load(cv::FriendlyDialog& window);

    struct SaveResult
    {
        bool m_AllSaved = false;      // the three files were written
        bool m_UpdateNeeded = false;  // the branch changed or validation was asked for
    };
    // Copies the window into memory, reloads files changed by someone else, writes
    // every setting and saves the three files (all three attempted).
    // adjust, when given, changes what no control holds, after the reload and before the write.
    SaveResult Save(cv::FriendlyDialog& window, const std::function<void(ServerSettings&)>& adjust = {});

    const ServerSettings& Get() const { return m_Settings; }
    ServerSettings& Get() { return m_Settings; }

    // Called when a loaded multihome address is valid, so the adapter list can
    // select the matching entry.
    void SetMultihomeAddressLoaded(std::function<void(const std::string& address)> callback)
    {
        m_MultihomeAddressLoaded = std::move(callback);
    }

    cv::IniDocument& EngineIni() { return m_EngineIni; }
    cv::IniDocument& ServerSettingsIni() { return m_ServerSettingsIni; }
    cv::IniDocument& GameIni() { return m_GameIni; }

private:
    void ReadEngineIni(cv::FriendlyDialog& window);
    void ReadServerSettingsIni(cv::FriendlyDialog& window);
    void ReadGameIni(cv::FriendlyDialog& window);
    void CopyWindowIntoMemory(const cv::FriendlyDialog& window);
    void WriteDocuments();

    ServerSettings m_Settings;
    cv::IniDocument m_EngineIni;
    cv::IniDocument m_ServerSettingsIni;
    cv::IniDocument m_GameIni;
    std::function<void(const std::string&)> m_MultihomeAddressLoaded;
};

// Paths are kept in the files with '/' between folders and shown with the
// system's own separator.
std::string ToStoredPath(std::string path);
std::string ToShownPath(std::string path);
}  // namespace dsl
