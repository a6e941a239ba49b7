/*
 * Checks how the settings record is read from JSON, written in a fixed text form, and merged and
 * saved by SettingsStore. Loading takes a file whole or falls back to the defaults whole, and
 * never reports an error; the read and parse functions give the error text. Saving first combines
 * the incoming record with the stored one, then replaces the file, so a failed or overlapping save
 * must not lose what was there. Tests that touch the disk use temporary folders of their own.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <sys/resource.h>
#include <csignal>

#include "settings/settings.hpp"
#include "settings/test_files.hpp"

namespace tessary {
namespace {

// The shortest text that loads. It must describe the same record as required_only(), because the
// load cases compare one with the other.
constexpr const char* kRequiredOnly =
    R"({"is_sidebar_open":false,"layout_mode":"River","grid_size":"small","sort_by":"name_asc"})";

// The four required fields differ from the defaults and the optional ones stay absent, so a mix of
// this record and the defaults equals neither.
AppSettings required_only() {
    AppSettings s;
    s.is_sidebar_open = false;
    s.layout_mode = "River";
    s.grid_size = "small";
    s.sort_by = "name_asc";
    return s;
}

struct LoadCase {
    const char* name;
    std::string text;
    // False means the text loads and gives exactly required_only().
    bool gives_defaults;
};

// One fault anywhere gives up the whole file: the fields that were readable are not kept.
TEST(SettingsLoad, FileTextsThatFailGiveTheDefaultsWhole) {
    const std::string req = kRequiredOnly;
    // The text without its outer braces, so a case can add a key or a stray comma before closing
    // it again.
    const std::string body = req.substr(1, req.size() - 2);
    // A repeated known key fails while a repeated unknown one passes, since unknown keys are
    // ignored along with their values. The array form needs exactly 17 entries, one per field: 16
    // and 18 both fail. White space around the value is allowed, a byte-order mark is not.
    const LoadCase cases[] = {
        {"lacks sort_by", R"({"is_sidebar_open":false,"layout_mode":"River","grid_size":"small"})", true},
        {"trailing comma", "{" + body + ",}", true},
        {"text after the brace", req + " x", true},
        {"second value", req + req, true},
        {"byte-order mark", "\xEF\xBB\xBF" + req, true},
        {"width as a string", "{" + body + R"(,"window_width":"1600"})", true},
        {"required null", R"({"is_sidebar_open":null,"layout_mode":"River","grid_size":"small","sort_by":"x"})", true},
        {"duplicate table key", "{" + body + R"(,"sort_by":"date_asc"})", true},
        {"list of numbers", "{" + body + R"(,"selected_extensions":[1]})", true},
        {"empty text", "", true},
        {"white space only", " \n", true},
        {"a number", "3", true},
        {"a string", "\"x\"", true},
        {"NUL inside", req + std::string(1, '\0'), true},
        {"invalid UTF-8", "{" + body + ",\"selected_folder\":\"\xff\"}", true},
        {"array of 16", "[false,\"River\",\"small\",\"name_asc\",null,null,null,null,null,null,null,null,null,null,null,null]", true},
        {"array of 18", "[false,\"River\",\"small\",\"name_asc\",null,null,null,null,null,null,null,null,null,null,null,null,null,null]", true},
        {"only required keys", req, false},
        {"leading and trailing white space", " \t\r\n" + req + "\n\t ", false},
        {"unknown key with a nested value", "{" + body + R"(,"extra":{"a":[1,{"b":2}],"a":3}})", false},
        {"unknown key twice", "{" + body + R"(,"extra":1,"extra":2})", false},
        {"array of 17", "[false,\"River\",\"small\",\"name_asc\",null,null,null,null,null,null,null,null,null,null,null,null,null]", false},
    };
    for (const auto& c : cases) {
        testing::TempFolder dir;
        write_file(dir.path() / "settings.json", c.text);
        const AppSettings loaded = load_app_settings(dir.path());
        EXPECT_EQ(loaded, c.gives_defaults ? default_app_settings() : required_only()) << c.name;
    }
}

// Two folder levels are missing, so creating only the last one would not be enough.
TEST(SettingsLoad, MissingFileGivesDefaultsAndCreatesTheFolder) {
    testing::TempFolder dir;
    const auto data = dir.path() / "a" / "data";
    EXPECT_EQ(load_app_settings(data), default_app_settings());
    EXPECT_TRUE(std::filesystem::is_directory(data));
}

// The keys are out of record order on purpose. A null and a key left out both load as an absent
// value: only_with_metadata is null, only_without_metadata is missing, and neither is set below.
TEST(SettingsLoad, ValuesOfEveryKindAndIntegersAsFloats) {
    testing::TempFolder dir;
    write_file(dir.path() / "settings.json", R"({
      "sort_by":"size_desc","grid_size":"large","layout_mode":"Masonry","is_sidebar_open":true,
      "selected_folder":"/m/a \"b\"","selected_media_types":["image","video"],"selected_extensions":[],
      "only_favorites":true,"only_with_metadata":null,"quick_scan_on_startup":false,
      "window_width":1600,"window_height":900.5,"window_x":-8,"window_y":18446744073709551615,
      "is_maximized":true,"disable_gpu":false})");
    AppSettings want;
    want.is_sidebar_open = true;
    want.layout_mode = "Masonry";
    want.grid_size = "large";
    want.sort_by = "size_desc";
    want.selected_folder = "/m/a \"b\"";
    want.selected_media_types = std::vector<std::string>{"image", "video"};
    // An empty list is a value of its own and must not turn into an absent one.
    want.selected_extensions = std::vector<std::string>{};
    want.only_favorites = true;
    want.quick_scan_on_startup = false;
    want.window_width = 1600.0;
    want.window_height = 900.5;
    want.window_x = -8.0;
    // The largest unsigned 64-bit integer has no exact double and rounds to 2 to the power 64.
    // This literal rounds the same way, so the two compare equal.
    want.window_y = 18446744073709551615.0;
    want.is_maximized = true;
    want.disable_gpu = false;
    EXPECT_EQ(load_app_settings(dir.path()), want);
}

// Fixes which problem is named when there are several. A wrong type is reported ahead of missing
// fields, as in the window_width case, which lacks the required keys too. Among missing fields the
// first in record order is named: layout_mode, although sort_by is missing as well.
TEST(SettingsRead, ErrorDetailTexts) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"layout_mode":"a","grid_size":"b","sort_by":"c"})", "missing field `is_sidebar_open`"},
        {R"({"is_sidebar_open":true,"grid_size":"b"})", "missing field `layout_mode`"},
        {R"({"is_sidebar_open":true,"layout_mode":3})", "invalid type: integer `3`, expected a string"},
        {R"({"is_sidebar_open":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        {R"({"window_width":"1600"})", "invalid type: string \"1600\", expected f64"},
        {R"({"window_x":true})", "invalid type: boolean `true`, expected f64"},
        {R"({"selected_extensions":"png"})", "invalid type: string \"png\", expected a sequence"},
        {R"({"selected_extensions":["png",null]})", "invalid type: null, expected a string"},
        {R"({"is_sidebar_open":null})", "invalid type: null, expected a boolean"},
        {"[true,\"a\",\"b\"]", "invalid length 3, expected struct AppSettings with 17 elements"},
        {"[true,\"a\",\"b\",\"c\",null,null,null,null,null,null,null,null,null,null,null,null,null,1]",
         "invalid length 18, expected fewer elements in array"},
        {"[1]", "invalid type: integer `1`, expected a boolean"},
        {"true", "invalid type: boolean `true`, expected struct AppSettings"},
    };
    // These cases start from parsed JSON, so the texts carry no position in the file.
    for (const auto& [json, detail] : cases) {
        auto r = read_app_settings(Json::parse(json));
        ASSERT_FALSE(r.ok()) << json;
        EXPECT_EQ(r.error(), detail) << json;
    }
    // A repeated key is checked through the text parser, since the loop above hands over values
    // that are already parsed. It is reported even though three required fields are missing.
    auto dup = parse_app_settings_file(R"({"sort_by":"a","sort_by":"b"})");
    ASSERT_FALSE(dup.ok());
    EXPECT_EQ(dup.error(), "duplicate field `sort_by`");
}

// Compares the full text for the defaults: two-space indent, record order, absent values as null,
// whole numbers with ".0", and no newline at the end. The second half covers lists, escapes and
// unusual numbers.
TEST(SettingsWrite, FileFormOfTheDefaultsAndOfLists) {
    EXPECT_EQ(app_settings_to_pretty_json(default_app_settings()),
              "{\n"
              "  \"is_sidebar_open\": true,\n"
              "  \"layout_mode\": \"Tile\",\n"
              "  \"grid_size\": \"medium\",\n"
              "  \"sort_by\": \"date_desc\",\n"
              "  \"selected_folder\": null,\n"
              "  \"selected_media_types\": null,\n"
              "  \"selected_extensions\": null,\n"
              "  \"only_favorites\": false,\n"
              "  \"only_with_metadata\": false,\n"
              "  \"only_without_metadata\": false,\n"
              "  \"quick_scan_on_startup\": true,\n"
              "  \"window_width\": 1280.0,\n"
              "  \"window_height\": 800.0,\n"
              "  \"window_x\": null,\n"
              "  \"window_y\": null,\n"
              "  \"is_maximized\": false,\n"
              "  \"disable_gpu\": false\n"
              "}");
    AppSettings s = required_only();
    s.selected_media_types = std::vector<std::string>{"image", "a\x01\"\\"};
    s.selected_extensions = std::vector<std::string>{};
    // A very small and a very large number use exponent form, with a plus sign for the positive
    // exponent: 1.5e-7 and -1e+16.
    s.window_x = 1.5e-7;
    s.window_y = -1e16;
    // JSON has no infinity, so it must be written as null.
    s.window_width = std::numeric_limits<double>::infinity();
    const std::string pretty = app_settings_to_pretty_json(s);
    EXPECT_NE(pretty.find("  \"selected_media_types\": [\n    \"image\",\n    \"a\\u0001\\\"\\\\\"\n  ],\n"
                          "  \"selected_extensions\": [],\n"),
              std::string::npos)
        << pretty;
    EXPECT_NE(pretty.find("\"window_width\": null,\n"), std::string::npos);
    EXPECT_NE(pretty.find("\"window_x\": 1.5e-7,\n  \"window_y\": -1e+16,\n"), std::string::npos);
    // The compact form has the same key order and number format, without spaces or line breaks.
    EXPECT_EQ(app_settings_to_json(s),
              R"({"is_sidebar_open":false,"layout_mode":"River","grid_size":"small","sort_by":"name_asc",)"
              R"("selected_folder":null,"selected_media_types":["image","a\u0001\"\\"],"selected_extensions":[],)"
              R"("only_favorites":null,"only_with_metadata":null,"only_without_metadata":null,)"
              R"("quick_scan_on_startup":null,"window_width":null,"window_height":null,"window_x":1.5e-7,)"
              R"("window_y":-1e+16,"is_maximized":null,"disable_gpu":null})");
    // What is written reads back as the same record.
    s.window_width.reset();
    // The infinite width had to be cleared first: it is written as null and would come back as
    // absent, not as infinity.
    EXPECT_EQ(parse_app_settings_file(app_settings_to_pretty_json(s)).value(), s);
}

// A field absent from the incoming record is filled from the stored one only if it is a window
// field or disable_gpu. Other absent optional fields are cleared, so a page can unset a filter but
// cannot lose the geometry by leaving it out.
TEST(SettingsSave, MergesExactlyTheWindowFieldsAndDisableGpu) {
    SettingsStore store;
    testing::TempFolder dir;
    AppSettings stored = default_app_settings();
    stored.selected_folder = "/media/a";
    stored.only_favorites = true;
    stored.window_width = 1500.0;
    stored.window_x = 10.0;
    stored.disable_gpu = true;
    ASSERT_TRUE(store.save(dir.path(), stored).ok());

    AppSettings incoming = required_only();  // every optional field absent
    // A value that is present wins over the stored one; here the stored window_y was null.
    incoming.window_y = 20.0;
    ASSERT_TRUE(store.save(dir.path(), incoming).ok());
    // Built on required_only(), so the stored selected_folder and only_favorites are expected to
    // be gone. The height 800 and the false is_maximized come from the defaults that stored began
    // with.
    AppSettings want = required_only();
    want.window_width = 1500.0;
    want.window_height = 800.0;
    want.window_x = 10.0;
    want.window_y = 20.0;
    want.is_maximized = false;
    want.disable_gpu = true;
    EXPECT_EQ(load_app_settings(dir.path()), want);

    // No file: the merge takes the defaults' window size.
    testing::TempFolder fresh;
    ASSERT_TRUE(store.save(fresh.path(), required_only()).ok());
    EXPECT_EQ(load_app_settings(fresh.path()).window_width, 1280.0);
}

TEST(SettingsSave, SecondSaveGivesTheSameBytesAndIntegersComeBackAsFloats) {
    SettingsStore store;
    testing::TempFolder dir;
    const auto file = dir.path() / "settings.json";
    // Cuts off the closing brace to append two keys: an integer width and one the record does not
    // know.
    write_file(file, std::string(kRequiredOnly).substr(0, std::strlen(kRequiredOnly) - 1) +
                         R"(,"window_width":1600,"extra":true})");
    ASSERT_TRUE(store.save(dir.path(), load_app_settings(dir.path())).ok());
    const std::string first = slurp(file);
    EXPECT_NE(first.find("\"window_width\": 1600.0,"), std::string::npos);
    // Unknown keys are ignored on load, so they are gone after the first save.
    EXPECT_EQ(first.find("extra"), std::string::npos);
    EXPECT_NE(first.back(), '\n');
    ASSERT_TRUE(store.save(dir.path(), load_app_settings(dir.path())).ok());
    // The first save already gives the final form, so saving again must not change a byte.
    EXPECT_EQ(slurp(file), first);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// Depends on the store doing its read, change and write as one step for both save and update.
// Otherwise a page save could put back an older window_x and undo an increment.
TEST(SettingsSave, OverlappingSavesLoseNoUpdate) {
    SettingsStore store;
    testing::TempFolder dir;
    ASSERT_TRUE(store.save(dir.path(), default_app_settings()).ok());
    constexpr int kRounds = 40;
    // One thread keeps saving the page's record, the other the window
    // geometry; every geometry change must survive the page's saves.
    std::thread page([&] {
        for (int i = 0; i < kRounds; ++i) {
            // window_x is absent here, so each save has to take it from the file as it is at that
            // moment.
            AppSettings s = required_only();
            ASSERT_TRUE(store.save(dir.path(), s).ok());
        }
    });
    std::thread window([&] {
        for (int i = 0; i < kRounds; ++i) {
            ASSERT_TRUE(store.update(dir.path(), [&](AppSettings& s) {
                // The default window_x is null and counts as 0, so the first round stores 1 and
                // the last stores 40 if none is lost.
                s.window_x = s.window_x.value_or(0) + 1;
            }).ok());
        }
    });
    // Both threads must have ended before the file is read and before the store and folder go out
    // of scope.
    page.join();
    window.join();
    EXPECT_EQ(load_app_settings(dir.path()).window_x, double(kRounds));
}

// The save has to fail while writing the new content, with the old file still in place and nothing
// else in the folder.
TEST(SettingsSave, FailedWriteLeavesTheOldFileWhole) {
    SettingsStore store;
    testing::TempFolder dir;
    const auto file = dir.path() / "settings.json";
    ASSERT_TRUE(store.save(dir.path(), required_only()).ok());
    const std::string before = slurp(file);

    // Inject a write failure: files may not grow past 16 bytes.
    struct sigaction ignore {}, old_action {};
    // Going over the size limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write returns an error instead.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old_action);
    rlimit old_limit {};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    // Only the soft limit is lowered, so the process can raise it again without special rights.
    small.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &small);
    auto r = store.save(dir.path(), default_app_settings());
    // The limit applies to the whole process, so it is lifted before the checks below: a failed
    // ASSERT leaves the test at once and would keep it in force.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    sigaction(SIGXFSZ, &old_action, nullptr);

    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "File too large (os error 27)");
    EXPECT_EQ(slurp(file), before);
    // The one entry is settings.json, so a half-written temporary file must have been removed
    // after the failure.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// The data path is a regular file, so no folder can be made there. Saving reports the system's
// text, while loading the same path falls back to the defaults.
TEST(SettingsSave, DataFolderThatIsAFileReportsTheOsError) {
    SettingsStore store;
    testing::TempFolder dir;
    write_file(dir.path() / "data", "x");
    auto r = store.save(dir.path() / "data", required_only());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Not a directory (os error 20)");
    EXPECT_EQ(load_app_settings(dir.path() / "data"), default_app_settings());
}

}  // namespace
}  // namespace tessary
