#pragma once
// The launcher's own Wine prefix, made on first need with `wineboot -i`. That takes
// seconds (a minute on a slow machine), so it runs on a thread of its own and the
// supervisor asks each step whether it is done.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace dsl
{
class WinePrefix
{
public:
    enum class State
    {
        e_Missing,
        e_Preparing,
        e_Ready,
        e_Failed,
    };

    WinePrefix() = default;
    // Waits for a preparation under way: wineboot ends on its own.
    ~WinePrefix();
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    // A prefix is there once Wine has written its registry.
    static bool Exists(const std::string& folder);

    // Ready when the prefix exists; otherwise starts `wineboot -i` in the background
    // (once: a failure stays a failure until Reset), with its output appended to
    // outputFile.
    State Prepare(const std::string& loader, const std::string& folder, const std::string& outputFile);
    State GetState() const { return m_State.load(); }
    // The operator tries again: a failed preparation may run once more.
    void Reset();

private:
    void Join();

    std::atomic<State> m_State{State::e_Missing};
    std::string m_Folder;
    std::thread m_Thread;
};
}  // namespace dsl
