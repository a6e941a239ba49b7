// Extraction entry, extension routing, PNG chunks and text files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "builders.hpp"
#include "parser/containers.hpp"
#include "parser/dialects.hpp"
#include "parser/extract.hpp"

namespace tessary {
namespace {

using namespace tessary::testing;

const std::string kParams = "a cat\nNegative prompt: dog\nSteps: 20, Seed: 5";

TEST(ExtractEntry, RoutesByLowerCasedExtensionOfThePlainFileName) {
    TempFolder dir;
    const std::string png = png_file({}, 7, 9);
    struct Case {
        const char* name;
        bool read;
    };
    for (const Case c : {Case{"Photo.PNG", true}, {"archive.tar.png", true}, {"a..png", true}, {".png", false},
                         {"png", false}, {"x.png.", false}, {"x.gif", false}, {"x.bmp", false},
                         {"x.avif", false}, {"x.log", false}}) {
        const auto p = dir.write(c.name, png);
        EXPECT_EQ(extract_file_metadata(p).dimensions.has_value(), c.read) << c.name;
    }
    // A path ending in ".." names no file.
    EXPECT_EQ(file_extension("/a/b.png/.."), "");
    EXPECT_EQ(file_extension("/a/b.PnG/"), "png");
    EXPECT_EQ(file_extension("/a/b.\xC3\x89X"), "\xC3\xA9x");  // full lower-casing
    EXPECT_EQ(file_extension("/a/b.p\xFFg"), "");             // not UTF-8
    EXPECT_FALSE(extract_file_metadata(dir.path() / "missing.png").dimensions);
    // A FIFO named like an image is neither opened for reading nor waited on.
    const auto fifo = dir.path() / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(extract_file_metadata(fifo).dimensions);
}

TEST(PngReader, SignatureIhdrAndEarlyEnd) {
    TempFolder dir;
    std::string bad = png_file({}, 5, 6);
    bad[1] = 'Q';
    EXPECT_FALSE(extract_file_metadata(dir.write("bad.png", bad)).dimensions);
    EXPECT_FALSE(extract_file_metadata(dir.write("short.png", png_signature().substr(0, 7))).dimensions);

    // Ends right after IHDR: the size stands, no metadata.
    const auto r = extract_file_metadata(dir.write("cut.png", png_signature() + png_ihdr(640, 480)));
    ASSERT_TRUE(r.dimensions);
    EXPECT_EQ(*r.dimensions, (Dimensions{640, 480}));
    EXPECT_FALSE(r.metadata);

    // IDAT is skipped, a text chunk after it still counts; nothing after IEND does.
    const std::string f = png_signature() + png_ihdr(3, 4) + png_chunk("IDAT", std::string(20000, 'z')) +
                          png_text("parameters", kParams) + png_iend() + png_text("prompt", "{}");
    const auto m = extract_file_metadata(dir.write("idat.png", f)).metadata;
    ASSERT_TRUE(m);
    EXPECT_EQ(m->tool_type, "sdwebui");

    // A text chunk whose length runs past the end yields nothing.
    std::string trunc = png_signature() + png_ihdr(3, 4) + png_text("parameters", kParams);
    trunc.resize(trunc.size() - 10);
    const auto t = extract_file_metadata(dir.write("trunc.png", trunc));
    EXPECT_TRUE(t.dimensions);
    EXPECT_FALSE(t.metadata);
}

TEST(PngReader, KeywordPrecedence) {
    TempFolder dir;
    const auto meta = [&](std::initializer_list<std::string> chunks) {
        return extract_file_metadata(dir.write("k.png", png_file(chunks))).metadata;
    };
    auto m = meta({png_text("Comment", "{\"prompt\":\"x\"}"), png_text("parameters", kParams)});
    ASSERT_TRUE(m);
    EXPECT_EQ(m->tool_type, "sdwebui");
    m = meta({png_text("parameters", kParams), png_text("prompt", "{}")});
    ASSERT_TRUE(m);
    EXPECT_EQ(m->tool_type, "comfyui");
    EXPECT_FALSE(m->raw_workflow_json);
    m = meta({png_text("workflow", "not json")});
    ASSERT_TRUE(m);
    EXPECT_EQ(m->tool_type, "comfyui");
    EXPECT_EQ(m->raw_workflow_json, "not json");
    m = meta({png_text("parameters", "first"), png_text("parameters", "second")});
    ASSERT_TRUE(m);
    EXPECT_EQ(m->raw_parameters_text, "second");
    m = meta({png_text("Comment", "{\"prompt\":\"a girl\",\"seed\":-3}")});
    ASSERT_TRUE(m);
    EXPECT_EQ(m->tool_type, "novelai");
    EXPECT_EQ(m->seed, -3);
    // Not JSON, a capital P, a chunk without a zero byte: nothing.
    EXPECT_FALSE(meta({png_text("Comment", "{oops")}));
    EXPECT_FALSE(meta({png_text("Prompt", "{}")}));
    EXPECT_FALSE(meta({png_chunk("tEXt", "parameters")}));
    EXPECT_TRUE(extract_file_metadata(dir.write("k.png", png_file({png_text("Comment", "{oops")}))).dimensions);
}

TEST(PngReader, PromptWithWorkflowTakesTheWorkflowPromptOnlyWhenMissing) {
    const std::string prompt =
        R"({"3":{"class_type":"KSampler","inputs":{"seed":77,"steps":12,"cfg":7.0,"sampler_name":"euler"}}})";
    const std::string workflow =
        R"({"nodes":[{"id":1,"type":"CLIPTextEncode","widgets_values":["a red fox"]}],"links":[]})";
    TempFolder dir;
    const auto m =
        extract_file_metadata(dir.write("c.png", png_file({png_text("prompt", prompt), png_text("workflow", workflow)})))
            .metadata;
    ASSERT_TRUE(m);
    // The prompt graph has no text encoder: the workflow's prompt and tags
    // come in, everything else stays the prompt parse's.
    const GenerationMetadata p = parse_comfyui_json(prompt);
    const GenerationMetadata w = parse_comfyui_json(workflow);
    ASSERT_FALSE(p.positive_prompt);
    EXPECT_EQ(m->positive_prompt, "a red fox");
    EXPECT_EQ(m->tags, w.tags);
    EXPECT_EQ(m->raw_workflow_json, workflow);
    EXPECT_EQ(m->seed, 77);
    EXPECT_EQ(m->steps, 12u);
    EXPECT_EQ(m->sampler, p.sampler);
    EXPECT_EQ(m->cfg_scale, p.cfg_scale);
}

TEST(PngReader, TextEncodings) {
    TempFolder dir;
    const auto raw = [&](const std::string& chunk) {
        auto m = extract_file_metadata(dir.write("t.png", png_file({chunk}))).metadata;
        return m ? m->raw_parameters_text : std::nullopt;
    };
    // tEXt: UTF-8 kept, anything else read as Latin-1.
    EXPECT_EQ(raw(png_text("parameters", "caf\xC3\xA9")), "caf\xC3\xA9");
    EXPECT_EQ(raw(png_text("parameters", "caf\xE9")), "caf\xC3\xA9");
    // iTXt: UTF-8 (lossy), compressed text inflated.
    EXPECT_EQ(raw(png_itxt("parameters", "x\xFFy")), "x\xEF\xBF\xBDy");
    EXPECT_EQ(raw(png_itxt("parameters", kParams, true)), kParams);
    // Corrupt compressed text yields nothing.
    EXPECT_EQ(raw(png_chunk("iTXt", "parameters" + nul() + bytes({1, 0}) + nul() + nul() + "garbage")),
              std::nullopt);
    // Cut before the translated keyword's zero byte, or right after it: empty text.
    EXPECT_EQ(raw(png_chunk("iTXt", "parameters" + nul())), "");
    EXPECT_EQ(raw(png_chunk("iTXt", "parameters" + nul() + bytes({0, 0}) + "en" + nul())), "");
    EXPECT_EQ(raw(png_chunk("iTXt", "parameters" + nul() + bytes({0, 0}) + nul() + nul())), "");
}

TEST(PngReader, OversizedTextChunksAreSkippedWithoutAllocating) {
    TempFolder dir;
    // A 65 MiB tEXt chunk (sparse) is skipped; the small chunk after it counts.
    const uint32_t big = (65u << 20);
    const std::string head = png_signature() + png_ihdr(8, 8) + be32(big) + "tEXt" + "prompt" + nul();
    const uint64_t after = png_signature().size() + png_ihdr(8, 8).size() + 8 + big + 4;
    const auto p = dir.write_sparse("big.png", head, after, png_text("parameters", kParams) + png_iend());
    const auto r = extract_file_metadata(p);
    ASSERT_TRUE(r.metadata);
    EXPECT_EQ(r.metadata->tool_type, "sdwebui");

    // Compressed text that would inflate past 64 MiB yields nothing.
    const auto bomb = dir.write("bomb.png", png_file({png_itxt("parameters", std::string(65u << 20, 'a'), true),
                                                      png_text("Comment", "{}")}));
    const auto b = extract_file_metadata(bomb);
    ASSERT_TRUE(b.metadata);
    EXPECT_EQ(b.metadata->tool_type, "novelai");

    // A length of 4 GiB - 1 in a small file: nothing read, the size stands.
    const auto q = dir.write("huge.png", png_signature() + png_ihdr(8, 8) + be32(0xFFFFFFFF) + "tEXt" + "abc");
    const auto s = extract_file_metadata(q);
    EXPECT_TRUE(s.dimensions);
    EXPECT_FALSE(s.metadata);
}

TEST(TextFiles, MarkersAndKeepRule) {
    TempFolder dir;
    const auto meta = [&](const char* name, std::string_view text) {
        return extract_file_metadata(dir.write(name, text)).metadata;
    };
    // Web UI markers are tested first.
    auto m = meta("a.txt", "{\"nodes\":[]}\nSteps: 3");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->tool_type, "sdwebui");
    m = meta("b.md", "just Steps: no more");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->raw_parameters_text, "just Steps: no more");
    // ComfyUI markers: kept only with a prompt, model or seed.
    EXPECT_FALSE(meta("c.json", "{\"nodes\":[]}"));
    const std::string api = R"({"1":{"class_type":"KSampler","inputs":{"seed":9}}})";
    m = meta("d.yaml", api);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->seed, 9);
    EXPECT_FALSE(meta("e.yml", "plain words"));
    EXPECT_FALSE(meta("f.txt", "Steps: 1 \xFF"));  // not UTF-8
    EXPECT_FALSE(meta("g.log", "Steps: 1"));       // no reader
    EXPECT_FALSE(meta("h.csv", "Steps: 1"));
}

TEST(TextFiles, OnlyTheFirstFourMebibytesAreRead) {
    TempFolder dir;
    const size_t cut = 4u << 20;
    std::string beyond(cut, 'a');
    beyond += "Steps: 1";
    EXPECT_FALSE(extract_file_metadata(dir.write("far.txt", beyond)).metadata);
    std::string early = "Steps: 1" + std::string(cut - 9, 'a');
    early += "\xC3\xA9 more";  // the cut falls inside the two-byte character
    EXPECT_FALSE(extract_file_metadata(dir.write("split.txt", early)).metadata);
}

}  // namespace
}  // namespace tessary
