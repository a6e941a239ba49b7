// JPEG marker walk, WebP chunks and the EXIF/XMP analysis.
#include <gtest/gtest.h>

#include "builders.hpp"
#include "common/text.hpp"
#include "parser/containers.hpp"
#include "parser/dialects.hpp"
#include "parser/extract.hpp"

namespace tessary {
namespace {

using namespace tessary::testing;

const std::string kParams = "a cat\nNegative prompt: dog\nSteps: 20, Seed: 5";
const std::string kXmpSig = std::string("http://ns.adobe.com/xap/1.0/") + nul();

TEST(JpegReader, SizesAndWalkEnds) {
    TempFolder dir;
    const auto dims = [&](const std::string& b) { return extract_file_metadata(dir.write("j.jpg", b)).dimensions; };
    EXPECT_EQ(dims(jpeg_file({jpeg_segment(0xE0, "JFIF"), jpeg_sof(0xC0, 800, 600)})), (Dimensions{800, 600}));
    EXPECT_EQ(dims(jpeg_file({jpeg_sof(0xC2, 33, 44)})), (Dimensions{33, 44}));  // progressive
    EXPECT_EQ(dims(jpeg_file({jpeg_sof(0xC3, 33, 44)})), std::nullopt);         // lossless
    EXPECT_EQ(dims(jpeg_file({jpeg_segment(0xC0, bytes({8, 0, 1, 0}))})), std::nullopt);  // length 6
    // Fill bytes before a marker are passed over.
    EXPECT_EQ(dims(bytes({0xFF, 0xD8, 0xFF, 0xFF, 0xFF}) + jpeg_sof(0xC0, 5, 6).substr(1)), (Dimensions{5, 6}));
    // Not FF after FF D8: nothing; a stray byte later ends the walk with what was found.
    EXPECT_EQ(dims(bytes({0xFF, 0xD8, 0x00}) + jpeg_sof(0xC0, 5, 6)), std::nullopt);
    EXPECT_EQ(dims(bytes({0xFF, 0xD8}) + jpeg_sof(0xC0, 5, 6) + "x" + jpeg_sof(0xC0, 9, 9)), (Dimensions{5, 6}));
    // A file ending in fill bytes ends the walk instead of looping.
    EXPECT_EQ(dims(bytes({0xFF, 0xD8}) + jpeg_sof(0xC0, 7, 8) + std::string(9, '\xFF')), (Dimensions{7, 8}));
    EXPECT_EQ(dims(bytes({0xFF, 0xD9})), std::nullopt);
}

TEST(JpegReader, ExifAndXmpSegmentsAreTakenApart) {
    TempFolder dir;
    const std::string exif = exif_with_user_comment(std::string("ASCII\0\0\0", 8) + kParams);
    const std::string xmp = kXmpSig + "<x:xmpmeta>no prompt here</x:xmpmeta>";
    const auto m = extract_file_metadata(
                       dir.write("e.jpeg", jpeg_file({jpeg_segment(0xE1, exif), jpeg_segment(0xE1, xmp),
                                                      jpeg_sof(0xC0, 10, 10)})))
                       .metadata;
    ASSERT_TRUE(m);
    EXPECT_EQ(m->tool_type, "sdwebui");
    // Only the comment text reaches the parser: no TIFF header, no NUL bytes.
    EXPECT_EQ(m->raw_parameters_text, kParams);

    // XMP with a prompt object is used when EXIF gives nothing.
    const std::string xmp2 = kXmpSig + R"(<rdf:li>prompt: {"1":{"class_type":"A","inputs":{}}}</rdf:li>)";
    const auto x = extract_file_metadata(dir.write("x.jpg", jpeg_file({jpeg_segment(0xE1, xmp2)}))).metadata;
    ASSERT_TRUE(x);
    EXPECT_EQ(x->tool_type, "comfyui");
}

TEST(ExifAnalysis, PromptAndWorkflowObjects) {
    const std::string p = R"({"3":{"class_type":"KSampler","inputs":{"seed":5}}})";
    const std::string w = R"({"nodes":[{"id":1,"type":"CLIPTextEncode","widgets_values":["a fox"]}]})";
    const std::string text = std::string("Exif\0\0", 6) + "junk\"prompt\": " + p + " \"workflow\":" + w;
    const auto m = analyze_exif_xmp_text(text, std::nullopt);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->raw_workflow_json, w);
    // Missing fields come from the workflow parse.
    GenerationMetadata want = parse_comfyui_json(p);
    ASSERT_FALSE(want.positive_prompt);
    want.positive_prompt = "a fox";
    want.tags = parse_comfyui_json(w).tags;
    want.raw_workflow_json = w;
    EXPECT_EQ(*m, want);
    EXPECT_EQ(m->seed, 5);

    // The pattern has no key boundary: a negative_prompt object before the
    // prompt key is the one cut out.
    const auto n = analyze_exif_xmp_text(R"({"negative_prompt": {"x": 1}, "prompt": )" + p + "}", std::nullopt);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, parse_comfyui_json(R"({"x": 1})"));

    // Only a workflow object; an unclosed prompt object counts as not found.
    const auto o = analyze_exif_xmp_text("workflow:" + w + " PROMPT : {\"never", std::nullopt);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->raw_workflow_json, w);
    // Unicode white space around the colon (U+3000).
    EXPECT_EQ(extract_json_after_match("prompt\xE3\x80\x80:\xE3\x80\x80{\"a\":1}", "(?i)prompt\\s*:\\s*\\{"),
              std::nullopt);  // RE2's own \s is ASCII: the readers write the class out
    EXPECT_TRUE(analyze_exif_xmp_text(std::string("prompt\xE3\x80\x80:\xE3\x80\x80") + p, std::nullopt));
    // A pattern that does not compile gives none.
    EXPECT_EQ(extract_json_after_match("prompt:{}", "(("), std::nullopt);
    EXPECT_EQ(extract_json_after_match("x Prompt :{\"a\":\"}\"} y", "(?i)prompt\\s*:\\s*\\{"), "{\"a\":\"}\"}");
}

TEST(ExifAnalysis, UserCommentRoutes) {
    // UNICODE comment in little-endian order after the big-endian test fails.
    const std::string le = exif_with_user_comment(std::string("UNICODE\0", 8) + utf16(kParams, false));
    auto m = analyze_exif_xmp_text(le, std::nullopt);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->raw_parameters_text, kParams);
    const std::string be = exif_with_user_comment(std::string("UNICODE\0", 8) + utf16(kParams, true));
    m = analyze_exif_xmp_text(be, std::nullopt);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->raw_parameters_text, kParams);
    // Not TIFF-structured: the raw scan takes everything after the code.
    m = analyze_exif_xmp_text("xx" + std::string("UNICODE\0", 8) + utf16(kParams, true), std::nullopt);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->raw_parameters_text, kParams);
    // A plain prompt with "masterpiece" yields no record.
    EXPECT_FALSE(analyze_exif_xmp_text(
        exif_with_user_comment(std::string("UNICODE\0", 8) + utf16("masterpiece, 1girl", true)), std::nullopt));
    // A comment holding a prompt object.
    m = analyze_exif_xmp_text(
        exif_with_user_comment(std::string("UNICODE\0", 8) +
                               utf16("masterpiece prompt: {\"1\":{\"class_type\":\"A\",\"inputs\":{}}}", true)),
        std::nullopt);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->tool_type, "comfyui");
    EXPECT_FALSE(analyze_exif_xmp_text(std::nullopt, std::nullopt));
    EXPECT_FALSE(analyze_exif_xmp_text(std::string(), std::string("nothing")));
}

TEST(Utf16, SurrogatesAndOddBytes) {
    EXPECT_EQ(decode_utf16(bytes({0xD8, 0x3D, 0xDE, 0x00, 0x00, 0x41, 0x42}), true), "\xF0\x9F\x98\x80" "A");
    EXPECT_EQ(decode_utf16(bytes({0x3D, 0xD8, 0x41, 0x00}), false), "\xEF\xBF\xBD" "A");  // lone high
    EXPECT_EQ(decode_utf16(bytes({0xDE, 0x00}), true), "\xEF\xBF\xBD");                   // lone low
}

TEST(WebpReader, ChunksSizesAndPayloads) {
    TempFolder dir;
    const auto read = [&](const std::string& b) { return extract_file_metadata(dir.write("w.webp", b)); };
    // VP8X wins; the VP8 chunk after it is skipped.
    const std::string vp8 = riff_chunk("VP8 ", bytes({0, 0, 0, 0x9D, 0x01, 0x2A, 0x10, 0x00, 0x20, 0x00}));
    EXPECT_EQ(read(webp_file({vp8x(300, 200), vp8})).dimensions, (Dimensions{300, 200}));
    EXPECT_EQ(read(webp_file({vp8})).dimensions, (Dimensions{16, 32}));
    // VP8L: first byte 2F gives the size; another byte none.
    const std::string l = bytes({0x2F, 0x3F, 0xC0, 0x0F, 0x00, 0, 0});
    EXPECT_EQ(read(webp_file({riff_chunk("VP8L", l)})).dimensions, (Dimensions{64, 64}));
    std::string nl = l;
    nl[0] = 0x2E;
    EXPECT_EQ(read(webp_file({riff_chunk("VP8L", nl)})).dimensions, std::nullopt);
    // Odd-sized chunk with its padding byte, then EXIF and XMP.
    const std::string xmp = R"(<x>prompt: {"1":{"class_type":"A","inputs":{}}}</x>)";
    const auto r = read(webp_file({riff_chunk("ODD!", "abc"), riff_chunk("EXIF", "II*" + nul() + "nothing"),
                                   riff_chunk("XMP ", xmp), vp8x(2, 3)}));
    EXPECT_EQ(r.dimensions, (Dimensions{2, 3}));
    ASSERT_TRUE(r.metadata);
    EXPECT_EQ(r.metadata->tool_type, "comfyui");
    // EXIF with the comment gives a record, and then XMP is not consulted.
    const auto e = read(webp_file(
        {riff_chunk("EXIF", exif_with_user_comment(std::string("ASCII\0\0\0", 8) + kParams)), riff_chunk("XMP ", xmp)}));
    ASSERT_TRUE(e.metadata);
    EXPECT_EQ(e.metadata->raw_parameters_text, kParams);
    // A 65 MiB EXIF chunk (sparse) is skipped, the XMP after it still read.
    const std::string head = "RIFF" + le32(0) + "WEBP" + "EXIF" + le32(65u << 20);
    const auto sparse = dir.write_sparse("big.webp", head + kParams, head.size() + (65u << 20),
                                         riff_chunk("XMP ", xmp));
    const auto s = extract_file_metadata(sparse);
    ASSERT_TRUE(s.metadata);
    EXPECT_EQ(s.metadata->tool_type, "comfyui");
    // Wrong signature; an EXIF chunk that claims more than the file holds.
    EXPECT_FALSE(read("RIFF" + le32(4) + "WAVE" + vp8x(2, 3)).dimensions);
    const auto h = read(webp_file({vp8x(4, 4)}) + "EXIF" + le32(0xFFFFFFF0) + "prompt: {}");
    EXPECT_EQ(h.dimensions, (Dimensions{4, 4}));
    EXPECT_FALSE(h.metadata);
}

}  // namespace
}  // namespace tessary
