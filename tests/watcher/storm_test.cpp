// A storm of renames, moves, deletes and creations, of files and of whole
// folders, in a watched folder on real inotify. Once it settles, the catalog
// holds exactly the files on disk and the favourites sit on the files they
// were set on, wherever those went.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "db/database.hpp"
#include "watch_fixture.hpp"
#include "watcher/folder_scan.hpp"
#include "watcher/folder_walk.hpp"
#include "watcher/folder_watcher.hpp"
#include "watcher/media_builder.hpp"

namespace tessary {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::TempTree;

class Quiet : public AppHandle {
public:
    Result<void> emit(std::string_view, std::string) override { return {}; }
};

// What the test did to the tree: every file with its mark, and the folders
// directly below the root (a fresh one is not yet a place files move into,
// since the watcher may not have seen it when the move happens).
struct Model {
    std::map<std::string, bool> files;  // path -> favourite
    std::map<std::string, bool> folders;  // path -> fresh
    int serial = 0;

    std::string fresh_name(const std::string& prefix) { return prefix + std::to_string(serial++); }
    void move_prefix(const std::string& from, const std::string& to) {
        std::map<std::string, bool> moved;
        for (auto it = files.begin(); it != files.end();) {
            if (it->first.compare(0, from.size() + 1, from + "/") == 0) {
                moved[to + it->first.substr(from.size())] = it->second;
                it = files.erase(it);
            } else {
                ++it;
            }
        }
        files.insert(moved.begin(), moved.end());
    }
};

std::set<std::string> catalog_paths(Database& db) {
    std::set<std::string> out;
    const auto stored = db.get_path_mtimes();
    for (const auto& [p, t] : stored.value()) out.insert(p);
    return out;
}

std::set<std::string> catalog_favourites(Database& db) {
    SearchFilter f;
    f.only_favorites = true;
    f.sort_by = "name_asc";
    f.limit = 1000000;
    std::set<std::string> out;
    const auto items = db.query_items(f);
    for (const auto& item : items.value()) out.insert(item.path);
    return out;
}

size_t count_missing(const std::set<std::string>& want, const std::set<std::string>& have) {
    size_t n = 0;
    for (const auto& p : want) n += !have.count(p);
    return n;
}

TEST(WatchStorm, AfterAStormTheCatalogIsTheDiskAndFavouritesFollowTheirFiles) {
    constexpr int kFolders = 30, kFilesPerFolder = 60, kOps = 3000, kOutsideFolders = 30;
    TempTree data, tree, outside;
    Model model;
    for (int d = 0; d < kFolders; ++d) {
        const std::string folder = tree.path("d" + std::to_string(d));
        model.folders[folder] = false;
        for (int f = 0; f < kFilesPerFolder; ++f) {
            const std::string rel = "d" + std::to_string(d) + (f % 3 == 0 ? "/sub/" : "/") + "f" + std::to_string(f) + ".txt";
            model.files[tree.write(rel, "x")] = (f % 7 == 0);
        }
    }
    std::vector<std::string> arriving;  // folders outside, moved in during the storm
    for (int o = 0; o < kOutsideFolders; ++o) {
        for (int f = 0; f < 10; ++f) outside.write("o" + std::to_string(o) + "/g" + std::to_string(f) + ".txt", "y");
        arriving.push_back(outside.path("o" + std::to_string(o)));
    }

    auto db = open_database(data.root()).value();
    Quiet app;
    auto app_ptr = std::make_shared<Quiet>();
    WatcherState watcher;
    WatcherTiming timing;
    timing.stable_delay = 5ms;
    timing.batch_poll = 5ms;
    timing.batch_quiet = 50ms;
    timing.batch_max_age = 300ms;
    start_folder_watcher(watcher, app_ptr, db, timing);
    ASSERT_TRUE(index_folder(app, tree.root(), *db, watcher));
    for (const auto& [path, fav] : model.files)
        if (fav) ASSERT_TRUE(db->set_favorite(media_item_id(path), true));

    std::mt19937 rng(20240611);
    auto pick = [&](auto& map) {
        auto it = map.begin();
        std::advance(it, std::uniform_int_distribution<size_t>(0, map.size() - 1)(rng));
        return it;
    };
    auto settled_folder = [&]() -> std::string {
        std::vector<std::string> v;
        for (const auto& [f, fresh] : model.folders)
            if (!fresh) v.push_back(f);
        return v.empty() ? std::string() : v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)];
    };
    int renames = 0, moves = 0, deletes = 0, creates = 0, folder_renames = 0, folder_outs = 0, folder_ins = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int op = 0; op < kOps; ++op) {
        const int roll = std::uniform_int_distribution<int>(0, 99)(rng);
        std::error_code ec;
        if (roll < 30 && !model.files.empty()) {  // a file renamed where it is
            auto it = pick(model.files);
            const std::string to = fs::path(it->first).parent_path().string() + "/" + model.fresh_name("r") + ".txt";
            fs::rename(it->first, to, ec);
            if (ec) continue;
            model.files[to] = it->second;
            model.files.erase(it);
            ++renames;
        } else if (roll < 50 && !model.files.empty()) {  // a file moved to another settled folder
            auto it = pick(model.files);
            const std::string folder = settled_folder();
            if (folder.empty()) continue;
            const std::string to = folder + "/" + model.fresh_name("m") + ".txt";
            fs::rename(it->first, to, ec);
            if (ec) continue;
            model.files[to] = it->second;
            model.files.erase(it);
            ++moves;
        } else if (roll < 60 && !model.files.empty()) {  // deleted
            auto it = pick(model.files);
            fs::remove(it->first, ec);
            model.files.erase(it);
            ++deletes;
        } else if (roll < 78) {  // a new file in a settled folder
            const std::string folder = settled_folder();
            if (folder.empty()) continue;
            const std::string p = folder + "/" + model.fresh_name("n") + ".txt";
            std::ofstream(p) << "n";
            model.files[p] = false;
            ++creates;
        } else if (roll < 92 && !model.folders.empty()) {  // a folder renamed in place
            auto it = pick(model.folders);
            const std::string from = it->first, to = tree.path(model.fresh_name("D"));
            const bool fresh = it->second;
            fs::rename(from, to, ec);
            if (ec) continue;
            model.folders.erase(it);
            model.folders[to] = fresh;
            model.move_prefix(from, to);
            ++folder_renames;
        } else if (roll < 95 && folder_outs < 15) {  // a folder moved out
            auto it = pick(model.folders);
            const std::string from = it->first;
            fs::rename(from, outside.path(model.fresh_name("out")), ec);
            if (ec) continue;
            model.folders.erase(it);
            model.move_prefix(from, outside.path("gone"));
            std::erase_if(model.files, [&](const auto& e) { return e.first.rfind(outside.root(), 0) == 0; });
            ++folder_outs;
        } else if (!arriving.empty()) {  // a folder moved in
            const std::string from = arriving.back();
            arriving.pop_back();
            const std::string to = tree.path(model.fresh_name("in"));
            fs::rename(from, to, ec);
            if (ec) continue;
            model.folders[to] = true;
            for (int f = 0; f < 10; ++f) model.files[to + "/g" + std::to_string(f) + ".txt"] = false;
            ++folder_ins;
        }
    }
    const double storm_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    std::set<std::string> disk;
    walk_tree(tree.root(), [&](std::string&& p) { disk.insert(std::move(p)); });
    std::set<std::string> model_paths, want_favourites;
    for (const auto& [p, fav] : model.files) {
        model_paths.insert(p);
        if (fav) want_favourites.insert(p);
    }
    ASSERT_EQ(disk, model_paths);  // the model is right about the disk

    std::set<std::string> cataloged;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while ((cataloged = catalog_paths(*db)) != disk && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    const double settle_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() - storm_s;
    std::this_thread::sleep_for(300ms);  // nothing further may change it
    cataloged = catalog_paths(*db);
    const std::set<std::string> favourites = catalog_favourites(*db);
    close_folder_watcher(watcher);

    const size_t missing = count_missing(disk, cataloged), stale = count_missing(cataloged, disk);
    const size_t marks_lost = count_missing(want_favourites, favourites);
    const size_t marks_stray = count_missing(favourites, want_favourites);
    std::printf("storm: %d ops in %.2f s (%d renames, %d moves, %d deletes, %d creations, %d folder renames, "
                "%d folders out, %d in); %zu files on disk, settled %.2f s later: %zu missing, %zu stale, "
                "%zu of %zu marks lost, %zu stray\n",
                kOps, storm_s, renames, moves, deletes, creates, folder_renames, folder_outs, folder_ins, disk.size(),
                settle_s, missing, stale, marks_lost, want_favourites.size(), marks_stray);
    for (const auto& p : cataloged)
        if (!disk.count(p)) ADD_FAILURE() << "stale: " << p;
    for (const auto& p : disk)
        if (!cataloged.count(p)) ADD_FAILURE() << "missing: " << p;
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(stale, 0u);
    EXPECT_EQ(marks_lost, 0u);
    EXPECT_EQ(marks_stray, 0u);
}

}  // namespace
}  // namespace tessary
