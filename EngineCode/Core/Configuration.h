#pragma once
// The engine's project configuration. This program only constructs it and lets
// its hook log the engine's broadcast notifications.

#include <cstdint>

namespace cv
{
// A message as the window system hands it over: its registered id and time stamp.
struct WindowMessage
{
    uint32_t m_Id = 0;
    uint64_t m_Time = 0;
};

// Registers a message name process-wide; the same name always gives the same id.
// Ids start at 0xC000, above every fixed message id.
uint32_t RegisterWindowMessageName(const char* name);

class Configuration
{
public:
    Configuration();
    ~Configuration();
    Configuration(const Configuration&) = delete;
    Configuration& operator=(const Configuration&) = delete;

    // Logs the engine's registered notifications; other messages are left alone.
    // Returns true when the message was one of them.
    bool HandleProjectMessage(const WindowMessage& message);

    static constexpr int c_MessageCount = 7;
    uint32_t GetMessageId(int index) const { return m_MessageIds[index]; }

private:
    uint32_t m_MessageIds[c_MessageCount] = {};
    uint64_t m_LastMessageTime = 0;
    bool m_HasLastMessage = false;
};
}  // namespace cv
