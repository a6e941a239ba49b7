/*
 * Runs index_folder against a real catalog in a temporary folder and compares three results: the
 * returned record count, the scan-progress events kept by a RecordingApp, and what the catalog
 * holds afterwards. progress_of turns the recorded JSON payloads into values that can be compared
 * whole. The fixture opens a new catalog for each test and leaves the watcher stopped; one test
 * starts it to look at its folder list. The last test needs no catalog and checks the event's
 * exact JSON and the way an emit error comes back.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "db/database.hpp"
#include "watch_fixture.hpp"
#include "watcher/folder_scan.hpp"
#include "watcher/folder_watcher.hpp"
#include "watcher/media_builder.hpp"

namespace tessary {
namespace {

using testing::RecordingApp;
using testing::TempFolder;

// One decoded scan-progress payload. The defaulted comparison lets a test check a whole event
// sequence, order included, with a single EXPECT_EQ.
struct Progress {
    uint64_t current, total;
    std::string file;
    bool operator==(const Progress&) const = default;
};

std::vector<Progress> progress_of(const RecordingApp& app) {
    std::vector<Progress> out;
    for (const auto& e : app.named("scan-progress")) {
        auto j = parse_json(e.payload);
        out.push_back({(*j)["current"].get<uint64_t>(), (*j)["total"].get<uint64_t>(),
                       (*j)["current_file"].get<std::string>()});
    }
    return out;
}

class FolderScan : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use db without
        // checking it.
        auto opened = open_database(data.root());
        ASSERT_TRUE(opened) << opened.error();
        db = opened.value();
    }
    TempFolder data;
    TempFolder tree;
    // Declared after data: members are destroyed in reverse order, so this handle is released
    // before the folder it was opened in.
    DatabasePtr db;
    RecordingApp app;
    WatcherState watcher;  // not started: watching is skipped, the scan goes on
};

// 1234 files give chunks ending at 500, 1000 and 1234, and the closing event repeats 1234. With
// 1000 files the last chunk is full and no empty chunk follows it: 500, 1000, then the closing
// 1000.
TEST_F(FolderScan, ProgressPerChunkOfFiveHundredThenClosingEvent) {
    struct Case {
        int files;
        std::vector<uint64_t> currents;
    };
    const Case cases[] = {{1234, {500, 1000, 1234, 1234}}, {1000, {500, 1000, 1000}}};
    // Both cases share one catalog, so its size grows from 1234 to 2234 although each tree is a
    // new one.
    size_t stored = 0;
    for (const auto& c : cases) {
        TempFolder t;
        for (int i = 0; i < c.files; ++i) t.write("d" + std::to_string(i % 7) + "/" + std::to_string(i) + ".txt", "x");
        RecordingApp events;
        auto r = index_folder(events, t.root(), *db, watcher);
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, uint64_t(c.files));
        auto p = progress_of(events);
        ASSERT_EQ(p.size(), c.currents.size());
        for (size_t i = 0; i < p.size(); ++i) {
            EXPECT_EQ(p[i].current, c.currents[i]);
            EXPECT_EQ(p[i].total, uint64_t(c.files));
        }
        EXPECT_EQ(p.back().file, "完了");
        EXPECT_NE(p.front().file, "");
        stored += c.files;
        EXPECT_EQ(db->get_path_mtimes()->size(), stored);
    }
}

// Ten files are written but seven become records: the .psd, the .exe and the empty .png count
// towards progress and not towards the result. Ten fit in one chunk, hence two events.
TEST_F(FolderScan, CountsRecordsButReportsEveryFile) {
    for (int i = 0; i < 7; ++i) tree.write("ok" + std::to_string(i) + ".md", "x");
    tree.write("a.psd");
    tree.write("b.exe");
    tree.write("empty.png", "");
    const std::string known = tree.path("ok0.md");
    // Set before the scan, so the catalog must return exactly this value under the path key.
    testing::set_mtime(known, 1600000000);
    auto r = index_folder(app, tree.root() + "/", *db, watcher);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 7u);
    auto p = progress_of(app);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].current, 10u);
    EXPECT_EQ(p[0].total, 10u);
    auto mtimes = db->get_path_mtimes();
    ASSERT_TRUE(mtimes);
    EXPECT_EQ(mtimes->at(known), 1600000000);  // the root's "/" is not doubled
    EXPECT_EQ(db->list_watched_folders().value(), std::vector<std::string>{tree.root() + "/"});
}

// A chunk that yields no record still reports its progress, with an empty file name. A folder
// without files sends a single 0 of 0 event, whose name is empty too and not 完了.
TEST_F(FolderScan, ChunkWithoutRecordsAndEmptyFolder) {
    tree.write("x.psd");
    auto r = index_folder(app, tree.root(), *db, watcher);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 0u);
    EXPECT_EQ(progress_of(app), (std::vector<Progress>{{1, 1, ""}, {1, 1, "完了"}}));

    RecordingApp empty_events;
    const std::string empty = tree.mkdir("only/subfolders");
    auto e = index_folder(empty_events, tree.path("only"), *db, watcher);
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, 0u);
    EXPECT_EQ(progress_of(empty_events), (std::vector<Progress>{{0, 0, ""}}));
    EXPECT_EQ(db->list_watched_folders()->size(), 2u);  // registered all the same
}

TEST_F(FolderScan, FailedChunkWriteEndsTheScanWithTheCatalogsError) {
    tree.write("a.txt");
    // Dropping the table makes the chunk's write fail while the catalog itself stays open.
    ASSERT_TRUE(db->with_connection([](sqlite3* c) -> Result<void> {
        sqlite3_exec(c, "DROP TABLE items", nullptr, nullptr, nullptr);
        return {};
    }));
    ::testing::internal::CaptureStderr();
    auto r = index_folder(app, tree.root(), *db, watcher);
    // Taken before the assertions: a failing ASSERT returns from the test and would leave stderr
    // captured.
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "no such table: items");
    EXPECT_NE(err.find("batch write"), std::string::npos) << err;
    // The progress display still ends.
    EXPECT_EQ(progress_of(app), (std::vector<Progress>{{1, 1, ""}}));
}

TEST_F(FolderScan, MissingFolderOrFileIsRefused) {
    // The second path exists but is a regular file; it gets the same error as the missing one,
    // with no event sent and no folder registered.
    for (const std::string& p : {tree.path("missing"), tree.write("file.txt")}) {
        auto r = index_folder(app, p, *db, watcher);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Folder does not exist");
    }
    EXPECT_TRUE(app.events().empty());
    EXPECT_TRUE(db->list_watched_folders()->empty());
}

TEST_F(FolderScan, RegistersTheWatchWhenTheWatcherRuns) {
    // Started without an app or a catalog, since this test looks just at the folder list that the
    // scan adds to.
    start_folder_watcher(watcher, nullptr, nullptr);
    tree.write("a.txt");
    ASSERT_TRUE(index_folder(app, tree.root(), *db, watcher));
    EXPECT_EQ(watcher.library_folders->folders, std::vector<std::string>{tree.root()});
    close_folder_watcher(watcher);
}

TEST(ScanProgressEvent, PayloadAndEmitError) {
    struct Recorder : AppHandle {
        std::string event, payload;
        Result<void> emit(std::string_view e, std::string p) override {
            event = e;
            payload = std::move(p);
            // The payload is stored before the failure is decided. A file name containing "fail"
            // ends up in the JSON and so triggers the error that emit_scan_progress must pass on.
            if (payload.find("fail") != std::string::npos) return make_error("emit failed");
            return {};
        }
    } app;
    ASSERT_TRUE(emit_scan_progress(app, ScanProgress{1, 2, "/a/b.png"}).ok());
    EXPECT_EQ(app.event, "scan-progress");
    EXPECT_EQ(app.payload, R"({"current":1,"total":2,"current_file":"/a/b.png"})");
    auto r = emit_scan_progress(app, ScanProgress{1, 2, "fail"});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "emit failed");
}

}  // namespace
}  // namespace tessary
