/*
 * Compares paths purely as text, without touching the disk. One group of tests normalizes both
 * sides and then looks for a folder prefix that ends at a slash; another splits paths into
 * components; the last reduces absolute paths to one spelling. The exact and folded rules decide
 * whether backslashes separate names and how far case matters, so most tables fix the rule they
 * run under.
 */
#include <gtest/gtest.h>

#include "watcher/path_compare.hpp"

namespace tessary {
namespace {

using platform::PathRule;

// One row for the prefix tables of both rules. The path comes before the folder here; the
// component table further down has them the other way round.
struct UnderCase {
    const char* path;
    const char* folder;
    bool under;
};

TEST(PathCompare, ExactRuleKeepsCaseAndBackslashes) {
    EXPECT_EQ(normalize_path_text("/Photos///", PathRule::exact), "/Photos");
    EXPECT_EQ(normalize_path_text("/a\\b\\", PathRule::exact), "/a\\b\\");
    // Doubled slashes inside a path are kept, so "/a//b" does not start with "/a/b/" but does
    // start with "/a/".
    const UnderCase cases[] = {
        {"/photos/a.png", "/photos", true},
        {"/photos", "/photos/", true},
        {"/Photos/a.png", "/photos", false},    // case counts
        {"/photosOld/a.png", "/photos", false},  // a shared prefix is not containment
        {"/a//b", "/a/b", false},
        {"/a//b", "/a", true},
        {"/anything", "/", true},  // a lone "/" has the empty form
        {"/a\\b", "/a", false},    // "\" is a name character
    };
    for (const auto& c : cases)
        EXPECT_EQ(path_is_under(c.path, c.folder, PathRule::exact), c.under)
            << c.path << " under " << c.folder;
}

TEST(PathCompare, FoldedRuleSwapsSlashesAndFoldsCase) {
    EXPECT_EQ(normalize_path_text("C:\\Photos\\", PathRule::folded), "c:/photos");
    // The slash after the drive goes as a trailing one, leaving "c:". That is why "c:/x/y.png"
    // counts as under "C:\" in the table: it starts with "c:" plus a slash.
    EXPECT_EQ(normalize_path_text("C:\\", PathRule::folded), "c:");
    EXPECT_EQ(normalize_path_text("\\\\server\\share\\x", PathRule::folded), "//server/share/x");
    // A capital sigma at the end of a word has its own lower case, so folding must look at the
    // position in the word and not map letters one by one.
    EXPECT_EQ(normalize_path_text("ΟΔΟΣ", PathRule::folded), "οδος");  // final sigma
    const UnderCase cases[] = {
        {"C:\\Photos", "c:/photos/", true},
        {"C:\\PhotosOld\\a.png", "C:\\Photos", false},
        {"C:\\x\\y.png", "C:\\", true},
        {"\\\\server\\share\\x", "\\", true},
        {"C:\\a\\\\b", "C:\\a\\b", false},
        {"C:\\a\\\\b", "C:\\a", true},
        {"d:\\ärger\\x.png", "D:\\Ärger", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(path_is_under(c.path, c.folder, PathRule::folded), c.under)
            << c.path << " under " << c.folder;
}

TEST(PathCompare, InvalidBytesCompareAsReplacementCharacter) {
    // The bytes 0xff and 0xfe both turn into U+FFFD, so two folders that differ on disk compare as
    // equal here.
    EXPECT_TRUE(path_is_under("/x/\xff/a", "/x/\xfe", PathRule::exact));
    EXPECT_TRUE(path_is_under("/x/\xff", "/x/\xef\xbf\xbd"));
}

}  // namespace
}  // namespace tessary

namespace tessary {
namespace {

TEST(PathCompare, ComponentContainmentForCleanup) {
    using platform::PathRule;
    struct Case {
        const char* folder;
        const char* path;
        PathRule rule;
        bool contains;
    };
    // Empty and "." components drop out, while ".." stays an ordinary component and is not
    // resolved. Under the folded rule the drive letter ignores case but the names after it do not:
    // "c:\Photos" matches "C:\Photos", and "C:\photos" does not.
    const Case cases[] = {
        {"C:\\Photos", "C:\\Photos", PathRule::folded, true},
        {"C:\\Photos", "c:\\Photos\\sub\\b.png", PathRule::folded, true},
        {"C:\\Photos", "C:/Photos//a.png", PathRule::folded, true},
        {"c:\\Photos\\", "C:\\Photos\\a.png", PathRule::folded, true},
        {"C:\\Photos", "C:\\PhotosOld\\a.png", PathRule::folded, false},
        {"C:\\Photos", "C:\\photos\\a.png", PathRule::folded, false},
        {"/photos", "/photos//./sub/a.png", PathRule::exact, true},
        {"/photos/", "/photos/a.png", PathRule::exact, true},
        {"/photos", "/Photos/a.png", PathRule::exact, false},
        {"/photos", "/photosOld/a.png", PathRule::exact, false},
        {"/photos", "photos/a.png", PathRule::exact, false},  // the root is a component
        {"/a/..", "/a/../b", PathRule::exact, true},
        {"/a\\b", "/a\\b/c", PathRule::exact, true},  // "\" is a name character here
        {"/a", "/a\\b", PathRule::exact, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(folder_contains_by_components(c.folder, c.path, c.rule), c.contains)
            << c.folder << " / " << c.path;
}

TEST(PathCompare, LexicalNormalFormOfAbsolutePaths) {
    // A ".." takes away the component before it and vanishes at the root, so "/../lib/./a//b"
    // becomes "/lib/a/b". Names such as "..." or "..b" are left alone.
    const std::pair<const char*, const char*> cases[] = {
        {"/lib", "/lib"},         {"/lib/", "/lib"},         {"//lib", "/lib"},
        {"/./lib", "/lib"},       {"/lib/sub/..", "/lib"},   {"/lib/sub/../", "/lib"},
        {"/", "/"},               {"//", "/"},               {"/..", "/"},
        {"/../lib/./a//b", "/lib/a/b"},  {"/a/.../b", "/a/.../b"},  {"/a/..b/c.", "/a/..b/c."},
        {"/a\\b/", "/a\\b"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(platform::lexical_normal_form(in), std::optional<std::string>(out)) << in;
        EXPECT_TRUE(platform::is_lexical_normal_form(out)) << out;
        // The view makes this a comparison of characters; two const char pointers would compare
        // addresses.
        EXPECT_EQ(platform::is_lexical_normal_form(in), std::string_view(in) == out) << in;
    }
    for (const char* relative : {"", "lib", "./lib", "../lib", "lib/"})
        EXPECT_FALSE(platform::lexical_normal_form(relative)) << relative;
}

}  // namespace
}  // namespace tessary
