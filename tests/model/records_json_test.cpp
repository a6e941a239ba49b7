/*
 * Fixes the JSON text of the records byte for byte, including key order and number format, and
 * checks the readers that turn JSON back into media types, LoRA lists and string lists. The
 * writers fill a string passed in by the caller. The media type reader takes a parsed value and
 * explains a refusal, whereas the two list readers take raw text and answer bad input with an
 * empty optional.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "model/records_json.hpp"

namespace tessary {
namespace {

TEST(RecordJson, MediaItemWithAndWithoutMetadata) {
    MediaItem it;
    it.id = "0123";
    it.path = "/p/a.png";
    it.file_name = "a.png";
    it.directory = "/p";
    it.extension = "png";
    it.media_type = MediaType::Image;
    // The largest unsigned 64-bit value, which would lose digits if it passed through a double.
    // The negative created_at below checks that times are written as signed.
    it.file_size = 18446744073709551615ull;
    it.created_at = -5;
    it.modified_at = 1700000000;
    std::string out;
    write_media_item_list_json(out, {it});
    EXPECT_EQ(out,
              R"([{"id":"0123","path":"/p/a.png","file_name":"a.png","directory":"/p","extension":"png",)"
              R"("media_type":"image","file_size":18446744073709551615,"created_at":-5,"modified_at":1700000000,)"
              R"("width":null,"height":null,"duration_seconds":null,"has_metadata":false,"is_favorite":false,)"
              R"("rating":0,"metadata":null}])");

    GenerationMetadata m;
    m.tool_type = "sdwebui";
    m.positive_prompt = "line\n\"q\" 猫";
    // Weights are floats and must be printed with the shortest digits that identify the float.
    // Widened to double, 0.8f would come out as 0.800000011920929. A whole weight keeps its ".0".
    m.loras = {{"x", 1.0f}, {"y", 0.8f}};
    m.steps = 20;
    m.cfg_scale = 7.0f;
    m.tags = {"cat", "dog"};
    it.metadata = m;
    it.has_metadata = true;
    it.width = 512;
    it.height = 768;
    // Optional fields are written as null when unset, as in the first half, and are not left out.
    it.duration_seconds = 1.5;
    it.media_type = MediaType::Video;
    out.clear();
    write_media_item_list_json(out, {it, it});
    const std::string one =
        R"({"id":"0123","path":"/p/a.png","file_name":"a.png","directory":"/p","extension":"png",)"
        R"("media_type":"video","file_size":18446744073709551615,"created_at":-5,"modified_at":1700000000,)"
        R"("width":512,"height":768,"duration_seconds":1.5,"has_metadata":true,"is_favorite":false,)"
        R"("rating":0,"metadata":{"tool_type":"sdwebui","positive_prompt":"line\n\"q\" 猫",)"
        R"("negative_prompt":null,"model_name":null,"loras":[{"name":"x","weight":1.0},{"name":"y","weight":0.8}],)"
        R"("seed":null,"steps":20,"sampler":null,"cfg_scale":7.0,"raw_workflow_json":null,)"
        R"("raw_parameters_text":null,"tags":["cat","dog"]}})";
    EXPECT_EQ(out, "[" + one + "," + one + "]");

    // Cleared before each reuse so that an expectation covers the text of one call alone.
    out.clear();
    write_generation_metadata_json(out, std::nullopt);
    EXPECT_EQ(out, "null");
    out.clear();
    write_media_item_list_json(out, {});
    EXPECT_EQ(out, "[]");
}

TEST(RecordJson, ScanRecords) {
    std::string out;
    write_scan_progress_json(out, ScanProgress{500, 1234, ""});
    EXPECT_EQ(out, R"({"current":500,"total":1234,"current_file":""})");
    out.clear();
    // JSON has no way to write NaN, so it becomes null. Whole durations keep ".0", and 1e16
    // switches to exponent form.
    write_scan_result_json(out, ScanResult{1, 2, 3, 4, 0.5, 12.0, 1e16, std::nan("")});
    EXPECT_EQ(out, R"({"added":1,"updated":2,"deleted":3,"total_scanned":4,"duration_discovery_ms":0.5,)"
                   R"("duration_parse_ms":12.0,"duration_db_ms":1e+16,"total_duration_ms":null})");
}

TEST(RecordJson, MediaTypeReader) {
    struct Case { const char* json; const char* result; };
    // A type may be a plain string or a map with one key whose value is null. Names are
    // case-sensitive and an unknown one gives the same message in both forms. A map with no keys
    // and a map with two share one error, while {"image":1} passes on its name and fails on its
    // value.
    const Case cases[] = {
        {R"("video")", "video"},
        {R"({"audio":null})", "audio"},
        {R"("Image")", "unknown variant `Image`, expected one of `image`, `video`, `audio`, `text`, `other`"},
        {R"({"Image":null})", "unknown variant `Image`, expected one of `image`, `video`, `audio`, `text`, `other`"},
        {R"(3)", "invalid type: integer `3`, expected string or map"},
        {R"(null)", "invalid type: null, expected string or map"},
        {R"(["image"])", "invalid type: sequence, expected string or map"},
        {R"({})", "invalid value: map, expected map with a single key"},
        {R"({"image":null,"video":null})", "invalid value: map, expected map with a single key"},
        {R"({"image":1})", "invalid type: integer `1`, expected unit"},
    };
    for (const auto& c : cases) {
        auto r = media_type_from_json(Json::parse(c.json));
        EXPECT_EQ(r.ok() ? std::string(media_type_text(*r)) : r.error(), c.result) << c.json;
    }
}

TEST(RecordJson, LoraListReader) {
    struct Case { const char* text; std::optional<std::vector<LoraInfo>> out; };
    using L = std::vector<LoraInfo>;
    // An entry is either an object, with its keys in any order and extra keys ignored, or an array
    // of exactly a name and a weight. Integer weights are accepted and quoted ones are not. A
    // single bad entry, a repeated name key or text after the closing bracket rejects the whole
    // list, whereas "[]" is a valid empty list and not a failure.
    const Case cases[] = {
        {R"([{"name":"a","weight":0.5,"extra":1}])", L{{"a", 0.5f}}},
        {R"( [["b", 2], {"weight":-1, "name":"c"}] )", L{{"b", 2.0f}, {"c", -1.0f}}},
        {R"([{"name":"a","weight":0.800000011920929}])", L{{"a", 0.8f}}},
        {"[]", L{}},
        {R"([{"name":"a"}])", std::nullopt},
        {R"([{"name":"a","weight":1,"name":"b"}])", std::nullopt},
        {R"([{"name":"a","weight":"1"}])", std::nullopt},
        {R"([["a"]])", std::nullopt},
        {R"([["a",1,2]])", std::nullopt},
        {R"([] x)", std::nullopt},
        {"", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(read_lora_list_json(c.text), c.out) << c.text;
    // Repeated keys deeper down, inside an ignored value, are no concern.
    EXPECT_TRUE(read_lora_list_json(R"([{"name":"a","weight":1,"x":{"k":1,"k":2}}])").has_value());

    using T = std::vector<std::string>;
    EXPECT_EQ(read_string_list_json(R"( ["a","b"] )"), T({"a", "b"}));
    // One element that is not a string rejects the list, so no partial result is returned.
    EXPECT_EQ(read_string_list_json(R"(["a",1])"), std::nullopt);
    EXPECT_EQ(read_string_list_json(R"({})"), std::nullopt);
}

}  // namespace
}  // namespace tessary
