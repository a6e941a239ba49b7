// A storm of renames, moves, deletes and creations, of files and of whole
// folders, in a watched folder on real inotify. Once it settles, the catalog
// holds exactly the files on disk and the favourites sit on the files they
// were set on, wherever those went.
#include <gtest/gtest.h>

#include "storm_driver.hpp"
#include "watcher/folder_scan.hpp"
#include "watcher/folder_watcher.hpp"
#include "watcher/media_builder.hpp"

namespace tessary {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;

class Quiet : public AppHandle {
public:
    Result<void> emit(std::string_view, std::string) override { return {}; }
};

TEST(WatchStorm, AfterAStormTheCatalogIsTheDiskAndFavouritesFollowTheirFiles) {
    TempFolder data, tree, outside;
    testing::Storm storm(tree, outside, testing::StormSpec{});
    storm.build();
    auto db = open_database(data.root()).value();
    auto app = std::make_shared<Quiet>();
    WatcherState watcher;
    WatcherTiming timing;
    timing.stable_delay = 5ms;
    timing.batch_poll = 5ms;
    timing.batch_quiet = 50ms;
    timing.batch_max_age = 300ms;
    start_folder_watcher(watcher, app, db, timing);
    ASSERT_TRUE(index_folder(*app, tree.root(), *db, watcher));
    for (const auto& [path, fav] : storm.files()) {
        if (fav) {
            ASSERT_TRUE(db->set_favorite(media_item_id(path), true));
        }
    }

    const double storm_s = storm.run();
    const testing::StormOutcome o = testing::settle(*db, tree, storm, 20s);
    close_folder_watcher(watcher);
    std::set<std::string> model;
    for (const auto& [p, fav] : storm.files()) model.insert(p);
    ASSERT_EQ(o.disk, model);  // the model is right about the disk

    std::printf("storm: 3000 ops in %.2f s (%s); %zu files on disk, settled %.2f s later: %zu missing, %zu stale, "
                "%zu of %zu marks lost, %zu stray\n",
                storm_s, storm.counts().c_str(), o.disk.size(), o.settle_s, o.missing(), o.stale(), o.marks_lost(),
                o.want_favourites.size(), o.marks_stray());
    for (const auto& p : o.cataloged)
        if (!o.disk.count(p)) ADD_FAILURE() << "stale: " << p;
    for (const auto& p : o.disk)
        if (!o.cataloged.count(p)) ADD_FAILURE() << "missing: " << p;
    EXPECT_EQ(o.missing(), 0u);
    EXPECT_EQ(o.stale(), 0u);
    EXPECT_EQ(o.marks_lost(), 0u);
    EXPECT_EQ(o.marks_stray(), 0u);
}

}  // namespace
}  // namespace tessary
