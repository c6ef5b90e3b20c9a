#pragma once
// The Workshop mod list: one line of comma-separated entries, each a Workshop item
// id, a Workshop page link (accepted when pasted, turned into its id) or the full
// path of a local .pak file. Turned into the server's mod list file before a start.
//
// Splitting: the text is cut at ',', empty pieces are dropped and every piece is
// trimmed of white space (a piece of blanks only stays, as an empty entry).

#include <string>
#include <string_view>

namespace dsl
{
// A Workshop item id: decimal digits only, a value from 1 to 2^64 - 1.
bool IsWorkshopId(std::string_view text);

// The Steam community site's host name, looked for anywhere in a link, in any case.
constexpr const char* MODLIST_SteamCommunityHost = "steamcommunity.com";

// Shown with the warning icon when a paste was refused.
constexpr const char* MODLIST_PasteRefusedMessage =
    "You can only paste a mod ID (workshop steam id), a full path to a local pak file, or a steam url pointing "
    "to the mod you want to install.";

// A link on the Steam community site whose text after the first "id=" (any case), up
// to the first '&', is a Workshop id (blanks and a '+' before it allowed). On success
// id holds that id in plain decimal; on failure id is empty.
bool ParseWorkshopUrl(const std::string& entry, std::string& id);

// Whether every entry is an id, a link or an existing path. With replace, a true
// result also replaces text by the normalised list: ids as written, links by their
// ids, paths as written, joined by ','. On false text is left as it was. A path
// holding a line break is no accepted entry: written to the mod list file, it would
// make lines of its own.
bool NormalizeModEntries(std::string& text, bool replace);

// The main window's validity test of the mod list box.
bool IsValidModList(const std::string& text);

// The normalisation of text pasted into the mod list box; false (text untouched)
// means nothing is to be pasted and MODLIST_PasteRefusedMessage is to be shown.
bool NormalizePastedModText(std::string& text);

// How the server names files: a Windows server under Wine reads Z:\ paths.
enum class ModPathStyle
{
    e_Unix,
    e_WindowsZDrive,
};

// Writes the mod list file for the saved list: for a Workshop id every .pak file
// directly in its item folder below workshopContentFolder, for an existing path the
// path itself, one per line ended by CR LF. Entries of no accepted form (links
// included) are reported in one information box; the file is written all the same,
// whole, also when empty. False when an entry was reported or the file could not be
// written: the pending server start is then to be cancelled.
bool GenerateModList(const std::string& modList, const std::string& workshopContentFolder,
                     const std::string& modListFile, ModPathStyle style = ModPathStyle::e_Unix);

// "/srv/mods/a.pak" as Wine's Z: drive names it: "Z:\srv\mods\a.pak".
std::string ZDrivePath(const std::string& path);
}  // namespace dsl
