#pragma once
// Turns __FILE__ into the project path that reports name, such as
// "EngineCode/Core/Debug/Logger": from the top folder on, without the extension.

#include <string_view>

namespace cv
{
constexpr std::string_view SourcePathOf(std::string_view file)
{
    for (std::string_view top : {"EngineCode/", "DedicatedServerLauncher/", "tests/", "tools/"})
    {
        const size_t at = file.rfind(top);
        if (at != std::string_view::npos)
        {
            file.remove_prefix(at);
            break;
        }
    }
    const size_t slash = file.rfind('/');
    const size_t dot = file.rfind('.');
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
        file.remove_suffix(file.size() - dot);
    return file;
}
}  // namespace cv
