#pragma once
// A storm of renames, moves, deletes and creations, of files and of whole
// folders, in a watched tree, with a model of what the disk holds after it:
// shared by the storm test and the storm benchmark.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "db/database.hpp"
#include "platform/folder_walk.hpp"
#include "watch_fixture.hpp"

namespace tessary::testing {

struct StormSpec {
    int folders = 30;
    int files_per_folder = 60;
    int ops = 3000;
    int outside_folders = 30;
    int max_folders_out = 15;
    unsigned seed = 20240611;
};

// What the storm did to the tree: every file with its mark, and the folders
// directly below the root (a fresh one is not yet a place files move into,
// since the watcher may not have seen it when the move happens).
class Storm {
public:
    Storm(const TempFolder& tree, const TempFolder& outside, StormSpec spec)
        : tree_(tree), outside_(outside), spec_(spec), rng_(spec.seed) {}

    // The starting tree (every seventh file marked in the model) and the
    // folders waiting outside to be moved in.
    void build() {
        for (int d = 0; d < spec_.folders; ++d) {
            folders_[tree_.path("d" + std::to_string(d))] = false;
            for (int f = 0; f < spec_.files_per_folder; ++f) {
                const std::string rel =
                    "d" + std::to_string(d) + (f % 3 == 0 ? "/sub/" : "/") + "f" + std::to_string(f) + ".txt";
                files_[tree_.write(rel, "x")] = (f % 7 == 0);
            }
        }
        for (int o = 0; o < spec_.outside_folders; ++o) {
            for (int f = 0; f < 10; ++f) outside_.write("o" + std::to_string(o) + "/g" + std::to_string(f) + ".txt", "y");
            arriving_.push_back(outside_.path("o" + std::to_string(o)));
        }
    }
    const std::map<std::string, bool>& files() const { return files_; }

    // Runs the operations as fast as they go; the seconds taken.
    double run() {
        const auto t0 = std::chrono::steady_clock::now();
        for (int op = 0; op < spec_.ops; ++op) step();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }

    std::string counts() const {
        char buf[256];
        std::snprintf(buf, sizeof buf,
                      "%d renames, %d moves, %d deletes, %d creations, %d folder renames, %d folders out, %d in",
                      renames, moves, deletes, creates, folder_renames, folder_outs, folder_ins);
        return buf;
    }

    int renames = 0, moves = 0, deletes = 0, creates = 0, folder_renames = 0, folder_outs = 0, folder_ins = 0;

private:
    std::string fresh_name(const std::string& prefix) { return prefix + std::to_string(serial_++); }
    template <class Map>
    auto pick(Map& map) {
        auto it = map.begin();
        std::advance(it, std::uniform_int_distribution<size_t>(0, map.size() - 1)(rng_));
        return it;
    }
    std::string settled_folder() {
        std::vector<std::string> v;
        for (const auto& [f, fresh] : folders_)
            if (!fresh) v.push_back(f);
        return v.empty() ? std::string() : v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng_)];
    }
    void move_prefix(const std::string& from, const std::string& to) {
        std::map<std::string, bool> moved;
        for (auto it = files_.begin(); it != files_.end();) {
            if (it->first.compare(0, from.size() + 1, from + "/") == 0) {
                moved[to + it->first.substr(from.size())] = it->second;
                it = files_.erase(it);
            } else {
                ++it;
            }
        }
        files_.insert(moved.begin(), moved.end());
    }
    void rename_file(const std::string& folder, const std::string& prefix, int& counter) {
        auto it = pick(files_);
        const std::string to = folder + "/" + fresh_name(prefix) + ".txt";
        std::error_code ec;
        std::filesystem::rename(it->first, to, ec);
        if (ec) return;
        files_[to] = it->second;
        files_.erase(it);
        ++counter;
    }
    void step() {
        namespace fs = std::filesystem;
        const int roll = std::uniform_int_distribution<int>(0, 99)(rng_);
        std::error_code ec;
        if (roll < 30 && !files_.empty()) {  // a file renamed where it is
            rename_file(fs::path(pick(files_)->first).parent_path().string(), "r", renames);
        } else if (roll < 50 && !files_.empty()) {  // a file moved to another settled folder
            const std::string folder = settled_folder();
            if (!folder.empty()) rename_file(folder, "m", moves);
        } else if (roll < 60 && !files_.empty()) {  // deleted
            auto it = pick(files_);
            fs::remove(it->first, ec);
            files_.erase(it);
            ++deletes;
        } else if (roll < 78) {  // a new file in a settled folder
            const std::string folder = settled_folder();
            if (folder.empty()) return;
            const std::string p = folder + "/" + fresh_name("n") + ".txt";
            std::ofstream(p) << "n";
            files_[p] = false;
            ++creates;
        } else if (roll < 92 && !folders_.empty()) {  // a folder renamed in place
            auto it = pick(folders_);
            const std::string from = it->first, to = tree_.path(fresh_name("D"));
            const bool fresh = it->second;
            fs::rename(from, to, ec);
            if (ec) return;
            folders_.erase(it);
            folders_[to] = fresh;
            move_prefix(from, to);
            ++folder_renames;
        } else if (roll < 95 && folder_outs < spec_.max_folders_out && !folders_.empty()) {  // moved out
            auto it = pick(folders_);
            const std::string from = it->first;
            fs::rename(from, outside_.path(fresh_name("out")), ec);
            if (ec) return;
            folders_.erase(it);
            std::erase_if(files_, [&](const auto& e) { return e.first.compare(0, from.size() + 1, from + "/") == 0; });
            ++folder_outs;
        } else if (!arriving_.empty()) {  // a folder moved in
            const std::string from = arriving_.back();
            arriving_.pop_back();
            const std::string to = tree_.path(fresh_name("in"));
            fs::rename(from, to, ec);
            if (ec) return;
            folders_[to] = true;
            for (int f = 0; f < 10; ++f) files_[to + "/g" + std::to_string(f) + ".txt"] = false;
            ++folder_ins;
        }
    }

    const TempFolder& tree_;
    const TempFolder& outside_;
    StormSpec spec_;
    std::mt19937 rng_;
    std::map<std::string, bool> files_;    // path -> favourite
    std::map<std::string, bool> folders_;  // path -> fresh
    std::vector<std::string> arriving_;
    int serial_ = 0;
};

inline std::set<std::string> catalog_paths(Database& db) {
    std::set<std::string> out;
    const auto stored = db.get_path_mtimes();
    for (const auto& [p, t] : stored.value()) out.insert(p);
    return out;
}

inline std::set<std::string> catalog_favourites(Database& db) {
    SearchFilter f;
    f.only_favorites = true;
    f.sort_by = "name_asc";
    f.limit = 1000000;
    std::set<std::string> out;
    const auto items = db.query_items(f);
    for (const auto& item : items.value()) out.insert(item.path);
    return out;
}

inline size_t count_missing(const std::set<std::string>& want, const std::set<std::string>& have) {
    size_t n = 0;
    for (const auto& p : want) n += !have.count(p);
    return n;
}

// The catalog against a walk of the disk once the storm has settled.
struct StormOutcome {
    std::set<std::string> disk, cataloged, want_favourites, favourites;
    double settle_s = 0;
    size_t missing() const { return count_missing(disk, cataloged); }
    size_t stale() const { return count_missing(cataloged, disk); }
    size_t marks_lost() const { return count_missing(want_favourites, favourites); }
    size_t marks_stray() const { return count_missing(favourites, want_favourites); }
};

// Waits until the catalog holds what the disk holds (or the deadline
// passes), then a little longer, and compares.
inline StormOutcome settle(Database& db, const TempFolder& tree, const Storm& storm, std::chrono::seconds deadline) {
    StormOutcome o;
    platform::walk_tree(tree.root(), [&](std::string&& p) { o.disk.insert(std::move(p)); });
    for (const auto& [p, fav] : storm.files())
        if (fav) o.want_favourites.insert(p);
    const auto t0 = std::chrono::steady_clock::now();
    const auto end = t0 + deadline;
    while (catalog_paths(db) != o.disk && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    o.settle_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // nothing further may change it
    o.cataloged = catalog_paths(db);
    o.favourites = catalog_favourites(db);
    return o;
}

}  // namespace tessary::testing
