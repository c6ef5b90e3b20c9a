#pragma once
// Raw-data resources: blocks of bytes built into the program and found by number.
// The program's resource table registers them at start-up.

#include <cstddef>
#include <cstdint>

namespace cv
{
struct RawResource
{
    const uint8_t* m_Data;
    size_t m_Size;
};

// The registered bytes of that resource; a null pointer and size 0 when there is none.
RawResource LoadRawResource(int id);

// Makes the bytes known under the id (they must live as long as the program); a later
// registration of the same id replaces the earlier one, and null or empty bytes remove it.
void RegisterRawResource(int id, const void* data, size_t size);
}  // namespace cv
