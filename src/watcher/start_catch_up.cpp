#include "watcher/start_catch_up.hpp"

#include <tbb/parallel_for.h>

#include <ctime>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/text.hpp"
#include "platform/folder_walk.hpp"
#include "watcher/folder_scan.hpp"
#include "watcher/media_builder.hpp"

namespace tessary {

namespace {

bool changed_since(const std::string& path, const ChangeCutoff& cutoff, bool follow) {
    const auto changed = platform::status_change_time(path, follow);
    if (!changed) return false;
    if (!*changed) return true;  // no change time kept: look at it anyway
    const platform::FileTime t = **changed;
    return t.seconds > cutoff.seconds || (t.seconds == cutoff.seconds && t.nanoseconds >= cutoff.nanoseconds);
}

// The directory text the catalog stores for the files directly in `dir`.
std::string catalog_directory_text(const std::string& dir) {
    std::string t = to_valid_utf8(dir);
    while (t.size() > 1 && t.back() == '/') t.pop_back();
    return t;
}

// A catalog folder is gone when nothing stands at its text. A text that
// holds a replacement character names a folder whose real name is not
// UTF-8 and cannot be looked up by it: it is left to the rescans.
bool folder_gone(const std::string& text) {
    if (text.find("\xEF\xBF\xBD") != std::string::npos) return false;
    return platform::entry_kind(text, false) == platform::EntryKind::missing;
}

// A folder whose entries changed: its catalog files not seen on disk yet,
// and the catalog's folders below it.
struct ChangedFolder {
    std::unordered_set<std::string> unseen_files;
    std::vector<std::string> folders_below;
};

// Removals for the catalog files of changed folders that the walk did not
// see and that are gone, and for the catalog folders below them that it
// did not walk and that are gone.
void send_vanished(const std::unordered_map<std::string, ChangedFolder>& changed,
                   const std::unordered_set<std::string>& walked, const std::function<void(FileChangeEvent)>& send) {
    FileChangeEvent gone_files;
    gone_files.kind = ChangeKind::remove;
    FileChangeEvent gone_folders;
    gone_folders.kind = ChangeKind::remove;
    gone_folders.folder = true;
    for (auto& [text, f] : changed) {
        for (const auto& p : f.unseen_files)
            if (platform::locate_catalog_path(p).presence == platform::Presence::gone) gone_files.paths.push_back(p);
        for (const auto& d : f.folders_below)
            if (!walked.count(d) && folder_gone(d)) gone_folders.paths.push_back(d);
    }
    if (!gone_files.paths.empty()) send(std::move(gone_files));
    if (!gone_folders.paths.empty()) send(std::move(gone_folders));
}

}  // namespace

ChangeCutoff change_cutoff_before_now(std::chrono::milliseconds margin) {
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t ns = static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec -
                       std::chrono::duration_cast<std::chrono::nanoseconds>(margin).count();
    return ChangeCutoff{ns / 1'000'000'000, ns % 1'000'000'000};
}

void catch_up_root(const std::string& root, const ChangeCutoff& cutoff, Database* db,
                   const std::function<void(FileChangeEvent)>& send, const std::function<bool()>& stop) {
    std::unordered_map<std::string, ChangedFolder> changed;  // by catalog directory text
    std::unordered_set<std::string> walked;                  // the walk's folders, as catalog texts
    std::vector<std::string> files;
    auto send_files = [&] {
        if (files.empty()) return;
        FileChangeEvent e;
        e.kind = ChangeKind::modify;
        e.paths = std::move(files);
        send(std::move(e));
        files.clear();
    };
    auto on_folder = [&](const std::string& dir, bool follow) {
        std::string text = catalog_directory_text(dir);
        walked.insert(text);
        if (!db || !changed_since(dir, cutoff, follow)) return;
        ChangedFolder f;
        if (auto paths = db->paths_in_directory(text)) f.unseen_files.insert(paths->begin(), paths->end());
        if (auto below = db->get_directory_counts(text))
            for (auto& d : *below)
                if (d.directory != text) f.folders_below.push_back(std::move(d.directory));
        changed.emplace(std::move(text), std::move(f));
    };
    // The change times are read on the pool, a few thousand files at a time:
    // one attribute read per file is most of the walk.
    std::vector<std::string> to_stat;
    auto stat_files = [&] {
        std::vector<char> newer(to_stat.size());
        tbb::parallel_for(size_t{0}, to_stat.size(),
                          [&](size_t i) { newer[i] = changed_since(to_stat[i], cutoff, false); });
        for (size_t i = 0; i < to_stat.size(); ++i)
            if (newer[i]) files.push_back(std::move(to_stat[i]));
        to_stat.clear();
        if (files.size() >= 256) send_files();
    };
    auto on_file = [&](std::string&& path) {
        bool unknown = false;  // in a changed folder, and not in the catalog
        if (!changed.empty()) {
            const std::string text = to_valid_utf8(path);
            const PathParts parts = split_path(text);
            if (parts.parent) {
                auto it = changed.find(std::string(*parts.parent));
                if (it != changed.end()) unknown = it->second.unseen_files.erase(text) == 0;
            }
        }
        (unknown ? files : to_stat).push_back(std::move(path));
        if (to_stat.size() >= 4096) stat_files();
    };
    const platform::SkippedFolder own = db ? own_data_folder(*db) : platform::SkippedFolder();
    if (own.holds(root)) return;
    if (platform::is_directory(root)) on_folder(root, true);
    platform::walk_tree(root, on_file, [&](const std::string& dir) { on_folder(dir, false); }, stop, &own);
    stat_files();
    send_files();
    if (stop && stop()) return;
    send_vanished(changed, walked, send);
}

}  // namespace tessary
