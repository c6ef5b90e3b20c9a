#pragma once
// A file carried inside the program (see cmake/EmbedFiles.cmake).

#include <cstddef>
#include <string_view>

namespace dsl
{
struct EmbeddedFile
{
    const char* m_Path;  // "/index.html"
    const char* m_ContentType;
    const unsigned char* m_Data;
    size_t m_Size;
};

// The panel's files, as the build embedded them.
extern const EmbeddedFile g_PanelFiles[];
extern const size_t g_PanelFilesCount;

// The panel's file for a request path ("/" is "/index.html"); null when there is none.
const EmbeddedFile* FindPanelFile(std::string_view path);
}  // namespace dsl
