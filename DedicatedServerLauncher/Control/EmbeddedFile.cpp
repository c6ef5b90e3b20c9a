/*
 * Maps a request path to an embedded panel file by linear search, serving "/" as "/index.html".
 */
#include "Control/EmbeddedFile.h"

namespace dsl
{
const EmbeddedFile* FindPanelFile(std::string_view path)
{
    if (path == "/")
        path = "/index.html";
    for (size_t i = 0; i < g_PanelFilesCount; ++i)
    {
        if (path == g_PanelFiles[i].m_Path)
            return &g_PanelFiles[i];
    }
    return nullptr;
}
}  // namespace dsl
