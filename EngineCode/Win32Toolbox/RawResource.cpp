/*
 * A process-wide map from resource id to a span of bytes, guarded by a mutex, which registration
 * fills and lookups read. Entries keep the caller's pointer, not a copy of the bytes.
 */
#include "Win32Toolbox/RawResource.h"

#include <map>
#include <mutex>

namespace cv
{
namespace
{
struct ResourceTable
{
    std::mutex m_Lock;
    std::map<int, RawResource> m_Resources;
};

// Made on first use: resource tables register from static constructors, in any order.
ResourceTable& Table()
{
    static ResourceTable s_Table;
    return s_Table;
}
}  // namespace

RawResource LoadRawResource(int id)
{
    ResourceTable& table = Table();
    std::lock_guard<std::mutex> lock(table.m_Lock);
    const auto found = table.m_Resources.find(id);
    if (found == table.m_Resources.end())
        return {nullptr, 0};
    return found->second;
}

void RegisterRawResource(int id, const void* data, size_t size)
{
    ResourceTable& table = Table();
    std::lock_guard<std::mutex> lock(table.m_Lock);
    if (data == nullptr || size == 0)
    {
        // Null or empty bytes remove any earlier entry for the id.
        table.m_Resources.erase(id);
        return;
    }
    // Replaces an earlier registration under the same id.
    table.m_Resources[id] = {static_cast<const uint8_t*>(data), size};
}
}  // namespace cv
