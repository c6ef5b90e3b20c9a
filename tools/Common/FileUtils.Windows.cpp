/*
 * Windows versions of the same helpers, over wide-character Win32 calls with paths converted by
 * WindowsPath. Handles are owned by a unique_ptr whose closer calls CloseHandle, and an invalid
 * handle is stored as empty so it is never closed. ReplaceFile follows the Linux order: temporary
 * file, write, flush, then a move that replaces the target, deleting the temporary on failure; the
 * Unix mode is ignored. OwnExecutablePath returns UTF-8 with '/' separators, matching the
 * convention the helpers share.
 */
#ifndef _WIN32
#error "FileUtils.Windows.cpp is built on Windows only"
#endif

#include "Common/FileUtils.h"

#include "Common/WideText.h"

#include <windows.h>
// windows.h names its own ReplaceFile (ReplaceFileW) by a macro; ours is meant here.
#undef ReplaceFile

#include <filesystem>
#include <memory>

namespace standin
{
namespace
{
// unique_ptr calls its deleter only for a non-null pointer, so CloseHandle never gets null.
struct HandleCloser
{
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

UniqueHandle OwnHandle(HANDLE handle)
{
    // unique_ptr takes null as empty; an invalid handle is kept apart by the closer.
    return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

bool WriteAll(HANDLE file, const unsigned char* data, size_t size)
{
    while (size > 0)
    {
        // Chunks of at most 1 GiB keep each count within a DWORD: 3 GiB takes three calls, more if
        // a call writes less. A zero-byte write counts as failure, so the loop cannot spin.
        const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!::WriteFile(file, data, chunk, &written, nullptr) || written == 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}
}  // namespace

std::string LastErrorText()
{
    return SystemErrorText(::GetLastError());
}

std::string OwnExecutablePath()
{
    std::wstring buffer(32768, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A length equal to the buffer size means the name was cut short, so it fails like an error.
    if (length == 0 || length >= buffer.size())
        return {};
    std::string path = Utf8FromWide(std::wstring_view(buffer.data(), length));
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

bool ReadWholeFile(const std::string& path, std::string& content, std::string& error)
{
    content.clear();
    // Others may go on writing or replacing the file while we read it, as on Linux.
    const UniqueHandle file = OwnHandle(::CreateFileW(WindowsPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
    {
        error = "cannot open '" + path + "': " + LastErrorText();
        return false;
    }
    char buffer[16384];
    for (;;)
    {
        DWORD got = 0;
        // A successful read of zero bytes marks end of file.
        if (!::ReadFile(file.get(), buffer, sizeof(buffer), &got, nullptr))
        {
            error = "cannot read '" + path + "': " + LastErrorText();
            return false;
        }
        if (got == 0)
            return true;
        content.append(buffer, got);
    }
}

bool CreateFolders(const std::string& path, std::string& error)
{
    std::error_code code;
    std::filesystem::create_directories(std::filesystem::path(WindowsPath(path)), code);
    if (code)
    {
        error = "cannot create folder '" + path + "': " + code.message();
        return false;
    }
    return true;
}

bool FileIsReadable(const std::string& path)
{
    // Passes when the attributes can be read, which a folder also does.
    return ::GetFileAttributesW(WindowsPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool ReplaceFile(const std::string& path, const void* data, size_t size, uint32_t /*unixMode*/, std::string& error)
{
    const std::string temporary = path + ".new-" + std::to_string(::GetCurrentProcessId());
    // Converted once and reused for the delete, the create and the move.
    const std::wstring wideTemporary = WindowsPath(temporary);
    ::DeleteFileW(wideTemporary.c_str());  // a leftover of an earlier run that died with our process id
    // Share mode 0 keeps others out while the temporary is written, and CREATE_NEW fails if one
    // appeared after the delete.
    UniqueHandle file = OwnHandle(::CreateFileW(wideTemporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
    {
        error = "cannot create '" + temporary + "': " + LastErrorText();
        return false;
    }
    if (!WriteAll(file.get(), static_cast<const unsigned char*>(data), size) || !::FlushFileBuffers(file.get()))
    {
        error = "cannot write '" + temporary + "': " + LastErrorText();
        file.reset();
        ::DeleteFileW(wideTemporary.c_str());
        return false;
    }
    file.reset();
    // MOVEFILE_WRITE_THROUGH returns only once the move has reached the disk.
    if (!::MoveFileExW(wideTemporary.c_str(), WindowsPath(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    {
        error = "cannot rename '" + temporary + "' to '" + path + "': " + LastErrorText();
        ::DeleteFileW(wideTemporary.c_str());
        return false;
    }
    return true;
}
}  // namespace standin
