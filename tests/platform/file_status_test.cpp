/*
 * Tests how a creation time is chosen: stat_file fills a FileStat from disk, and creation_seconds
 * picks from its optional birth and modified seconds. One test feeds hand-made values, the other
 * runs both functions on a real temporary file.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "platform/file_status.hpp"
#include "temp_folder.hpp"

namespace tessary::platform {
namespace {

TEST(FileStatus, CreationIsTheEarlierOfBirthAndLastWrite) {
    using T = std::optional<int64_t>;
    struct Case {
        T birth, modified, created;
    };
    // A modified time of 0 yields the birth time, so a plain minimum would fail that row.
    const Case cases[] = {
        {1700000000, 1600000000, 1600000000},  // a copy that kept its content's time
        {1700000000, 1800000000, 1700000000},  // written again after its birth
        {1700000000, 1700000000, 1700000000},
        {1700000000, std::nullopt, 1700000000},  // a last write before 1970
        {1700000000, 0, 1700000000},             // stamped with the epoch itself
        {std::nullopt, 1600000000, std::nullopt},  // no birth time kept
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        FileStat st;
        st.birth_seconds = c.birth;
        st.modified_seconds = c.modified;
        // In the failure message, -1 stands for an absent time.
        EXPECT_EQ(creation_seconds(st), c.created)
            << c.birth.value_or(-1) << " / " << c.modified.value_or(-1);
    }
}

TEST(FileStatus, TimesOfARealFile) {
    tessary::testing::TempFolder t;
    const std::string p = t.write("a.txt", "four");
    // Access time comes first, then modification; rounding its 999999999 nanoseconds would give
    // 1500000001.
    const timespec times[2] = {{1500000000, 0}, {1500000000, 999999999}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    auto st = stat_file(p);
    ASSERT_TRUE(st) << st.error();
    EXPECT_TRUE(st->regular);
    EXPECT_EQ(st->size, 4u);
    EXPECT_EQ(st->modified_seconds, 1500000000);  // whole seconds, not rounded
    // Skipping here also leaves out the checks below for times before 1970 and a missing file.
    if (!st->birth_seconds) GTEST_SKIP() << "this file system keeps no birth time";
    // utimensat cannot set the birth time, so it stays later than the backdated write.
    EXPECT_GT(*st->birth_seconds, 1500000000);
    EXPECT_EQ(creation_seconds(*st), 1500000000);

    const timespec before_1970[2] = {{-86400, 0}, {-86400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), before_1970, 0), 0);
    st = stat_file(p);
    ASSERT_TRUE(st);
    EXPECT_FALSE(st->modified_seconds);
    EXPECT_EQ(creation_seconds(*st), st->birth_seconds);
    EXPECT_FALSE(stat_file(t.path("missing")));
}

}  // namespace
}  // namespace tessary::platform
