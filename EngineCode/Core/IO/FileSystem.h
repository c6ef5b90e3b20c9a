#pragma once
// Everything that touches the file system by name: path normalising and splitting,
// existence tests, folder chains, deletion, copies and moves, sizes and write times.
// Names are UTF-8. Names of FILESYSTEM_MaxName bytes or more are refused.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "IO/FileFinder.h"
#include "IO/IOBase.h"

namespace cv
{
// The fixed name areas: every name must be shorter than its area.
constexpr size_t FILESYSTEM_MaxName = 1024;
constexpr size_t FILESYSTEM_MaxFolderName = 1000;

// Turns every separator ('/' or '\') into the native one and collapses runs of them
// to one; a leading pair (a network path) and a trailing separator are kept.
// Returns the new length.
size_t NormalizePath(std::string& path);
size_t NormalizePath(char* path);

// Normalises name into out. Without IOFILEFLAG_Write the result is whether the file
// exists; with it, the name's folder chain is created and the result is true.
// Names that do not fit areaSize bytes (terminator included) fail.
bool ResolvePath(std::string& out, std::string_view name, uint32_t openFlags, size_t areaSize = FILESYSTEM_MaxName);
bool ResolvePath(char* dest, size_t destSize, const char* name, uint32_t openFlags);

// Whether an entry exists; a last component with '*' or '?' exists when an entry
// matches it. With IOFILEFLAG_ExactPath the name is only normalised.
bool FileExists(std::string_view path, uint32_t openFlags = IOFILEFLAG_ExactPath);
bool IsDirectory(std::string_view path);
// Creates the whole folder chain, logging each folder it creates. True when the
// folder exists afterwards.
bool CreateDirectory(std::string_view path);
// True when the file is gone afterwards, also when there was none.
bool DeleteFile(std::string_view path, uint32_t openFlags = IOFILEFLAG_ExactPath);
// Empties the folder and removes it; false when it could not be listed or removed.
bool DeleteDirectory(std::string_view path);
// Deletes everything inside the folder; a symbolic link is removed, never followed.
// False only when the folder cannot be listed.
bool DeleteTree(std::string_view path);
// Copies a file over any existing one, creating the destination's folders. The copy
// takes the old file's place only once it is complete (see FileReplacement.h).
bool CopyFile(std::string_view from, std::string_view to);
// Renames a file over any existing one, copying when the two are on different
// file systems; the destination's folders are created.
bool MoveFile(std::string_view from, std::string_view to);
// 0 for an empty or missing path and for folders.
uint64_t GetFileSize(std::string_view path);
// The last write as 100 ns ticks since 1601 (PreciseTime); 0 for an empty or
// missing path.
uint64_t GetFileWriteTime(std::string_view path);
// This program's own file; empty when it cannot be read.
std::string GetModuleFileName();
// Everything before the last '/' or '\'; empty when there is none.
std::string GetDirectoryPart(std::string_view path);
// Everything after the last '/' or '\'; the whole path when there is none.
std::string GetFileNamePart(std::string_view path);
// Writes a whole file (its folders created) by replacing it (see FileReplacement.h):
// a kill or a full disk leaves the old file or the new one. True when every byte
// reached the disk.
bool SaveFile(std::string_view name, const void* data, uint64_t size);
}  // namespace cv
