#include "IO/FileSystem.h"

#include "IO/FileSystemDetail.h"
#include "Time.h"

namespace cv
{
namespace detail
{
bool PrepareName(std::string_view name, size_t areaSize, std::string& out)
{
    // Names are C strings: anything after a NUL never reaches the system.
    name = name.substr(0, name.find('\0'));
    if (name.empty() || name.size() >= areaSize)
        return false;
    out.assign(name);
    NormalizePath(out);
    return true;
}

uint64_t TicksFromUnixTime(int64_t seconds, int64_t nanoseconds)
{
    const int64_t ticks = static_cast<int64_t>(TICKS_UnixEpoch) + seconds * static_cast<int64_t>(TICKS_PerSecond) +
                          nanoseconds / 100;
    return ticks > 0 ? static_cast<uint64_t>(ticks) : 0;
}

bool HasWildcard(std::string_view name)
{
    return name.find_first_of("*?") != std::string_view::npos;
}
}  // namespace detail

namespace
{
// Both separators count: names come from INI files and command lines written
// with either.
size_t LastSeparator(std::string_view path)
{
    return path.find_last_of("/\\");
}
}  // namespace

std::string GetDirectoryPart(std::string_view path)
{
    const size_t at = LastSeparator(path);
    return at == std::string_view::npos ? std::string() : std::string(path.substr(0, at));
}

std::string GetFileNamePart(std::string_view path)
{
    const size_t at = LastSeparator(path);
    return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

}  // namespace cv
