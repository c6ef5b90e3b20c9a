/*
 * Gives each engine notification name a process-wide message id and logs those notifications when
 * they arrive. RegisterWindowMessageName hands out ids from a locked map. The Configuration
 * constructor registers the seven names once, and HandleProjectMessage compares each incoming id
 * with them. It also drops a message whose time stamp equals the previous one.
 */
#include "Configuration.h"

#include <map>
#include <mutex>
#include <string>

#include "Debug/Logger.h"

namespace cv
{
namespace
{
struct NotificationName
{
    const char* m_Registered;
    const char* m_Logged;
};

// The last logged name differs from its registered one; both are kept as they are.
const NotificationName g_Notifications[Configuration::c_MessageCount] = {
    {"CV5_ProjectChanged", "Received a CV5_ProjectChanged message"},
    {"CV5_LocationChanged", "Received a CV5_LocationChanged message"},
    {"CV5_DatasetChanged", "Received a CV5_DatasetChanged message"},
    {"CV5_DatasetContentChanged", "Received a CV5_DatasetContentChanged message"},
    {"CV5_DatasetContentMoved", "Received a CV5_DatasetContentMoved message"},
    {"CV5_DatasetPropertiesChanged", "Received a CV5_DatasetPropertiesChanged message"},
    {"CV5_VfsEntityStateChanged", "Received a CV5_VfsEntityStateChange message"},
};
}  // namespace

uint32_t RegisterWindowMessageName(const char* name)
{
    static std::mutex s_Lock;
    static std::map<std::string, uint32_t> s_Ids;
    std::lock_guard<std::mutex> lock(s_Lock);
    // A null name is registered as the empty string. New ids follow the order of first
    // registration: the first name gets 0xC000, the second 0xC001, and so on.
    auto [it, inserted] = s_Ids.try_emplace(name != nullptr ? name : "", 0);
    if (inserted)
        it->second = 0xC000u + static_cast<uint32_t>(s_Ids.size() - 1);
    return it->second;
}

Configuration::Configuration()
{
    for (int i = 0; i < c_MessageCount; ++i)
        m_MessageIds[i] = RegisterWindowMessageName(g_Notifications[i].m_Registered);
}

Configuration::~Configuration() = default;

bool Configuration::HandleProjectMessage(const WindowMessage& message)
{
    // Every message updates the last time stamp, even one that matches none of the ids, so two
    // messages with equal time stamps leave the second ignored.
    const bool repeated = m_HasLastMessage && message.m_Time == m_LastMessageTime;
    m_LastMessageTime = message.m_Time;
    m_HasLastMessage = true;
    if (repeated)
        return false;
    for (int i = 0; i < c_MessageCount; ++i)
    {
        if (message.m_Id == m_MessageIds[i])
        {
            CV_LOG(e_Important, e_Server, "%s", g_Notifications[i].m_Logged);
            return true;
        }
    }
    return false;
}
}  // namespace cv
