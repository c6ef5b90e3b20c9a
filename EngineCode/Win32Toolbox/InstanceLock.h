#pragma once
// A named lock held for the life of the process: one holder per name on the
// machine. The kernel releases it when the process ends, however it ends.

#include <string>

namespace cv
{
class InstanceLock
{
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock of that name. False when another process holds it or the
    // lock file cannot be made safely; outError then holds the errno value
    // (EWOULDBLOCK when someone else holds it).
    bool Acquire(const std::string& name, int* outError = nullptr);
    void Release();
    bool IsHeld() const { return m_Fd >= 0; }

    // The per-user folder lock files live in: $XDG_RUNTIME_DIR when it is a
    // private folder of ours, otherwise a private folder under /tmp that this
    // creates. Empty when neither can be had safely.
    static std::string LockFolder();
    // A real folder (not a link) of this user, closed to everyone else.
    static bool IsPrivateFolder(const std::string& path);
    // The lock file for a name: every '/' becomes '_'; overlong names are
    // shortened to their digest so they always fit a file name.
    static std::string LockFilePath(const std::string& name);
    // The file name alone (what LockFilePath puts in LockFolder).
    static std::string LockFileName(const std::string& name);

private:
    int m_Fd = -1;
};
}  // namespace cv
