/*
 * Checks when a file has settled enough to become a media item, first on the step-by-step wait by
 * itself and then through the queue that runs such waits for changed files. The wait tests make
 * the steps themselves and count pauses instead of sleeping. The queue tests push tasks and
 * collect results with next(), closing the queue first where they drain it to the end. Every test
 * writes its files into a temporary folder of its own.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "watch_fixture.hpp"
#include "watcher/file_tasks.hpp"
#include "watcher/stable_wait.hpp"

namespace tessary {
namespace {

using testing::TempFolder;

// Steps a wait to its end; the number of pauses taken and the result.
std::pair<unsigned, std::optional<MediaItem>> run(StableFileWait& wait,
                                                  const std::function<void(unsigned)>& between = {}) {
    // Counts unfinished steps, so a wait that ends on its third step reports 2 pauses.
    unsigned pauses = 0;
    for (;;) {
        auto s = wait.step();
        if (s.done) return {pauses, std::move(s.item)};
        // Stands where a real caller would sleep, so a test can change the file between two steps;
        // the first call gets 0.
        if (between) between(pauses);
        ++pauses;
    }
}

TEST(StableWait, AcceptanceAttemptByKindSizeAndMetadata) {
    struct Case {
        MediaType type;
        bool sized;
        bool metadata;
        unsigned accepted_in;  // attempt number, which is also the pauses before it
    };
    // Each accepting attempt lies below the limit of 12 used in the loop, so it is acceptance that
    // ends the wait and not running out of attempts.
    const Case cases[] = {
        {MediaType::Image, true, true, 1},  {MediaType::Image, true, false, 3},
        {MediaType::Image, false, true, 4}, {MediaType::Image, false, false, 4},
        {MediaType::Video, true, false, 1}, {MediaType::Video, false, true, 5},
        {MediaType::Audio, false, false, 1}, {MediaType::Text, false, false, 1},
    };
    TempFolder t;
    // The file stays unchanged through all cases, so only the item the builder returns can make
    // their results differ.
    const std::string path = t.write("f.bin", "complete");
    for (const auto& c : cases) {
        unsigned builds = 0;
        StableFileWait wait(path, 12, [&](const std::string& p) {
            ++builds;
            MediaItem m;
            m.path = p;
            m.media_type = c.type;
            if (c.sized) m.width = m.height = 8;
            m.has_metadata = c.metadata;
            return std::optional<MediaItem>(m);
        });
        auto [pauses, item] = run(wait);
        EXPECT_EQ(pauses, c.accepted_in) << media_type_text(c.type) << c.sized << c.metadata;
        ASSERT_TRUE(item);
        EXPECT_EQ(builds, c.accepted_in);  // one build per attempt from the first equal size
    }
}

TEST(StableWait, GrowingEmptyAndMissingFiles) {
    TempFolder t;
    auto text_item = [](const std::string& p) {
        MediaItem m;
        m.path = p;
        m.media_type = MediaType::Text;
        return std::optional<MediaItem>(m);
    };
    // Growing on every attempt: built only in the last attempt.
    const std::string growing = t.write("grow.txt", "a");
    StableFileWait grow(growing, 4, text_item);
    auto [grow_pauses, grown] = run(grow, [&](unsigned) {
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // the next step: 1, 5, 9, then 13 bytes.
        std::ofstream(growing, std::ios::app) << "more";
    });
    // Four steps have three pauses between them: the fourth attempt returns the item although the
    // file grew just before it.
    EXPECT_EQ(grow_pauses, 3u);
    EXPECT_TRUE(grown);

    // A zero-byte file never passes an attempt; the final build decides.
    const std::string empty = t.write("empty.txt", "");
    StableFileWait zero(empty, 3);
    auto [zero_pauses, none] = run(zero);
    // Here a limit of 3 gives 3 pauses, not 2: the result comes on a fourth step, after all
    // attempts have failed.
    EXPECT_EQ(zero_pauses, 3u);
    EXPECT_FALSE(none);

    // text_item never looks at the disk and returns an item for any path, so only the pauses are
    // checked here.
    StableFileWait missing(t.path("gone.txt"), 2, text_item);
    EXPECT_EQ(run(missing).first, 2u);

    // No attempts: built at once, no pause.
    unsigned slept = 0;
    // The last argument replaces the sleep with a counter, so the 250 ms would never really pass.
    auto at_once = wait_for_stable_file(t.write("now.txt", "x"), 0, std::chrono::milliseconds(250),
                                        [&](std::chrono::milliseconds) { ++slept; });
    EXPECT_TRUE(at_once);
    EXPECT_EQ(slept, 0u);
}

TEST(FileTasks, RepeatedChangesOfOneFileShareOneWait) {
    TempFolder t;
    const std::string a = t.write("a.txt", "x");
    const std::string b = t.write("b.txt", "y");
    FileTaskQueue q(12, std::chrono::milliseconds(1));
    q.push(WatchTask{a, true, false});
    q.push(WatchTask{a, false, true});  // joins the waiting one, with the newer flags
    q.push(WatchTask{b, true, false});
    EXPECT_EQ(q.waiting(), 2u);
    // Closing refuses new tasks but keeps the two waiting ones, and the loop below needs next() to
    // come back empty after them.
    q.close();
    EXPECT_FALSE(q.push(WatchTask{b, true, false}));
    std::vector<FileTaskQueue::Finished> done;
    while (auto f = q.next()) done.push_back(std::move(*f));
    ASSERT_EQ(done.size(), 2u);
    for (const auto& f : done) {
        ASSERT_TRUE(f.item);
        // Files are told apart by path, so the order of finishing does not matter. The second push
        // replaces the flags: merging them would leave in_library true.
        if (f.task.path == a) {
            EXPECT_FALSE(f.task.in_library);
            EXPECT_TRUE(f.task.in_temp);
        }
    }
}

TEST(FileTasks, SecondEventOfAnUnchangedFileIsDropped) {
    TempFolder t;
    const std::string a = t.write("a.txt", "x");
    FileTaskQueue q(12, std::chrono::milliseconds(1));
    auto finish_one = [&] {
        auto f = q.next();
        return f && f->item;
    };
    q.push(WatchTask{a, true, false});
    ASSERT_TRUE(finish_one());
    q.push(WatchTask{a, true, false});  // the close after the create: nothing new
    EXPECT_EQ(q.waiting(), 0u);
    q.push(WatchTask{a, false, true});  // other flags count as a change
    EXPECT_EQ(q.waiting(), 1u);
    ASSERT_TRUE(finish_one());
    // Content and flags stay as they were, so the modification time alone has to make the next
    // push count as a change.
    testing::set_mtime(a, 1234567);
    q.push(WatchTask{a, false, true});
    EXPECT_EQ(q.waiting(), 1u);
    ASSERT_TRUE(finish_one());
}

TEST(FileTasks, HurryBuildsWaitingFilesAtOnce) {
    TempFolder t;
    const std::string a = t.write("a.png", "not really a png");  // would wait 4 attempts
    // A single pause of ten seconds would already break the five-second limit checked below.
    FileTaskQueue q(12, std::chrono::seconds(10));
    q.push(WatchTask{a, true, false});
    q.close();
    auto start = std::chrono::steady_clock::now();
    // hurry() has to come from another thread because next() occupies this one; the short sleep
    // gives next() time to start waiting.
    std::thread hurry([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        q.hurry(std::chrono::steady_clock::now() + std::chrono::seconds(1));
    });
    auto f = q.next();
    // Joined before the assertions, since a failed ASSERT returns from the test and destroying a
    // joinable thread ends the process.
    hurry.join();
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->item);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(q.next());
}

}  // namespace
}  // namespace tessary
