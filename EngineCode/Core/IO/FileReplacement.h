#pragma once
// Writing a file that someone relies on so that a kill at any instant, a power cut or a
// full disk leaves either the complete old file or the complete new one, never half of
// either: the new bytes go to a temporary file beside the old one, are flushed to disk
// and renamed over it, and the folder is flushed.
//
// A name that is a symbolic link is replaced at the link's target; the link stays. A
// name that is a device (such as /dev/full) is written in place, since replacing it
// would put a regular file where the device was; a FIFO, a socket or a folder is
// refused. The replaced file keeps its permission bits (and, where the system allows,
// its owner); a new file gets the usual ones under the process's umask.

#include <cstdint>
#include <string>
#include <string_view>

#include "IO/UniqueFd.h"

namespace cv
{
class FileReplacement
{
public:
    FileReplacement() = default;
    // A replacement that was not committed takes its temporary file with it.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // The new file gets exactly these permission bits, from its creation on (for files
    // that hold secrets); call before Begin.
    void SetPermissions(uint32_t mode) { m_ForcedMode = mode; }
    // Prepares the replacement of the named (normalised, absolute or relative) file;
    // the name's folder must exist. False, logged, when it cannot be written.
    bool Begin(const std::string& path);
    bool Write(const void* data, uint64_t size);
    // The new file takes the permission bits and times of this open file instead of
    // the old file's bits, as a copy does.
    bool TakeAttributesOf(int fd);
    // Flushes the new bytes, gives them the old file's permissions and puts them in
    // place. False, logged, when anything failed: the old file is then untouched and
    // no temporary file is left.
    bool Commit();
    // Drops the new bytes; the old file is untouched.
    void Abort();

    // The file that will be replaced (a link's target), once Begin succeeded.
    const std::string& GetTargetPath() const { return m_Target; }

private:
    bool Fail(const char* what);

    std::string m_Target;
    std::string m_Temporary;  // empty when writing in place
    UniqueFd m_File;
    bool m_HadTarget = false;
    uint32_t m_TargetMode = 0;
    uint32_t m_TargetOwner = 0;
    uint32_t m_TargetGroup = 0;
    bool m_WriteFailed = false;
    bool m_HasTimes = false;
    int64_t m_ForcedMode = -1;
    int64_t m_Times[4] = {0, 0, 0, 0};  // access and modification: seconds, nanoseconds
};

// Replaces the file with exactly these bytes, as above.
bool ReplaceFileContents(const std::string& path, std::string_view bytes);
// Replaces `to` with a copy of `from` (its bytes, permission bits and times), as above;
// the copy is put in place only when it is complete and as long as the source. Copying
// a file onto itself is refused.
bool ReplaceFileWithCopy(const std::string& from, const std::string& to);
}  // namespace cv
