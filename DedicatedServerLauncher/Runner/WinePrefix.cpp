/*
 * Keeps a Wine prefix folder ready for the server. Prepare reports Ready at once when the folder
 * holds system.reg; otherwise it runs wineboot -i on a worker thread and reports Preparing until
 * that thread sets Ready or Failed. The state is atomic because the worker writes it while the
 * caller polls. Failed stays until Reset or a different folder is given, and the folder only
 * changes while no preparation runs.
 */
#include "Runner/WinePrefix.h"

#include "Debug/Logger.h"
#include "String/StringUtils.h"
#include "IO/FileSystem.h"
#include "Runner/ServerRunner.h"
#include "Threads/Thread.h"
#include "Win32Toolbox/Shell.h"

namespace dsl
{
WinePrefix::~WinePrefix()
{
    Join();
}

void WinePrefix::Join()
{
    if (m_Thread.joinable())
        m_Thread.join();
}

bool WinePrefix::Exists(const std::string& folder)
{
    return cv::FileExists(cv::EnsureTrailingSeparator(folder, '/') + "system.reg", cv::IOFILEFLAG_ExactPath);
}

void WinePrefix::Reset()
{
    if (m_State.load() == State::e_Failed)
        m_State = State::e_Missing;
}

WinePrefix::State WinePrefix::Prepare(const std::string& loader, const std::string& folder, const std::string& outputFile)
{
    if (folder != m_Folder && m_State.load() != State::e_Preparing)
    {
        m_Folder = folder;
        m_State = State::e_Missing;
    }
    const State state = m_State.load();
    if (state == State::e_Preparing || state == State::e_Failed)
        return state;
    if (Exists(folder))
        return m_State = State::e_Ready;

    // Reached only when no preparation runs, so any earlier worker has already set its state.
    // Joining it is still needed, because assigning over a joinable std::thread calls
    // std::terminate.
    Join();
    m_State = State::e_Preparing;
    CV_LOG(cv::e_Important, cv::e_DedicatedServerLauncher, "Preparing the Wine prefix %s", folder);
    // The lambda copies the strings and keeps this; the destructor's Join keeps the object alive
    // until the worker returns.
    m_Thread = std::thread([this, loader, folder, outputFile] {
        cv::SetCurrentThreadName("Wine Prefix Thread");
        cv::CreateDirectory(folder);
        cv::ProgramStart how;
        how.m_OutputFile = outputFile;
        how.m_Environment = WineEnvironment(folder);
        int exitCode = -1;
        const bool ran = cv::RunProgramAndWait(loader, "wineboot -i", how, &exitCode);
        if (ran && exitCode == 0 && Exists(folder))
        {
            CV_LOG(cv::e_Important, cv::e_DedicatedServerLauncher, "The Wine prefix %s is ready", folder);
            m_State = State::e_Ready;
            return;
        }
        CV_LOG(cv::e_DataError, cv::e_DedicatedServerLauncher, "Could not prepare the Wine prefix %s: wineboot ended with %d",
               folder, exitCode);
        m_State = State::e_Failed;
    });
    return State::e_Preparing;
}
}  // namespace dsl
