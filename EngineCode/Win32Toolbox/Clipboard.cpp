/*
 * Routes clipboard text either to an installed provider or to a process-local string, with one
 * mutex guarding both. Copy and read each check their own provider function separately.
 */
#include "Win32Toolbox/Clipboard.h"

#include <mutex>
#include <optional>

namespace cv
{
namespace
{
std::mutex g_Lock;
ClipboardProvider g_Provider;
std::optional<std::string> g_ProcessClipboard;
}  // namespace

bool CopyTextToClipboard(const std::string& text)
{
    std::unique_lock<std::mutex> lock(g_Lock);
    if (g_Provider.m_Copy)
    {
        auto copy = g_Provider.m_Copy;
        // The function is copied and the lock released before the call, so a provider that calls
        // back into these functions does not block on g_Lock.
        lock.unlock();
        return copy(text);
    }
    g_ProcessClipboard = text;
    return true;
}

bool ReadClipboardText(std::string& text)
{
    std::unique_lock<std::mutex> lock(g_Lock);
    if (g_Provider.m_Read)
    {
        auto read = g_Provider.m_Read;
        lock.unlock();
        return read(text);
    }
    if (!g_ProcessClipboard)
        return false;
    text = *g_ProcessClipboard;
    return true;
}

void SetClipboardProvider(ClipboardProvider provider)
{
    std::lock_guard<std::mutex> lock(g_Lock);
    g_Provider = std::move(provider);
}
}  // namespace cv
