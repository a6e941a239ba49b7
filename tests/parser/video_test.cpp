// MP4/MOV box walk, track sizes, metadata items and Matroska sizes.
#include <gtest/gtest.h>

#include <random>

#include "builders.hpp"
#include "parser/containers.hpp"
#include "parser/dialects.hpp"
#include "parser/extract.hpp"

namespace tessary {
namespace {

using namespace tessary::testing;

const std::string kPrompt = R"({"3":{"class_type":"KSampler","inputs":{"seed":42,"steps":20}}})";
const std::string kWorkflow = R"({"last_node_id":1,"nodes":[{"id":1,"type":"KSampler","widgets_values":[42]}]})";

// A trak with a video tkhd followed by more boxes, as real files have.
std::string video_trak(uint32_t w16, uint32_t h16, int version = 0) {
    return box("trak", tkhd(w16, h16, version) + box("mdia", std::string(40, '\0')));
}
std::string udta(std::initializer_list<std::string> items) {
    std::string list;
    for (const auto& i : items) list += i;
    return box("udta", box("meta", be32(0) + box("ilst", list)));
}

TEST(Mp4Dimensions, TrackHeaderRules) {
    struct Case {
        std::string moov;
        std::optional<Dimensions> want;
    };
    const Case cases[] = {
        {video_trak(fixed(1920) + 0x8000, fixed(1080)), Dimensions{1920, 1080}},  // fraction dropped
        {video_trak(0, 0) + video_trak(fixed(640), fixed(360)), Dimensions{640, 360}},  // audio first
        {video_trak(fixed(8193), fixed(100)), std::nullopt},
        {video_trak(fixed(8192), fixed(8192)), Dimensions{8192, 8192}},
        {video_trak(fixed(1280), fixed(720), 1), Dimensions{1280, 720}},
        {tkhd(fixed(320), fixed(240)), std::nullopt},  // fewer than 96 bytes from the type
    };
    for (const auto& c : cases) EXPECT_EQ(read_mp4_dimensions(c.moov), c.want);
}

TEST(Mp4Reader, WalksToMoovAndReadsItems) {
    TempFolder dir;
    const std::string moov = video_trak(fixed(512), fixed(768)) +
                             udta({ilst_item("\xA9" "cmt", kWorkflow), ilst_item("\xA9" "des", kPrompt)});
    ::testing::internal::CaptureStderr();
    const auto r = extract_file_metadata(dir.write("v.MP4", mp4_file(moov)));
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.dimensions);
    EXPECT_EQ(*r.dimensions, (Dimensions{512, 768}));
    ASSERT_TRUE(r.metadata);
    EXPECT_EQ(r.metadata->raw_workflow_json, kWorkflow);
    EXPECT_EQ(r.metadata->seed, 42);
    EXPECT_EQ(err, "DEBUG: prompt_json is_some: true, workflow_json is_some: true\n"
                   "DEBUG: prompt_json len: " + std::to_string(kPrompt.size()) + "\n");

    ::testing::internal::CaptureStderr();
    const auto w = read_video_metadata(udta({ilst_item("name", kWorkflow)}));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "DEBUG: prompt_json is_some: false, workflow_json is_some: true\n"
              "DEBUG: only workflow_json found len: " + std::to_string(kWorkflow.size()) + "\n");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->raw_workflow_json, kWorkflow);

    // "nodes": wins over "inputs": in one object.
    ::testing::internal::CaptureStderr();
    const std::string both = R"({"nodes":[],"x":{"inputs":{}}})";
    const auto b = read_video_metadata(udta({ilst_item("name", both)}));
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->raw_workflow_json, both);
}

TEST(Mp4Reader, WholeBufferFallbackKeepsOnlyUsefulParses) {
    ::testing::internal::CaptureStderr();
    const std::string noise = std::string("\x00\xFF{\"a\":", 7) + R"({"class_type":"x","inputs":{}})" + "junk";
    EXPECT_FALSE(read_video_metadata(noise + "{\"never closes"));
    const auto m = read_video_metadata(noise + "\xFE" + kPrompt + "{\"");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("only"), std::string::npos);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->seed, 42);
    EXPECT_FALSE(m->raw_workflow_json);
}

TEST(Mp4Reader, BoxSizesAndSparseLargeFiles) {
    TempFolder dir;
    const std::string moov = box("moov", video_trak(fixed(100), fixed(50)));
    const auto dims = [&](const std::filesystem::path& p) {
        ::testing::internal::CaptureStderr();
        auto r = extract_file_metadata(p);
        ::testing::internal::GetCapturedStderr();
        return r.dimensions;
    };
    // "moov" after a 2 GB "mdat" (sparse): the walk skips it by its size.
    const uint64_t mdat = 2'000'000'000ull;
    const auto big = dir.write_sparse("big.mp4", box("ftyp", "isom") + be32(uint32_t(mdat)) + "mdat",
                                      16 + mdat, moov);
    EXPECT_EQ(dims(big), (Dimensions{100, 50}));

    // A 64-bit "moov" size that ends exactly at the end of the file.
    const std::string payload = video_trak(fixed(30), fixed(20));
    const auto wide = dir.write("wide.mov", be32(1) + "moov" + be64(16 + payload.size()) + payload);
    EXPECT_EQ(dims(wide), (Dimensions{30, 20}));
    // Size 0 runs to the end of the file.
    const auto zero = dir.write("zero.mp4", be32(0) + "moov" + payload);
    EXPECT_EQ(dims(zero), (Dimensions{30, 20}));
    // Size 5 ends the walk; a file over 4 MiB then takes its size from the tail.
    const auto tail = dir.write_sparse("tail.mp4", be32(5) + "free", 6u << 20, moov);
    EXPECT_EQ(dims(tail), (Dimensions{100, 50}));
    EXPECT_EQ(dims(dir.write("small.mp4", be32(5) + "free" + moov)), std::nullopt);
    EXPECT_EQ(dims(dir.write("tiny.mp4", "1234567")), std::nullopt);
    // A corrupt 64-bit size that would wrap the position ends the walk.
    const auto wrap = dir.write("wrap.mp4", be32(1) + "skip" + be64(~0ull - 4) + moov);
    EXPECT_EQ(dims(wrap), std::nullopt);
}

TEST(WebmReader, PixelElements) {
    TempFolder dir;
    const auto dims = [&](const std::string& bytes_) {
        return extract_file_metadata(dir.write("v.webm", bytes_)).dimensions;
    };
    EXPECT_EQ(dims(std::string(10, '\0') + bytes({0xB0, 0x82, 0x07, 0x80, 0xBA, 0x82, 0x04, 0x38, 0, 0})),
              (Dimensions{1920, 1080}));
    EXPECT_EQ(dims(bytes({0xB0, 0x81, 0x40, 0xBA, 0x81, 0x30, 0, 0})), (Dimensions{64, 48}));
    // Width 0 then a height: rejected even though a valid width follows.
    EXPECT_EQ(dims(bytes({0xB0, 0x81, 0x00, 0xBA, 0x82, 0x04, 0x38, 0xB0, 0x81, 0x40, 0, 0, 0})), std::nullopt);
    EXPECT_EQ(dims(bytes({0xB0, 0x81, 0x40, 0})), std::nullopt);  // 4 bytes
    EXPECT_FALSE(extract_file_metadata(dir.write("v.mkv", bytes({0xB0, 0x81, 0x40, 0xBA, 0x81, 0x30, 0, 0})))
                     .metadata);
}

TEST(BalancedJson, StringsAndEscapes) {
    struct Case {
        std::string_view text;
        std::optional<std::string_view> want;
    };
    const Case cases[] = {
        {R"({"a":"}{"} tail)", R"({"a":"}{"})"},
        {R"({"a":"\"}"} x)", R"({"a":"\"}"})"},
        {R"({"a":{"b":1}}})", R"({"a":{"b":1}})"},
        {R"({"a":1)", std::nullopt},
        {R"( {"a":1})", std::nullopt},
        {R"({\}x})", R"({\})"},  // a backslash outside strings has no effect
    };
    for (const auto& c : cases) EXPECT_EQ(extract_balanced_json(c.text), c.want) << c.text;
    EXPECT_EQ(contains_json_open("ab{ {\"x"), 4u);
    EXPECT_EQ(contains_json_open("{ \"x"), std::nullopt);
}

TEST(BalancedJson, ScannerMatchesTheNaiveSearch) {
    // The naive form of the fallback search: scan again from every start.
    const auto naive = [](std::string_view buf) {
        std::vector<std::string_view> out;
        size_t pos = 0;
        while (auto open = contains_json_open(buf, pos)) {
            const auto obj = extract_balanced_json(buf.substr(*open));
            if (!obj) {
                pos = *open + 2;
                continue;
            }
            out.push_back(*obj);
            pos = *open + obj->size();
        }
        return out;
    };
    std::mt19937 rng(1);
    const char alphabet[] = {'{', '"', '"', '}', '\\', 'a', '{'};
    for (int round = 0; round < 3000; ++round) {
        std::string buf(rng() % 80, ' ');
        for (auto& c : buf) c = alphabet[rng() % sizeof alphabet];
        std::vector<std::string_view> got;
        BalancedObjectScanner scanner(buf);
        while (auto obj = scanner.next()) got.push_back(*obj);
        ASSERT_EQ(got, naive(buf)) << buf;
    }
}

TEST(Mp4Reader, OverlappingItemListsStayLinear) {
    // Every unit is an item of the previous unit's "ilst", whose box runs to
    // the end: walking each list in full would visit 2^32 items.
    std::string unit = be32(16) + "abcd" + be32(0x7FFFFFFF) + "ilst";
    std::string hostile;
    for (int i = 0; i < (1 << 16); ++i) hostile += unit;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(read_video_metadata(hostile));
    ::testing::internal::GetCapturedStderr();
}

TEST(BalancedJson, UnclosedObjectsStayLinear) {
    // 256 KiB of "{\"" never closes from any start; scanning again from each
    // start would take minutes.
    std::string hostile;
    for (int i = 0; i < (1 << 17); ++i) hostile += "{\"";
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(read_video_metadata(hostile));
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(parse_id3_frames(hostile, 4));
    std::string mixed = hostile + R"({"1":{"class_type":"A","inputs":{}}})";
    const auto m = parse_id3_frames(mixed, 4);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->tool_type, "comfyui");
}

}  // namespace
}  // namespace tessary
