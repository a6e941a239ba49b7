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

#include <sys/types.h>

#include "platform/file_status.hpp"

namespace tessary::platform {

// A folder the walks and the watcher leave out with everything below it: the
// program's own data folder, which may lie inside a watched folder. Known by
// its device and inode, so a second mount or any path of it is known too,
// and by its real path, for a root that lies inside it. Empty (skipping
// nothing) when the folder cannot be examined.
class SkippedFolder {
public:
    SkippedFolder() = default;
    explicit SkippedFolder(const std::string& path);
    explicit operator bool() const { return dev_ != 0 || ino_ != 0; }
    const std::string& real_path() const { return real_; }
    // True for the folder itself, by its attributes.
    bool is(dev_t dev, ino_t ino) const { return *this && dev == dev_ && ino == ino_; }
    // True when `root` is the folder or lies inside it, by real path.
    bool holds(const std::string& root) const;
    // The texts by which the folder is reached below these roots (a root
    // that is a link, or lies on the folder's way), and its real path:
    // what a catalog path that lies in it starts with.
    std::vector<std::string> texts_below(const std::vector<std::string>& roots) const;

private:
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    std::string real_;
};

// `parent` joined with one entry name by "/", unless it already ends in "/".
// The scan and the watcher both build their path texts with this, so one file
// always has one text.
std::string join_path(std::string_view parent, std::string_view name);

// Calls `on_file` with the path text of every regular file below `root` (the
// root itself is followed when it is a link; a root that is a regular file
// yields itself). `on_dir`, when given, is called for every directory entered
// below the root, before its entries.
//
// A folder is read whole and closed before the walk goes deeper, so no
// descriptor is held per level and a deep tree needs no more than one open
// folder at a time. A folder the system cannot open (no access, too many open
// files, a path longer than the system takes) is skipped; the walk counts
// them and writes one line to stderr at its end. `stop`, when given, is
// asked before each entry and ends the walk when it answers true. `skip`,
// when given, is never entered; a root inside it yields nothing.
void walk_tree(const std::string& root, const std::function<void(std::string&&)>& on_file,
               const std::function<void(const std::string&)>& on_dir = {},
               const std::function<bool()>& stop = {}, const SkippedFolder* skip = nullptr);

std::vector<std::string> walk_regular_files(const std::string& root, const SkippedFolder* skip = nullptr);

// True when the folder can be listed now.
bool folder_readable(const std::string& path);

// The native path behind a catalog path text, with its presence. A name that
// was not valid UTF-8 is stored with U+FFFD in its text, which no file system
// call finds; such components are matched against the folder's listing (a
// folder that cannot be listed makes the answer unknown).
struct CatalogFile {
    Presence presence = Presence::gone;
    std::string native;  // set when presence is file
};
CatalogFile locate_catalog_path(const std::string& text);

}  // namespace tessary::platform
