// ID3v2 frames of MP3 and the raw scans of WAV, FLAC and OGG.
#include <gtest/gtest.h>

#include "builders.hpp"
#include "parser/containers.hpp"
#include "parser/dialects.hpp"
#include "parser/extract.hpp"

namespace tessary {
namespace {

using namespace tessary::testing;

const std::string kPrompt = R"({"3":{"class_type":"KSampler","inputs":{"seed":42}}})";
const std::string kWorkflow = R"({"nodes":[{"id":1,"type":"KSampler","widgets_values":[42]}]})";

TEST(Id3Reader, TxxxFramesInBothVersions) {
    TempFolder dir;
    for (int version : {3, 4}) {
        // A long frame first: a v2.3 size of 300 read as syncsafe would be 172.
        const std::string filler = id3_frame("TIT2", bytes({3}) + std::string(299, 'x'), version);
        const std::string tag = id3_tag({filler, txxx("Prompt", kPrompt, version),
                                         txxx("WORKFLOW", kWorkflow + std::string(3, '\0'), version)},
                                        version, 64);
        const auto m = extract_file_metadata(dir.write("a.MP3", tag + std::string(100, '\xFF'))).metadata;
        ASSERT_TRUE(m) << version;
        EXPECT_EQ(m->raw_workflow_json, kWorkflow) << version;
        EXPECT_EQ(m->seed, 42) << version;
    }
}

TEST(Id3Frames, DescriptionsValuesAndFallback) {
    // A longer description that only begins with "prompt" is not it; an
    // unclosed value is taken whole without its zero characters.
    auto m = parse_id3_frames(txxx("prompts", kPrompt, 4) + txxx("prompt", std::string("\0{\"cut", 6), 4), 4);
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, parse_comfyui_json("{\"cut"));
    // A frame without a zero byte: classified by its keys.
    m = parse_id3_frames(id3_frame("TXXX", bytes({3}) + "x" + kWorkflow, 3), 3);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->raw_workflow_json, kWorkflow);
    // UTF-16 frames never match; the whole-body fallback then finds nothing either.
    EXPECT_FALSE(parse_id3_frames(id3_frame("TXXX", bytes({1}) + utf16("prompt", false) + nul() + nul() +
                                                        utf16(kPrompt, false),
                                            4),
                                  4));
    // Fallback over the raw body: the last qualifying object of each kind wins.
    const std::string p2 = R"({"9":{"class_type":"X","inputs":{}}})";
    m = parse_id3_frames(std::string("\x01\xFF{\"a\"") + kPrompt + "{\"b\":1}" + p2 + kWorkflow, 4);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->raw_workflow_json, kWorkflow);
    EXPECT_FALSE(parse_id3_frames("", 4));
    EXPECT_FALSE(parse_id3_frames(std::string(20, '\0'), 4));
}

TEST(Id3Reader, HeaderRules) {
    TempFolder dir;
    const auto meta = [&](const std::string& b, const char* name = "a.mp3") {
        return extract_file_metadata(dir.write(name, b)).metadata;
    };
    const std::string tag = id3_tag({txxx("prompt", kPrompt, 4)}, 4);
    EXPECT_TRUE(meta(tag));
    EXPECT_FALSE(meta(bytes({0xFF, 0xFB, 0x90, 0x00}) + tag));   // MPEG frame first
    EXPECT_FALSE(meta("ID3" + bytes({4, 0, 0}) + syncsafe(0)));  // size 0
    EXPECT_FALSE(meta("ID3" + bytes({4, 0, 0}) + bytes({0x10, 0, 0, 1}) + std::string(100, 'a')));  // > 32 MiB
    EXPECT_FALSE(meta(tag.substr(0, tag.size() - 1)));            // shorter than declared
    for (const char* name : {"a.m4a", "a.aac", "a.opus"}) EXPECT_FALSE(meta(tag, name)) << name;
}

TEST(AudioScan, FirstObjectOnly) {
    TempFolder dir;
    const auto meta = [&](const char* name, const std::string& b) {
        return extract_file_metadata(dir.write(name, b)).metadata;
    };
    auto m = meta("a.wav", std::string("RIFF\x10\0\0\0WAVEjunk\xFF", 17) + kPrompt);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->seed, 42);
    EXPECT_FALSE(m->raw_workflow_json);
    // The first object lacks the keys: nothing, though a good one follows.
    EXPECT_FALSE(meta("b.flac", "fLaC{\"title\":\"x\"}" + kPrompt));
    EXPECT_FALSE(meta("c.ogg", "OggS{\"never closes" + kPrompt));
    // A sampler without text, model or seed gives nothing.
    EXPECT_FALSE(meta("d.flac", R"({"1":{"class_type":"KSampler","inputs":{"steps":3}}})"));
    // Beyond the first 512 KiB nothing is seen.
    EXPECT_FALSE(meta("e.wav", std::string(512 << 10, 'a') + kPrompt));
}

}  // namespace
}  // namespace tessary
