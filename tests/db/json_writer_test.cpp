/*
 * Compares the JSON text of the catalog's records byte for byte and checks the readers that take
 * kinds, LoRA lists and string lists back in. Number layout and string escapes are tested on their
 * own first and then show again inside whole records and event payloads. Writers add to the string
 * they are given without clearing it, which is why it is cleared between uses. Readers give a
 * value or turn down the whole input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "db/records_json.hpp"

namespace tessary {
namespace {

std::string f32(float v) { std::string s; append_json_f32(s, v); return s; }
std::string f64(double v) { std::string s; append_json_f64(s, v); return s; }
std::string str(std::string_view v) { std::string s; append_json_string(s, v); return s; }

TEST(JsonFloat, LayoutAtEachWidth) {
    struct Case { float in; const char* out; };
    // Whole numbers get ".0", and other values take the shortest digits that read back as the same
    // 32-bit value. Plain digits still serve for 1e12 and 1e-6, while 1e13 and 1.5e-7 switch to an
    // exponent, written with a "+" when positive.
    const Case f32_cases[] = {
        {7.0f, "7.0"}, {7.5f, "7.5"}, {0.8f, "0.8"}, {1200.0f, "1200.0"}, {0.00042f, "0.00042"},
        {1e13f, "1e+13"}, {1e12f, "1000000000000.0"}, {1.5e-7f, "1.5e-7"}, {1e-6f, "0.000001"},
        {0.0f, "0.0"}, {-0.0f, "-0.0"}, {-2.25f, "-2.25"}, {3.4028235e38f, "3.4028235e+38"},
    };
    for (const auto& c : f32_cases) EXPECT_EQ(f32(c.in), c.out) << c.out;

    struct Case64 { double in; const char* out; };
    // 0.8f widened to a double shows the digits the float really held, so a value has to be
    // written at its own width. The switch to an exponent also lies elsewhere: 1e15 is still plain
    // and 1e16 is not, 1.5e-5 is plain and 1.5e-6 is not.
    const Case64 f64_cases[] = {
        {static_cast<double>(0.8f), "0.800000011920929"}, {7.0, "7.0"}, {12.5, "12.5"},
        {1e15, "1000000000000000.0"}, {1e16, "1e+16"}, {1.5e-5, "0.000015"}, {1.5e-6, "1.5e-6"},
        {123456.789, "123456.789"}, {5e-324, "5e-324"}, {-1e100, "-1e+100"},
    };
    for (const auto& c : f64_cases) EXPECT_EQ(f64(c.in), c.out) << c.out;

    // JSON has no number for NaN or infinity, so they become null.
    EXPECT_EQ(f32(std::nanf("")), "null");
    EXPECT_EQ(f32(std::numeric_limits<float>::infinity()), "null");
    EXPECT_EQ(f64(-std::numeric_limits<double>::infinity()), "null");
    EXPECT_EQ(f64(std::nan("")), "null");
}

TEST(JsonString, Escapes) {
    EXPECT_EQ(str("a\"b\\c/d"), "\"a\\\"b\\\\c/d\"");
    EXPECT_EQ(str("\b\t\n\f\r"), "\"\\b\\t\\n\\f\\r\"");
    // The explicit length keeps the leading zero byte, which would otherwise end the text. Control
    // characters without a short escape take the four-digit hex form.
    EXPECT_EQ(str(std::string("\x00\x01\x1f", 3)), "\"\\u0000\\u0001\\u001f\"");
    EXPECT_EQ(str("\x7f"), "\"\x7f\"");
    EXPECT_EQ(str("猫 ✓ 😀"), "\"猫 ✓ 😀\"");
    // Invalid UTF-8 never reaches the output; escapes still apply after it.
    EXPECT_EQ(str("a\xff\"b"), "\"a\xEF\xBF\xBD\\\"b\"");
    EXPECT_EQ(str("é\xc3"), "\"é\xEF\xBF\xBD\"");
    // Long runs are skipped a word at a time; every special byte still counts.
    const std::string a(20, 'a'), b(9, 'b'), c(10, 'c');
    EXPECT_EQ(str(a + "\"" + b + "\x01" + "é" + c + "\\" + "\x7f~ " + a),
              "\"" + a + "\\\"" + b + "\\u0001" + "é" + c + "\\\\" + "\x7f~ " + a + "\"");
    // The pieces are joined with "+" because an "a" directly after the hex escape would be read as
    // another hex digit.
    EXPECT_EQ(str(a + "\x1f" + a + "\xff" + a), "\"" + a + "\\u001f" + a + "\xEF\xBF\xBD" + a + "\"");
}

TEST(JsonString, MeasuredSizeIsTheWrittenSize) {
    const std::string a(20, 'a');
    // The size counts the surrounding quotes and the escapes: the text of a, 0xff, a quote and b
    // is 4 bytes long but takes 1 + 3 + 2 + 1 plus two quotes, 9 in all.
    for (const std::string& t : {std::string(), std::string("plain"), std::string("a\"b\\c/d"),
                                 std::string("\b\t\n\f\r"), std::string("\x00\x01\x1f\x7f", 4),
                                 std::string("猫 ✓ 😀"), std::string("a\xff\"b"), std::string("é\xc3"),
                                 a + "\x1f" + a + "\xff" + a, a + "\"" + a + "é\\" + a})
        EXPECT_EQ(json_string_size(t), str(t).size()) << t;
}

TEST(RecordJson, MediaItemWithAndWithoutMetadata) {
    MediaItem it;
    it.id = "0123";
    it.path = "/p/a.png";
    it.file_name = "a.png";
    it.directory = "/p";
    it.extension = "png";
    it.media_type = MediaType::Image;
    // The largest unsigned 64-bit value must come out digit for digit; neither a signed 64-bit
    // integer nor a double holds it exactly.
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
    m.loras = {{"x", 1.0f}, {"y", 0.8f}};
    m.steps = 20;
    m.cfg_scale = 7.0f;
    m.tags = {"cat", "dog"};
    it.metadata = m;
    it.has_metadata = true;
    it.width = 512;
    it.height = 768;
    it.duration_seconds = 1.5;
    it.media_type = MediaType::Video;
    out.clear();
    write_media_item_list_json(out, {it, it});
    // In a raw string the "\n" of the prompt is the two characters of the escape, not a line
    // break. The weight 0.8 stays short because it is written at 32-bit width.
    const std::string one =
        R"({"id":"0123","path":"/p/a.png","file_name":"a.png","directory":"/p","extension":"png",)"
        R"("media_type":"video","file_size":18446744073709551615,"created_at":-5,"modified_at":1700000000,)"
        R"("width":512,"height":768,"duration_seconds":1.5,"has_metadata":true,"is_favorite":false,)"
        R"("rating":0,"metadata":{"tool_type":"sdwebui","positive_prompt":"line\n\"q\" 猫",)"
        R"("negative_prompt":null,"model_name":null,"loras":[{"name":"x","weight":1.0},{"name":"y","weight":0.8}],)"
        R"("seed":null,"steps":20,"sampler":null,"cfg_scale":7.0,"raw_workflow_json":null,)"
        R"("raw_parameters_text":null,"tags":["cat","dog"]}})";
    EXPECT_EQ(out, "[" + one + "," + one + "]");

    out.clear();
    write_generation_metadata_json(out, std::nullopt);
    EXPECT_EQ(out, "null");
    out.clear();
    write_media_item_list_json(out, {});
    EXPECT_EQ(out, "[]");
}

TEST(RecordJson, ScanRecordsAndEmit) {
    std::string out;
    write_scan_progress_json(out, ScanProgress{500, 1234, ""});
    EXPECT_EQ(out, R"({"current":500,"total":1234,"current_file":""})");
    out.clear();
    write_scan_result_json(out, ScanResult{1, 2, 3, 4, 0.5, 12.0, 1e16, std::nan("")});
    EXPECT_EQ(out, R"({"added":1,"updated":2,"deleted":3,"total_scanned":4,"duration_discovery_ms":0.5,)"
                   R"("duration_parse_ms":12.0,"duration_db_ms":1e+16,"total_duration_ms":null})");

    // Takes the application's place: it keeps the last event, then fails if the payload holds
    // "fail", which the second call brings in through the file name. That error has to reach the
    // caller unchanged.
    struct Recorder : AppHandle {
        std::string event, payload;
        Result<void> emit(std::string_view e, std::string p) override {
            event = e;
            payload = std::move(p);
            if (payload.find("fail") != std::string::npos) return make_error("emit failed");
            return {};
        }
    } app;
    ASSERT_TRUE(emit_scan_progress(app, ScanProgress{1, 2, "/a/b.png"}).ok());
    EXPECT_EQ(app.event, "scan-progress");
    EXPECT_EQ(app.payload, R"({"current":1,"total":2,"current_file":"/a/b.png"})");
    auto r = emit_scan_progress(app, ScanProgress{1, 2, "fail"});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "emit failed");
}

TEST(RecordJson, MediaTypeReader) {
    struct Case { const char* json; const char* result; };
    // A kind is accepted as a string or as a map with that single key and a null value. Names must
    // match in case, so "Image" is turned down in both forms.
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
    // An entry is an object with its keys in either order, unknown keys ignored, or an array of
    // exactly name and weight. One bad entry, a key given twice or text after the list rejects the
    // whole list; an empty list is valid, while empty text and null are not.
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
    // String lists are read as strictly: space around the list is fine, but one element that is no
    // string rejects it whole.
    EXPECT_EQ(read_string_list_json(R"( ["a","b"] )"), T({"a", "b"}));
    EXPECT_EQ(read_string_list_json(R"(["a",1])"), std::nullopt);
    EXPECT_EQ(read_string_list_json(R"({})"), std::nullopt);
}

}  // namespace
}  // namespace tessary
