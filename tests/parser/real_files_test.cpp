// Real images written by generator front ends, read as they are.
#include <gtest/gtest.h>

#include "parser/dialects.hpp"
#include "parser/extract.hpp"

namespace tessary {
namespace {

// TESSARY_SHARED_DIR has to be a macro that expands to a path, supplied by the build. The name
// must stay relative, because operator/ drops the left side when the right side is absolute.
std::filesystem::path fixture(const char* name) {
    return std::filesystem::path(TESSARY_SHARED_DIR) / "fixtures/third-party/sd-parsers" / name;
}

// The line breaks matter here: the parser splits sections at line starts and also stores its input
// in raw_parameters_text, so one differing byte fails the record comparison.
const char* const kDuck =
    "photo of a duck\nNegative prompt: monochrome\nSteps: 15, Sampler: UniPC, CFG scale: 5, Seed: 235284042, "
    "Size: 512x400, Model hash: c0d1994c73, Model: realistic_realisticVisionV20_v20";

// The container hands exactly this text to the web UI parser.
void expect_duck(const ParsedFileInfo& r) {
    // A failed ASSERT leaves only this helper, and the calling test goes on with its next file.
    ASSERT_TRUE(r.metadata);
    EXPECT_EQ(*r.metadata, parse_sdwebui_parameters(kDuck));
    // Checked as a literal because the comparison above would also hold if both parses missed the
    // seed.
    EXPECT_EQ(r.metadata->seed, 235284042);
    EXPECT_EQ(r.dimensions, (std::pair<uint32_t, uint32_t>{1, 1}));
}

TEST(RealFileContainers, WebUiPngAndJpegUserComment) {
    expect_duck(extract_file_metadata(fixture("sdwebui/automatic1111_cropped.png")));
    // Big-endian UTF-16 UserComment in a big-endian TIFF block.
    expect_duck(extract_file_metadata(fixture("sdwebui/automatic1111_cropped.jpg")));
    // Parameters hidden in the alpha channel are not read.
    const auto s = extract_file_metadata(fixture("sdwebui/automatic1111_stealth.png"));
    EXPECT_FALSE(s.metadata);
    // The size proves that the file was opened and its header read, so the absent metadata is not
    // just a failed read.
    EXPECT_EQ(s.dimensions, (std::pair<uint32_t, uint32_t>{64, 64}));
}

TEST(RealFileContainers, NovelAiComment) {
    const auto r = extract_file_metadata(fixture("novelai/novelai1_cropped.png"));
    ASSERT_TRUE(r.metadata);
    EXPECT_EQ(r.metadata->tool_type, "novelai");
    // This seed is above 2147483647, so it would not survive a signed 32-bit field.
    EXPECT_EQ(r.metadata->seed, 2253955223);
    EXPECT_EQ(r.dimensions, (std::pair<uint32_t, uint32_t>{1, 1}));
}

TEST(RealFileContainers, ComfyUiPromptAndWorkflowChunks) {
    struct Case {
        const char* name;
        // Expected length in bytes of the workflow text. Together with the prefix check below it
        // shows that the chunk arrived whole, without storing the JSON here.
        size_t workflow_bytes;
    };
    for (const Case c : {Case{"comfyui/img2img_cropped.png", 3421}, {"comfyui/night_evening_day_morning_cropped.png", 12799},
                         {"comfyui/noisy_latents_3_subjects_cropped.png", 14563},
                         {"comfyui/unclip_2pass_cropped.png", 10336}}) {
        const auto r = extract_file_metadata(fixture(c.name));
        ASSERT_TRUE(r.metadata) << c.name;
        EXPECT_EQ(r.metadata->tool_type, "comfyui") << c.name;
        ASSERT_TRUE(r.metadata->raw_workflow_json) << c.name;
        EXPECT_EQ(r.metadata->raw_workflow_json->size(), c.workflow_bytes) << c.name;
        // Searching backwards from position 0 can match only at the start, so 0 means the text has
        // this prefix and anything else gives npos.
        EXPECT_EQ(r.metadata->raw_workflow_json->rfind("{\"last_node_id\": ", 0), 0u) << c.name;
        EXPECT_EQ(r.dimensions, (std::pair<uint32_t, uint32_t>{1, 1})) << c.name;
    }
}

TEST(RealFileContainers, OtherDialectsAndBrokenFiles) {
    // A JSON "parameters" text still goes to the web UI parser, as is.
    const auto f = extract_file_metadata(fixture("other/fooocus1_cropped.png"));
    ASSERT_TRUE(f.metadata);
    EXPECT_EQ(f.metadata->tool_type, "sdwebui");
    // The full length shows that the JSON was kept uncut, although it has no web UI layout.
    EXPECT_EQ(f.metadata->raw_parameters_text->size(), 2455u);
    for (const char* name : {"other/invokeai_dream1.png", "other/invokeai_imeta1.png", "other/invokeai_sdmeta1.png",
                             "bad/empty_image.png", "bad/empty_image.jpg",
                             "bad/text_after_idat.png"}) {  // its parameters are in a zTXt chunk
        const auto r = extract_file_metadata(fixture(name));
        EXPECT_FALSE(r.metadata) << name;
        EXPECT_EQ(r.dimensions, (std::pair<uint32_t, uint32_t>{1, 1})) << name;
    }
    // With no bytes there is no signature or header, so even the size is missing, unlike the files
    // above.
    const auto e = extract_file_metadata(fixture("bad/empty_file.png"));
    EXPECT_FALSE(e.metadata);
    EXPECT_FALSE(e.dimensions);
}

}  // namespace
}  // namespace tessary
