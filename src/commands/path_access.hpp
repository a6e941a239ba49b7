#pragma once
// Which paths the page may have acted on. The page only ever names files it
// shows, so the file commands (trash, reveal, open, clipboard, read) and the
// window shell's media server act only on such paths, and refuse any other.
#include <string_view>

#include "commands/app_state.hpp"
#include "common/result.hpp"

namespace tessary {

// True when `path` may be acted on:
//   - it lies under (or is) a folder of the watched (library) list or the
//     temporary list, compared by whole path components with the platform's
//     path rule (exact text on Linux), and the path is absolute and in its
//     lexical normal form, so "/lib/../etc/shadow" is not under "/lib"; or
//   - it is, byte for byte, the path text of a cataloged item;
// and it is neither the program's data folder nor anything in it (the
// catalog, its journal files, the settings), wherever that folder lies.
//
// Cheap enough for every image the gallery shows: the two in-memory lists are
// tested first, each under its own lock; only a path under none of them costs
// one indexed catalog lookup. A path holding a NUL byte is never visible.
// The file system is not touched: the caller checks the kind of what it
// opens (the media server serves regular files only). A catalog that cannot
// be read counts as "not cataloged".
bool path_is_user_visible(const AppState& state, std::string_view path);

inline constexpr std::string_view kPathNotVisibleText =
    "Access denied: the path is neither cataloged nor under a watched or temporary folder";

// The same rule as a command failure with kPathNotVisibleText.
Result<void> check_user_visible(const AppState& state, std::string_view path);

}  // namespace tessary
