/*
 * Checks the record parse_comfyui_json returns for whole texts: a bare API prompt, a bare UI
 * workflow, a wrapper object holding either or both, and input it can't use. Two constant graphs,
 * one per format, carry different values for the same settings, so an expected value also tells
 * which of the two was read. The wrapper cases build on both constants and fix when the workflow
 * is consulted and when prompt results are dropped. Refused input is compared as a whole record
 * with starting_record(), so a single leftover field fails the test.
 */
#include <gtest/gtest.h>

#include <string>

#include "sampling.hpp"
#include "parser/comfyui_graph.hpp"
#include "parser/dialects.hpp"

namespace tessary {
namespace {

using testing::Sampling;
using testing::sampling;

// The record as it stands before a graph adds to it: the tool name is set, all else keeps its
// default. Comparing with it proves that nothing was found or that everything found was dropped.
GenerationMetadata starting_record() {
    GenerationMetadata m;
    m.tool_type = "comfyui";
    return m;
}

// An API prompt: KSampler 3 with positive 6 and negative 7, checkpoint 4.
const char* kApiPrompt = R"({
  "3": {"class_type": "KSampler", "inputs": {"seed": 42, "steps": 20, "cfg": 7.5, "sampler_name": "euler",
        "model": ["4", 0], "positive": ["6", 0], "negative": ["7", 0]}},
  "4": {"class_type": "CheckpointLoaderSimple", "inputs": {"ckpt_name": "base.safetensors"}},
  "6": {"class_type": "CLIPTextEncode", "inputs": {"text": "a cat, sky", "clip": ["4", 1]}},
  "7": {"class_type": "CLIPTextEncode", "inputs": {"text": "blurry", "clip": ["4", 1]}}
})";

// A UI workflow whose sampler is wired to two encoders.
const char* kWorkflow = R"({"nodes": [
  {"id": 1, "type": "KSampler", "inputs": [{"name": "positive", "type": "CONDITIONING", "link": 1},
      {"name": "negative", "type": "CONDITIONING", "link": 2}], "widgets_values": [99, "fixed", 30, 5, "dpmpp_2m"]},
  {"id": 2, "type": "CLIPTextEncode", "widgets_values": ["a dog"]},
  {"id": 3, "type": "CLIPTextEncode", "widgets_values": ["ugly"]},
  {"id": 4, "type": "LoraLoader", "widgets_values": ["wf_lora.safetensors", 0.5, 0.5]}
 ], "links": [[1, 2, 0, 1, 0, "CONDITIONING"], [2, 3, 0, 1, 1, "CONDITIONING"]]})";

TEST(ComfyUiEntry, BareApiPrompt) {
    const GenerationMetadata m = parse_comfyui_json(kApiPrompt);
    EXPECT_EQ(m.tool_type, "comfyui");
    EXPECT_EQ(m.positive_prompt, "a cat, sky");
    // Tags come from the positive prompt, split at the comma and trimmed: "a cat, sky" gives "a
    // cat" and "sky".
    EXPECT_EQ(m.tags, (std::vector<std::string>{"a cat", "sky"}));
    EXPECT_EQ(m.negative_prompt, "blurry");
    EXPECT_EQ(m.model_name, "base.safetensors");
    EXPECT_EQ(sampling(m), (Sampling{42, 20u, 7.5f, "euler"}));
    // The raw fields stay unset here even on success; this entry does not store its input text in
    // them.
    EXPECT_FALSE(m.raw_workflow_json);
    EXPECT_FALSE(m.raw_parameters_text);
}

TEST(ComfyUiEntry, BareWorkflow) {
    const GenerationMetadata m = parse_comfyui_json(kWorkflow);
    // Link 1 runs from node 2 to the sampler's "positive" input and link 2 from node 3 to
    // "negative", so the wiring decides the sides, not the node order.
    EXPECT_EQ(m.positive_prompt, "a dog");
    EXPECT_EQ(m.negative_prompt, "ugly");
    // A workflow has no setting names, only positions: in [99, "fixed", 30, 5, "dpmpp_2m"] the
    // seed is at 0, steps at 2, cfg at 3 and the sampler at 4. Place 1 is the seed control and is
    // skipped.
    EXPECT_EQ(sampling(m), (Sampling{99, 30u, 5.0f, "dpmpp_2m"}));
    ASSERT_EQ(m.loras.size(), 1u);
    // The LoRA node has no links to the sampler, yet it is listed.
    EXPECT_EQ(m.loras[0], (LoraInfo{"wf_lora.safetensors", 0.5f}));
}

TEST(ComfyUiEntry, WrapperKeepRules) {
    // A std::string, because the cases below join it to raw literals with +, which two char
    // pointers can't do.
    const std::string workflow = kWorkflow;
    // The prompt walk finds a positive prompt: the workflow walk never runs.
    {
        const GenerationMetadata m =
            parse_comfyui_json(std::string(R"({"prompt": )") + kApiPrompt + R"(, "workflow": )" + workflow + "}");
        EXPECT_EQ(m.positive_prompt, "a cat, sky");
        EXPECT_EQ(m.seed, 42);
        // The workflow names wf_lora.safetensors, so an empty list shows that it was not walked.
        EXPECT_TRUE(m.loras.empty());
    }
    // Only a model name: kept, and the workflow walk adds the prompt, keeping set fields.
    {
        const GenerationMetadata m = parse_comfyui_json(
            R"({"prompt": {"4": {"class_type": "UNETLoader", "inputs": {"unet_name": "flux.gguf"}},
                           "5": {"class_type": "KSampler", "inputs": {"seed": 7}}},
                "workflow": )" + workflow + "}");
        EXPECT_EQ(m.model_name, "flux.gguf");
        // Field by field: seed 7 from the prompt stands against the workflow's 99, while steps,
        // absent from the prompt, are filled with 30.
        EXPECT_EQ(m.seed, 7);
        EXPECT_EQ(m.steps, 30u);
        EXPECT_EQ(m.positive_prompt, "a dog");
        EXPECT_EQ(m.loras.size(), 1u);
    }
    // Seed, steps and sampler but neither prompt nor model: all lost.
    {
        const GenerationMetadata m = parse_comfyui_json(
            R"({"prompt": {"5": {"class_type": "KSampler", "inputs": {"seed": 7, "steps": 3, "sampler_name": "x"}}},
                "workflow": {"nodes": [{"id": 1, "type": "Note", "widgets_values": []}]}})");
        // The Note node has nothing to offer, so the seed 7 and steps 3 would still show here if
        // the prompt's results had been kept.
        EXPECT_EQ(m, starting_record());
    }
    // The prompt as JSON text inside a string, with its own clean-up.
    {
        // The inner NaN sits inside a string of the outer JSON, where number words must be left
        // alone. It has to be replaced after the string is unpacked, or the inner text would not
        // parse.
        const GenerationMetadata m = parse_comfyui_json(
            R"({"prompt": "{\"1\": {\"class_type\": \"KSampler\", \"inputs\": {\"cfg\": NaN, \"seed\": 5}},)"
            R"( \"2\": {\"class_type\": \"CheckpointLoaderSimple\", \"inputs\": {\"ckpt_name\": \"m.ckpt\"}}}"})");
        // The model name is what lets this prompt be kept, and the seed with it.
        EXPECT_EQ(m.model_name, "m.ckpt");
        EXPECT_EQ(m.seed, 5);
        EXPECT_FALSE(m.cfg_scale);
    }
    // A string prompt without a prompt or model is dropped; a string workflow is ignored.
    EXPECT_EQ(parse_comfyui_json(R"({"prompt": "{\"1\": {\"class_type\": \"KSampler\", \"inputs\": {\"seed\": 5}}}",
                                     "workflow": "{}"})"),
              starting_record());
    // The wrapper wins over a root "nodes" array.
    EXPECT_EQ(parse_comfyui_json(R"({"prompt": 5, "nodes": [{"id": 2, "type": "CLIPTextEncode", "widgets_values": ["x y"]}]})"),
              starting_record());
    // "nodes" that is no array and no wrapper key: a bare API prompt.
    EXPECT_EQ(parse_comfyui_json(R"({"nodes": {"class_type": "KSampler", "inputs": {"seed": 3}}})").seed, 3);
}

// NaN and Infinity are no JSON, so they are turned into null before parsing. The replacement has
// to track strings and escapes, or it would alter prompt text that contains the same letters.
TEST(ComfyUiEntry, NumberWordsOutsideStringsOnly) {
    const GenerationMetadata m = parse_comfyui_json(R"({
      "1": {"class_type": "KSampler", "inputs": {"seed": 11, "cfg": NaN, "denoise": -NaN, "a": Infinity, "b": -Infinity}},
      "2": {"class_type": "CLIPTextEncode", "inputs": {"text": "BaNaNa split, Infinity pool, \"NaN\" -Infinity"}}})");
    EXPECT_EQ(m.seed, 11);
    EXPECT_FALSE(m.cfg_scale);
    EXPECT_EQ(m.positive_prompt, "BaNaNa split, Infinity pool, \"NaN\" -Infinity");

    // The minus sign goes with its word, as "-null" would not parse either. The escaped quote does
    // not end the string, so both words within it stay.
    EXPECT_EQ(replace_number_words_with_null(R"([NaN,-NaN,Infinity,-Infinity,"NaN\"NaN",NaN])"),
              R"([null,null,null,null,"NaN\"NaN",null])");
    // The reverse case: the backslash is itself escaped, so the quote after it does close the key
    // and the NaN is outside.
    EXPECT_EQ(replace_number_words_with_null(R"({"a\\":NaN})"), R"({"a\\":null})");
}

TEST(ComfyUiEntry, StartingRecordForUnusableInput) {
    // Three objects enclose the arrays, so 124 brackets nest 127 deep, which is accepted, and 125
    // nest 128 deep, which is refused.
    const std::string deep_ok = R"({"1": {"class_type": "CheckpointLoaderSimple", "inputs": {"ckpt_name": "m", "d": )" +
                                std::string(124, '[') + std::string(124, ']') + "}}}";
    const std::string deep_bad = R"({"1": {"class_type": "CheckpointLoaderSimple", "inputs": {"ckpt_name": "m", "d": )" +
                                 std::string(125, '[') + std::string(125, ']') + "}}}";
    EXPECT_EQ(parse_comfyui_json(deep_ok).model_name, "m");
    // The zero byte is appended as its own string, because a char pointer literal would end there.
    // Trailing zero bytes make the text unusable.
    const std::string nul_text = std::string(R"({"1": {"class_type": "CheckpointLoaderSimple", "inputs": {"ckpt_name": "m"}}})") +
                                 std::string(1, '\0');
    // Several entries hold a good checkpoint node spoiled by one thing: a second root value, a
    // number too large for a double, a zero byte, or one level too many. A parser that let one
    // pass would reveal it by the model name "m".
    for (const std::string& text : {
             std::string("[1, 2]"),
             std::string(R"("text")"),
             std::string("{}"),
             std::string("not json"),
             std::string(R"({"1": {"class_type": "CheckpointLoaderSimple", "inputs": {"ckpt_name": "m"}}} {})"),
             std::string(R"({"1": {"class_type": "CheckpointLoaderSimple", "inputs": {"ckpt_name": "m", "x": 1e400}}})"),
             nul_text,
             deep_bad,
             std::string(100000, '{'),
             std::string(""),
         }) {
        // Only the first 80 characters are printed, since one input is 100000 braces long.
        EXPECT_EQ(parse_comfyui_json(text), starting_record()) << text.substr(0, 80);
    }
}

// An integer too long for 64 bits is read as a float. Seed and steps accept integers only, so both
// stay unset, even for 1e2, whose value is a whole 100; cfg takes the float nearest to the number.
TEST(ComfyUiEntry, HugeIntegersAreFloats) {
    const GenerationMetadata m = parse_comfyui_json(
        R"({"1": {"class_type": "KSampler", "inputs": {"seed": 123456789012345678901234567890, "steps": 1e2,
                   "cfg": 123456789012345678901234567890}}})");
    EXPECT_FALSE(m.seed);
    EXPECT_FALSE(m.steps);
    EXPECT_EQ(m.cfg_scale, 1.2345679e29f);
}

}  // namespace
}  // namespace tessary
