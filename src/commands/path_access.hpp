#pragma once
// Which files the page may have acted on. The page only ever names files it
// shows, so the file commands (trash, reveal, open, clipboard, read) and the
// window shell's media server act only on such files, and refuse any other.
//
// A path passes two tests.
//   1. Its text, without touching the disk: it lies under (or is) a folder of
//      the watched (library) list or the temporary list, compared by whole
//      path components with the platform's path rule (exact text on Linux),
//      and is absolute and in its lexical normal form, so "/lib/../etc" is
//      not under "/lib"; or it is, byte for byte, the path of a cataloged
//      item. And it is not in the program's data folder.
//   2. The file it leads to: its real path (every link resolved) lies under
//      the real path of a listed folder; or, for a cataloged item, under that
//      of one of the catalog's watched folders, or is the item's path itself
//      (no link on the way: the items a removed folder left in the catalog);
//      and never in the real data folder (the catalog, its journal files,
//      the settings), wherever that lies.
// So a link in a watched folder leads nowhere outside the library, and a
// watched folder that is itself a link (~/AI -> /mnt/disk/AI) is served.
//
// Cheap enough for every image the gallery shows: the lists are tested in
// memory, each under its own lock, and the folders' real paths come from the
// state's cache; only a path under no listed folder costs an indexed catalog
// lookup. The file is resolved once, through a descriptor that the caller
// then uses, so a link changed after the test leads nowhere new.
#include <string>
#include <string_view>

#include "commands/app_state.hpp"
#include "common/result.hpp"
#include "platform/real_path.hpp"

namespace tessary {

inline constexpr std::string_view kPathNotVisibleText =
    "Access denied: the path is neither cataloged nor under a watched or temporary folder";

// Both tests: the resolved file. Fails with kPathNotVisibleText, or with the
// system's error text when the path (whose text passed) leads nowhere.
Result<platform::ResolvedFile> resolve_user_visible(const AppState& state, std::string_view path);

// Both tests for the entry the path names itself, its last component not
// followed: its real path (its folder resolved, then its name), so that
// moving it moves a link, never what the link points to.
Result<std::string> user_visible_entry(const AppState& state, std::string_view path);

// The media server's form: the regular file open for reading, or why not.
struct VisibleFileOpen {
    enum class Status { opened, not_visible, missing, not_regular } status = Status::not_visible;
    platform::UniqueFd fd;
};
VisibleFileOpen open_user_visible_file(const AppState& state, std::string_view path);

}  // namespace tessary
