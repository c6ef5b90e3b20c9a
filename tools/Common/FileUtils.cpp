/*
 * Path arithmetic on '/' separated strings, shared by both platforms; neither function touches the
 * file system.
 */
#include "Common/FileUtils.h"

namespace standin
{
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    // "/srv/a.exe" gives "/srv/"; a bare "a.exe" gives empty.
    return path.substr(0, slash + 1);
}

std::string JoinPath(const std::string& folder, const std::string& relative)
{
    if (folder.empty())
        return relative;
    if (folder.back() == '/')
        return folder + relative;
    return folder + "/" + relative;
}
}  // namespace standin
