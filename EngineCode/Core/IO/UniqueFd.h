#pragma once
// The one owner of a system file descriptor: closed when the owner goes.

#include <unistd.h>

#include <utility>

namespace cv
{
class UniqueFd
{
public:
    explicit UniqueFd(int fd = -1) : m_Fd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_Fd(std::exchange(other.m_Fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        std::swap(m_Fd, other.m_Fd);
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return m_Fd; }
    bool IsValid() const { return m_Fd >= 0; }
    // Gives the descriptor up without closing it.
    int Release() { return std::exchange(m_Fd, -1); }
    // Closes the descriptor held and takes the one given.
    void Reset(int fd = -1)
    {
        if (m_Fd >= 0)
            ::close(m_Fd);
        m_Fd = fd;
    }

private:
    int m_Fd;
};
}  // namespace cv
