#pragma once
// File helpers shared by the stand-in programs. Failures come back as false with a
// reason in `error`; nothing throws. Paths are UTF-8 with '/' between folders, also on
// Windows (where they begin with a drive, "Z:/srv/game/"): its file functions take both
// separators, and the stand-ins' own path arithmetic needs only one.

#include <cstddef>
#include <cstdint>
#include <string>

namespace standin
{
// The running program's own path; empty when it cannot be found. On Linux a program
// whose file was replaced while it runs still gets the path it was started from.
std::string OwnExecutablePath();

// The folder part of a path, with its trailing '/'; empty when the path has none.
std::string FolderOf(const std::string& path);

// Joins a folder and a relative path with exactly one '/' between them.
std::string JoinPath(const std::string& folder, const std::string& relative);

bool ReadWholeFile(const std::string& path, std::string& content, std::string& error);
bool CreateFolders(const std::string& path, std::string& error);
bool FileIsReadable(const std::string& path);

// Writes a new file beside `path` and renames it over `path`, so a reader (or a running
// program whose image `path` is) never sees a half-written file: it keeps the old one
// until the rename, and the complete new one after it. `unixMode` gives the permission
// bits on Linux; Windows files have none.
bool ReplaceFile(const std::string& path, const void* data, size_t size, uint32_t unixMode, std::string& error);

// The system's text for the last failed file or process call, for messages.
std::string LastErrorText();
}  // namespace standin
