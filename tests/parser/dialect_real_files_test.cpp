// The dialects on the text chunks of real generator PNGs.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "sampling.hpp"
#include "parser/dialects.hpp"

namespace tessary {
namespace {

using testing::Sampling;
using testing::sampling;

using Tags = std::vector<std::string>;

// The tEXt chunks of a PNG, keyword -> text (the test files are plain ASCII/UTF-8).
std::map<std::string, std::string> png_text(const std::string& name) {
    // A file that can't be opened gives an empty map, and the .at() calls in the tests then throw,
    // so a missing picture can't pass unseen.
    std::ifstream in(std::string(TESSARY_SHARED_DIR) + "/fixtures/third-party/sd-parsers/" + name, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being read as a function
    // declaration.
    const std::string d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<std::string, std::string> out;
    // Reads four bytes, highest first, as PNG stores numbers: 00 00 01 02 gives 258. Each byte
    // goes through uint8_t because char may be signed, and 0x80 and above would otherwise fill the
    // upper bits. The caller must make sure that i + 3 is inside the data.
    auto u32 = [&](size_t i) {
        return (uint32_t(uint8_t(d[i])) << 24) | (uint32_t(uint8_t(d[i + 1])) << 16) | (uint32_t(uint8_t(d[i + 2])) << 8) |
               uint32_t(uint8_t(d[i + 3]));
    };
    // Starts after the 8-byte PNG signature. The condition guarantees the 8 bytes of length and
    // type that are read next.
    for (size_t i = 8; i + 8 <= d.size();) {
        const size_t n = u32(i);
        const std::string type = d.substr(i + 4, 4);
        // Stops at a chunk whose stated length runs past the end of the file, before its data is
        // cut out.
        if (i + 8 + n > d.size() || type == "IEND") break;
        if (type == "tEXt") {
            const std::string data = d.substr(i + 8, n);
            // A zero byte separates keyword and text. A chunk without one is skipped, and a
            // repeated keyword keeps its last text.
            const size_t z = data.find('\0');
            if (z != std::string::npos) out[data.substr(0, z)] = data.substr(z + 1);
        }
        // 12 is the length, type and checksum, 4 bytes each, around n bytes of data. The checksum
        // is stepped over without being compared.
        i += 12 + n;
    }
    return out;
}

// The negative prompt shared by the area composition and noisy latents pictures, where encoders
// repeat it and it must still come out once.
const char* kNegative27 =
    "(hands), text, error, cropped, (worst quality:1.2), (low quality:1.2), normal quality, (jpeg artifacts:1.3), "
    "signature, watermark, username, blurry, artist name, monochrome, sketch, censorship, censor, (copyright:1.2), "
    "extra legs, (forehead mark) (depth of field) (emotionless) (penis) (pumpkin)";

// The picture holds the same graph as API prompt and as UI workflow, so both walks should agree.
// The model name is the one difference.
TEST(RealFiles, ComfyUiImg2Img) {
    const auto chunks = png_text("comfyui/img2img_cropped.png");
    const GenerationMetadata p = parse_comfyui_json(chunks.at("prompt"));
    EXPECT_EQ(p.positive_prompt, "photograph of victorian woman with wings, sky clouds, meadow grass");
    EXPECT_EQ(p.tags, (Tags{"photograph of victorian woman with wings", "sky clouds", "meadow grass"}));
    EXPECT_EQ(p.negative_prompt, "watermark, text");
    EXPECT_EQ(p.model_name, std::nullopt);  // "CheckpointLoader" is no known loader class
    EXPECT_EQ(sampling(p), (Sampling{280823642470253, 20u, 8.0f, "sample_dpmpp_2m"}));
    EXPECT_TRUE(p.loras.empty());

    const GenerationMetadata w = parse_comfyui_json(chunks.at("workflow"));
    EXPECT_EQ(w.positive_prompt, p.positive_prompt);
    EXPECT_EQ(w.tags, p.tags);
    EXPECT_EQ(w.negative_prompt, "watermark, text");
    EXPECT_EQ(w.model_name, "v1-5-pruned-emaonly.ckpt");  // the loader's file name, by the fallback
    EXPECT_EQ(sampling(w), (Sampling{280823642470253, 20u, 8.0f, "sample_dpmpp_2m"}));
}

TEST(RealFiles, ComfyUiUnclipTwoPass) {
    const auto chunks = png_text("comfyui/unclip_2pass_cropped.png");
    const GenerationMetadata p = parse_comfyui_json(chunks.at("prompt"));
    // Both passes' positive encoders in id-text order ("49" before "6").
    EXPECT_EQ(p.positive_prompt,
              "beautiful scenery landscape outdoors mountains\n\n(waifu, anime, exceptional, best aesthetic, new, newest, "
              "best quality, masterpiece, extremely detailed:1.2)");
    // The first piece, 46 characters long, is over the 40 allowed for a tag and is left out.
    // Brackets around a tag are removed, but a weight stays, as in "extremely detailed:1.2".
    EXPECT_EQ(p.tags, (Tags{"waifu", "anime", "exceptional", "best aesthetic", "new", "newest", "best quality",
                            "masterpiece", "extremely detailed:1.2"}));
    ASSERT_TRUE(p.negative_prompt);
    EXPECT_TRUE(p.negative_prompt->starts_with("(hands), text, error, cropped, (jpeg artifacts:1.3)"));
    // Looks at the seam: the first pass's negative text ends, and the second's follows after a
    // blank line. The double space inside the text is left as it is.
    EXPECT_NE(p.negative_prompt->find("(forehead mark)  (penis)\n\nlowres, (bad anatomy)"), std::string::npos);
    EXPECT_EQ(p.model_name, "cardosAnimated_v20.safetensors");
    // Sampler "41" sorts after "3" and replaces its values.
    EXPECT_EQ(sampling(p), (Sampling{119080905858220, 8u, 9.0f, "dpmpp_sde"}));

    // The workflow's first sampler reaches its prompt through two unCLIP nodes.
    const GenerationMetadata w = parse_comfyui_json(chunks.at("workflow"));
    // The workflow walk reports one sampler's prompt, where the API walk above joined both passes.
    // Its negative side likewise starts with "lowres", the second piece above.
    EXPECT_EQ(w.positive_prompt,
              "(waifu, anime, exceptional, best aesthetic, new, newest, best quality, masterpiece, extremely detailed:1.2)");
    ASSERT_TRUE(w.negative_prompt);
    EXPECT_TRUE(w.negative_prompt->starts_with("lowres, (bad anatomy)"));
    EXPECT_EQ(sampling(w), (Sampling{1106257833005336, 26u, 8.0f, "uni_pc_bh2"}));
}

TEST(RealFiles, ComfyUiAreaComposition) {
    // The map is a temporary, but it lives until the whole expression ends, so the reference from
    // .at() is valid during the call.
    const GenerationMetadata p = parse_comfyui_json(png_text("comfyui/night_evening_day_morning_cropped.png").at("prompt"));
    // Encoders behind the combiners are positive; the two equal negatives appear once.
    EXPECT_EQ(p.positive_prompt,
              "(best quality) (evening:1.2) (sky:1.2) (clouds) (colorful) (HDR:1.2) (sunset:1.3)\n\n"
              "(best quality) (night:1.3) (darkness) sky (black) (stars:1.2) (galaxy:1.2) (space) (universe)\n\n"
              "(best quality) (daytime:1.2) sky (blue)\n\n"
              "(best quality) beautiful (HDR:1.2) (realistic:1.2) landscape breathtaking amazing view nature scenery "
              "photograph forest mountains ocean daytime night evening morning, (sky:1.2)\n\n"
              "(masterpiece) (best quality) morning sky\n\n"
              "(masterpiece) (best quality) beautiful landscape breathtaking amazing view nature photograph forest "
              "mountains ocean (sky) national park scenery");
    EXPECT_EQ(p.negative_prompt, kNegative27);
    EXPECT_EQ(p.model_name, "AbyssOrangeMix2_hard.safetensors");
    EXPECT_EQ(sampling(p), (Sampling{335608130539327, 13u, 8.5f, "dpmpp_sde"}));
}

TEST(RealFiles, ComfyUiNoisyLatents) {
    const auto chunks = png_text("comfyui/noisy_latents_3_subjects_cropped.png");
    const GenerationMetadata p = parse_comfyui_json(chunks.at("prompt"));
    ASSERT_TRUE(p.positive_prompt);
    // The no-break space within the prompt is kept and not turned into a plain one.
    EXPECT_TRUE(p.positive_prompt->starts_with("(solo) girl (flat chest:0.9), (fennec ears:1.0)\u00a0 (fox ears:1.0)"));
    EXPECT_TRUE(p.positive_prompt->ends_with("(school uniform)\n\nsky clouds nature national park beautiful winter snow "
                                             "scenery HDR landscape"));
    // The negative text must not leak to the positive side, though this graph has several samplers
    // and encoders.
    EXPECT_EQ(p.positive_prompt->find("(hands), text"), std::string::npos);
    EXPECT_EQ(p.negative_prompt, kNegative27);
    // The API graph gives no model name; the workflow of the same picture does, as checked further
    // down.
    EXPECT_EQ(p.model_name, std::nullopt);
    // The last sampler in id-text order ("73") decides; "58"'s noise seed of 0 is no seed.
    EXPECT_EQ(sampling(p), (Sampling{200072334202574, 16u, 7.0f, "sample_dpmpp_sde"}));

    // The first sampler in array order is a KSamplerAdvanced, whose widgets are
    // [add_noise, seed, control, steps, cfg, sampler, ...]: all four settings
    // come from it, none shifted by one place.
    const GenerationMetadata w = parse_comfyui_json(chunks.at("workflow"));
    // Only the first sampler's prompt is taken, so the character prompts that open the API result
    // are absent here.
    EXPECT_EQ(w.positive_prompt, "sky clouds nature national park beautiful winter snow scenery HDR landscape (sunset)");
    EXPECT_TRUE(w.tags.empty());  // its one piece is longer than 40 characters
    EXPECT_EQ(w.negative_prompt, kNegative27);
    EXPECT_EQ(w.model_name, "Anything-V3.0.ckpt");
    EXPECT_EQ(sampling(w), (Sampling{512136241112371, 16u, 7.0f, "sample_dpmpp_sde"}));
}

TEST(RealFiles, WebUiParameters) {
    const std::string text = png_text("sdwebui/automatic1111_cropped.png").at("parameters");
    const GenerationMetadata m = parse_sdwebui_parameters(text);
    EXPECT_EQ(m.positive_prompt, "photo of a duck");
    EXPECT_EQ(m.tags, Tags{"photo of a duck"});
    EXPECT_EQ(m.negative_prompt, "monochrome");
    EXPECT_EQ(sampling(m), (Sampling{235284042, 15u, 5.0f, "UniPC"}));
    EXPECT_EQ(m.model_name, "realistic_realisticVisionV20_v20");
    // This entry keeps the whole input as raw text beside the parsed fields.
    EXPECT_EQ(m.raw_parameters_text, text);
}

TEST(RealFiles, NovelAiComment) {
    // The NovelAI entry takes parsed JSON and not text, so the chunk is parsed first and checked
    // before use.
    const auto comment = parse_json(png_text("novelai/novelai1_cropped.png").at("Comment"));
    ASSERT_TRUE(comment);
    const GenerationMetadata m = parse_novelai_comment(*comment);
    EXPECT_EQ(m.tool_type, "novelai");
    // A missing prompt leaves the field unset and the tags empty, without affecting the negative
    // prompt and the settings below.
    EXPECT_FALSE(m.positive_prompt);  // this comment has no "prompt" key
    EXPECT_TRUE(m.tags.empty());
    ASSERT_TRUE(m.negative_prompt);
    EXPECT_TRUE(m.negative_prompt->starts_with("lowres, bad anatomy, bad hands"));
    EXPECT_EQ(sampling(m), (Sampling{2253955223, 50u, 10.0f, "k_euler_ancestral"}));
}

// Entries do not reject the output of other tools. The tool name says which parser ran, not which
// program made the picture.
TEST(RealFiles, OtherToolsStayRecords) {
    // Parameters JSON of another front end: no settings line, one prompt line.
    const GenerationMetadata f = parse_sdwebui_parameters(png_text("other/fooocus1_cropped.png").at("parameters"));
    EXPECT_EQ(f.tool_type, "sdwebui");
    EXPECT_FALSE(f.steps);
    // With no settings line to cut off, the JSON text itself ends up as the prompt.
    EXPECT_TRUE(f.positive_prompt);
    // JSON of other tools holds no ComfyUI graph.
    for (const auto& [file, key] : {std::pair{"other/invokeai_imeta1.png", "invokeai_metadata"},
                                    std::pair{"other/invokeai_sdmeta1.png", "sd-metadata"}}) {
        // The keyword differs per file, so each pair names the picture and the chunk to read from
        // it.
        const GenerationMetadata m = parse_comfyui_json(png_text(file).at(key));
        EXPECT_EQ(m.tool_type, "comfyui") << file;
        EXPECT_FALSE(m.model_name) << file;
    }
}

}  // namespace
}  // namespace tessary
