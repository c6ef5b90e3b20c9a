/*
 * Decides how the dedicated server is started. It reads the runner setting, recognises a Windows
 * program by its first two bytes, chooses native or Wine and which build to fetch, finds a Wine
 * loader, and builds Wine's environment and argument text. Of the public functions, only
 * IsWindowsExecutable and FindWineLoader touch the file system.
 */
#include "Runner/ServerRunner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "String/StringUtils.h"

namespace dsl
{
namespace
{
bool IsExecutableFile(const std::string& path)
{
    struct stat info{};
    // Both tests are needed: S_ISREG turns away folders, whose execute bit only means they can be
    // entered, and access checks execute permission for the process's real user and group.
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool EqualsNoCase(const std::string& text, std::string_view word)
{
    // Equal sizes make the prefix test a whole-word test: "autox" fails here even though it starts
    // with "auto".
    return text.size() == word.size() && cv::StartsWithNoCase(text, word);
}

std::string SearchPath(const std::string& name, const std::string& searchPath)
{
    size_t start = 0;
    // The <= lets the text after the last colon be an entry too, even when empty: "/usr/bin:"
    // yields "/usr/bin" and then "".
    while (start <= searchPath.size())
    {
        size_t end = searchPath.find(':', start);
        if (end == std::string::npos)
            end = searchPath.size();
        const std::string folder = searchPath.substr(start, end - start);
        // An empty or relative entry would depend on the current folder: never a place to
        // pick a program from.
        const std::string candidate = cv::EnsureTrailingSeparator(folder, '/') + name;
        if (!folder.empty() && folder.front() == '/' && IsExecutableFile(candidate))
            return candidate;
        start = end + 1;
    }
    return {};
}
}  // namespace

RunnerSetting ParseRunnerSetting(const std::string& text, bool& ok)
{
    RunnerSetting setting;
    const std::string value = cv::Trim(text);
    ok = true;
    if (value.empty() || EqualsNoCase(value, "auto"))
        setting.m_Choice = RunnerChoice::e_Auto;
    else if (EqualsNoCase(value, "native"))
        setting.m_Choice = RunnerChoice::e_Native;
    else if (EqualsNoCase(value, "wine"))
        setting.m_Choice = RunnerChoice::e_Wine;
    else if (value.front() == '/')
    {
        // An absolute path means Wine with that loader; whether the loader exists is left to
        // FindWineLoader.
        setting.m_Choice = RunnerChoice::e_Wine;
        setting.m_WineLoader = value;
    }
    else
        ok = false;
    return setting;
}

bool IsWindowsExecutable(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    char magic[2] = {0, 0};
    const size_t got = std::fread(magic, 1, 2, file);
    std::fclose(file);
    // A file that cannot be opened, or is shorter than two bytes, counts as not a Windows program.
    return got == 2 && magic[0] == 'M' && magic[1] == 'Z';
}

RunnerKind ChooseRunner(const RunnerSetting& setting, bool installedIsWindows)
{
    switch (setting.m_Choice)
    {
    case RunnerChoice::e_Native:
        return RunnerKind::e_Native;
    case RunnerChoice::e_Wine:
        return RunnerKind::e_Wine;
    case RunnerChoice::e_Auto:
        break;
    }
    return installedIsWindows ? RunnerKind::e_Wine : RunnerKind::e_Native;
}

bool WantsWindowsBuild(const RunnerSetting& setting, bool installed, bool installedIsWindows)
{
    switch (setting.m_Choice)
    {
    case RunnerChoice::e_Native:
        return false;
    case RunnerChoice::e_Wine:
        return true;
    case RunnerChoice::e_Auto:
        break;
    }
    return installed && installedIsWindows;
}

std::string FindWineLoader(const RunnerSetting& setting, const std::string& searchPath, const std::string& packagedLoader)
{
    if (!setting.m_WineLoader.empty())
        return IsExecutableFile(setting.m_WineLoader) ? setting.m_WineLoader : std::string();
    for (const char* name : {"wine64", "wine"})
    {
        std::string found = SearchPath(name, searchPath);
        if (!found.empty())
            return found;
    }
    return IsExecutableFile(packagedLoader) ? packagedLoader : std::string();
}

std::vector<std::string> WineEnvironment(const std::string& prefix)
{
    return {"WINEPREFIX=" + prefix, "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree=;mshtml="};
}

std::string WineParameters(const std::string& starter, const std::string& serverParameters)
{
    // The loader's argument list is split from this text: a quote in the path would end
    // its argument early and let the rest of the path pass arguments of its own.
    if (starter.empty() || starter.find('"') != std::string::npos)
        return {};
    // No space is added after the closing quote: starter /srv/Start.exe with parameters " -log"
    // gives "/srv/Start.exe" -log, so the parameter text must supply its own leading space.
    return "\"" + starter + "\"" + serverParameters;
}
}  // namespace dsl
