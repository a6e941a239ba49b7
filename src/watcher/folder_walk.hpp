#pragma once
// The directory walk shared by the scan, the quick rescan, the temporary
// preview and the watcher: depth first, entries in the order the file system
// lists them, links below the root not followed, unreadable entries skipped,
// only regular files taken.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessary {

// `parent` joined with one entry name by "/", unless it already ends in "/".
// The scan and the watcher both build their path texts with this, so one file
// always has one text.
std::string join_path(std::string_view parent, std::string_view name);

// Calls `on_file` with the path text of every regular file below `root` (the
// root itself is followed when it is a link; a root that is a regular file
// yields itself). `on_dir`, when given, is called for every directory entered
// below the root, before its entries.
void walk_tree(const std::string& root, const std::function<void(std::string&&)>& on_file,
               const std::function<void(const std::string&)>& on_dir = {});


std::vector<std::string> walk_regular_files(const std::string& root);

// True when the path's attributes can be read (following links).
bool path_exists(const std::string& path);
bool is_directory(const std::string& path);
bool is_regular_file(const std::string& path);

// The native path behind a catalog path text. A name that was not valid
// UTF-8 is stored with U+FFFD in its text, which no file system call finds;
// such components are matched against the folder's listing. None when no
// entry matches.
std::optional<std::string> native_path_of_text(const std::string& text);

}  // namespace tessary
