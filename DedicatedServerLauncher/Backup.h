#pragma once
// The backup after every shutdown the launcher asked for: the save database, the
// server log and the three INI files are copied into a folder named after the UTC
// date and time, and day folders beyond the operator's limit are pruned, oldest name
// first.
//
// Layout under the backup folder: "YYYY.MM.DD/hh.mm.ss/" + each file's path below the
// Saved folder. A day folder counts for the limit when it holds a file named exactly
// "game.db" at any depth.

#include <string>

#include "Time.h"

namespace dsl
{
// The window's boxes as currently shown, saved or not.
struct BackupRequest
{
    std::string m_BackupFolderText;  // box 1020; a '/' is added when it ends in no separator
    std::string m_SavedFolder;       // the server's Saved folder
    bool m_LimitEnabled = false;     // "Limit to"
    std::string m_LimitText;         // box 1069: the number of day folders to keep
};

// Makes one backup stamped with nowUtc, then prunes when the limit is on. True when
// all five files were copied; each copy takes its name only once it is complete, and
// a backup that failed prunes nothing. Nothing is written when the folder box is empty or
// blank; nothing is pruned when the limit is not a whole number of at least 1; the
// day folder this backup went to is never pruned; links found under the backup
// folder are neither followed nor deleted.
bool RunBackup(const BackupRequest& request, cv::PreciseTime nowUtc);
}  // namespace dsl
