/*
 * Checks the walk over a ComfyUI API prompt graph and the text resolver it relies on, using small
 * graphs written inline. Most cases go through walk(), which parses a graph and runs
 * walk_comfyui_prompt_graph on a fresh record. Nodes are visited in the order of their id text, so
 * many expected values depend on which node comes first and on whether a later one may replace
 * what is set. The later cases call resolve_input_text directly or build large graphs to hold it
 * to its limits on depth, repeated work and joined size.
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

using Tags = std::vector<std::string>;

// Runs the graph walk on a record that has only its tool name. Bad JSON in a test is reported with
// its text and gives back that record. EXPECT is used because ASSERT can't appear in a function
// that returns a value, so the pointer access needs its own check.
GenerationMetadata walk(const std::string& prompt_text) {
    GenerationMetadata m;
    m.tool_type = "comfyui";
    const auto prompt = parse_json(prompt_text);
    EXPECT_TRUE(prompt) << prompt_text;
    if (prompt) walk_comfyui_prompt_graph(*prompt, m);
    return m;
}

TEST(PromptGraph, EncodersSplitBySamplerSide) {
    // Wired to the sampler's "negative" input: the negative prompt.
    const GenerationMetadata m = walk(R"({
      "3": {"class_type": "KSampler", "inputs": {"positive": ["6", 0], "negative": ["7", 0]}},
      "6": {"class_type": "CLIPTextEncode", "inputs": {"text": "masterpiece, cat"}},
      "7": {"class_type": "CLIPTextEncode", "inputs": {"text": "lowres, blurry"}}})");
    EXPECT_EQ(m.positive_prompt, "masterpiece, cat");
    EXPECT_EQ(m.tags, (Tags{"masterpiece", "cat"}));
    EXPECT_EQ(m.negative_prompt, "lowres, blurry");
}

TEST(PromptGraph, SidesThroughConditioningNodes) {
    // A ControlNet node bundling both conditionings, a combiner on the negative
    // side, and an encoder shared by both sides (it stays positive).
    const GenerationMetadata m = walk(R"({
      "10": {"class_type": "KSampler", "inputs": {"positive": ["20", 0], "negative": ["20", 1]}},
      "20": {"class_type": "ControlNetApplyAdvanced", "inputs": {"positive": ["30", 0], "negative": ["40", 0],
             "image": ["50", 0]}},
      "30": {"class_type": "CLIPTextEncode", "inputs": {"text": "a red fox"}},
      "40": {"class_type": "ConditioningCombine", "inputs": {"conditioning_1": ["41", 0], "conditioning_2": ["42", 0]}},
      "41": {"class_type": "CLIPTextEncode", "inputs": {"text": "ugly"}},
      "42": {"class_type": "ConditioningZeroOut", "inputs": {"conditioning": ["30", 0]}},
      "43": {"class_type": "CLIPTextEncode", "inputs": {"text": "unwired text"}},
      "50": {"class_type": "LoadImage", "inputs": {"image": "pose.png"}}})");
    // From the sampler the negative side runs 10, 20, 40 and there splits into 41, which gives
    // "ugly", and 42, which leads to encoder 30. That one is also reached from the positive side
    // and so stays there. Encoder 43 is reached from neither and counts as positive.
    EXPECT_EQ(m.positive_prompt, "a red fox\n\nunwired text");
    EXPECT_EQ(m.negative_prompt, "ugly");

    // A conditioning cycle on the negative side ends.
    const GenerationMetadata cyclic = walk(R"({
      "1": {"class_type": "KSampler", "inputs": {"positive": ["2", 0], "negative": ["3", 0]}},
      "2": {"class_type": "CLIPTextEncode", "inputs": {"text": "dunes"}},
      "3": {"class_type": "ConditioningCombine", "inputs": {"conditioning_1": ["4", 0], "conditioning_2": ["3", 0]}},
      "4": {"class_type": "CLIPTextEncode", "inputs": {"text": "haze", "clip": ["3", 0]}}})");
    // Node 3 links to itself and encoder 4's "clip" links back to node 3. The search must remember
    // where it has been, and still finds "haze" on its way.
    EXPECT_EQ(cyclic.positive_prompt, "dunes");
    EXPECT_EQ(cyclic.negative_prompt, "haze");
}

// Ids sort as text, so "10" and "11" come before "2" and "first" leads.
TEST(PromptGraph, UnwiredEncodersJoinInKeyOrder) {
    const GenerationMetadata m = walk(R"({
      "2": {"class_type": "CLIPTextEncode", "inputs": {"text": "second"}},
      "10": {"class_type": "CLIPTextEncodeSDXL", "inputs": {"text_positive": " first ", "text_negative": "neg"}},
      "11": {"class_type": "CLIPTextEncode", "inputs": {"text": "first"}},
      "12": {"class_type": "TextEncode", "inputs": {"text": "none"}},
      "13": {"class_type": "CLIPTextEncode", "inputs": {"text": "Euler"}},
      "14": {"class_type": "CLIPTextEncode", "inputs": {"text": "out.png"}},
      "15": {"class_type": "Text", "inputs": {"text": "plain"}}})");
    // Node 10's text is trimmed to "first", which makes node 11's an exact repeat that is dropped.
    // Nodes 12 to 14 hold a placeholder, a sampler name and a file name, and add nothing. The
    // plain Text node is left out because encoders have already supplied a prompt.
    EXPECT_EQ(m.positive_prompt, "first\n\nsecond");
    // The one encoder with two sides names them by key, so "neg" is negative without a sampler to
    // say so.
    EXPECT_EQ(m.negative_prompt, "neg");
}

// With no encoder in the graph, plain text nodes supply the prompt. Unlike encoder texts, equal
// pieces are kept, so "sunset" appears twice after trimming.
TEST(PromptGraph, PlainTextFallbackKeepsRepeats) {
    const GenerationMetadata m = walk(R"({
      "1": {"class_type": "Text", "inputs": {"text": "sunset"}},
      "2": {"class_type": "StringLiteral", "inputs": {"string": " sunset "}},
      "3": {"class_type": "PrimitiveString", "inputs": {"value": ["1", 0]}},
      "4": {"class_type": "CR Text", "inputs": {"value": 5, "text": "ignored"}}})");
    // Node 3 links to node 1 but does not add a third "sunset", and node 4, whose "value" is a
    // number, adds nothing.
    EXPECT_EQ(m.positive_prompt, "sunset\n\nsunset");
}

// The two samplers use different keys for the same settings: "seed" or "noise_seed",
// "sampler_name" or "sampler".
TEST(PromptGraph, SamplerSettingsByKeyOrder) {
    // Id text "3" sorts after "12": node 3 replaces node 12's values.
    const GenerationMetadata m = walk(R"({
      "12": {"class_type": "KSampler", "inputs": {"seed": 1, "steps": 10, "cfg": 4, "sampler_name": "a"}},
      "3": {"class_type": "KSamplerAdvanced", "inputs": {"noise_seed": 2, "steps": 20, "cfg": 8.5, "sampler": "b"}},
      "4": {"class_type": "BasicScheduler", "inputs": {"steps": 99}},
      "5": {"class_type": "KSamplerSelect", "inputs": {"sampler_name": "c"}}})");
    // Nodes 4 and 5 come later still, yet their steps of 99 and sampler "c" do not replace what
    // the samplers set.
    EXPECT_EQ(sampling(m), (Sampling{2, 20u, 8.5f, "b"}));
}

// A table of graphs and the seed each must give. A usable seed is an integer from 1 to INT64_MAX,
// read directly or through links; all else leaves the field unset.
TEST(PromptGraph, SeedRules) {
    const struct {
        const char* graph;
        // nullopt means the seed must stay unset, which is not the same as 0. In the first chain
        // below, node 2 has a seed of 0: as the first key present it ends the search, so the link
        // under "value" to the 31 is not tried. The next chain leaves node 2 out and reaches 31.
        std::optional<int64_t> seed;
    } cases[] = {
        // Seed node first, then the KSampler's linked seed replaces it.
        {R"({"1": {"class_type": "Seed", "inputs": {"seed": 5}},
             "2": {"class_type": "KSampler", "inputs": {"seed": ["9", 0]}},
             "9": {"class_type": "PrimitiveInt", "inputs": {"value": 77}}})", 77},
        // KSampler first: the seed node sets nothing afterwards.
        {R"({"1": {"class_type": "KSampler", "inputs": {"seed": 8}},
             "2": {"class_type": "RandomNoise", "inputs": {"noise_seed": 5}}})", 8},
        {R"({"1": {"class_type": "KSampler", "inputs": {"seed": 0}}})", std::nullopt},
        {R"({"1": {"class_type": "KSampler", "inputs": {"seed": -1}}})", std::nullopt},
        {R"({"1": {"class_type": "KSampler", "inputs": {"seed": 18446744073709551615}}})", std::nullopt},
        {R"({"1": {"class_type": "KSampler", "inputs": {"seed": 9223372036854775807}}})", INT64_MAX},
        {R"({"1": {"class_type": "KSampler", "inputs": {"seed": 5.0}}})", std::nullopt},
        // First present key wins even when it is of no use.
        {R"({"1": {"class_type": "KSampler", "inputs": {"seed": "x", "noise_seed": 5}}})", std::nullopt},
        // Through a chain of links, each looking at seed, noise_seed, value.
        {R"({"1": {"class_type": "KSampler", "inputs": {"seed": ["2", 0]}},
             "2": {"class_type": "X", "inputs": {"seed": 0, "value": ["3", 0]}},
             "3": {"class_type": "X", "inputs": {"value": ["4", 0]}},
             "4": {"class_type": "X", "inputs": {"noise_seed": 31}}})", std::nullopt},
        {R"({"1": {"class_type": "KSampler", "inputs": {"seed": ["3", 0]}},
             "3": {"class_type": "X", "inputs": {"value": ["4", 0]}},
             "4": {"class_type": "X", "inputs": {"noise_seed": 31}}})", 31},
        // A seed that links to itself ends at the depth limit.
        {R"({"1": {"class_type": "KSampler", "inputs": {"seed": ["2", 0]}},
             "2": {"class_type": "X", "inputs": {"value": ["2", 0]}}})", std::nullopt},
        {R"({"1": {"class_type": "StableAudioSampler", "inputs": {"noise_seed": 4, "seed": 6, "cfg": 3}}})", 6},
    };
    // The graph is printed on failure because the rows have no names. In the last row "seed" beats
    // "noise_seed" although it is written second, so the order of keys is the parser's own.
    for (const auto& c : cases) EXPECT_EQ(walk(c.graph).seed, c.seed) << c.graph;
}

TEST(PromptGraph, StepsAndCfgKinds) {
    // Steps must be written as an integer; 20.0 is a float and is not rounded.
    EXPECT_FALSE(walk(R"({"1": {"class_type": "KSampler", "inputs": {"steps": 20.0}}})").steps);
    // The count is cut to 32 bits: 4294967297 is 2^32 + 1, which leaves 1.
    EXPECT_EQ(walk(R"({"1": {"class_type": "KSampler", "inputs": {"steps": 4294967297}}})").steps, 1u);
    // A negative count is refused before that cut, so it does not turn into a huge one.
    EXPECT_FALSE(walk(R"({"1": {"class_type": "KSampler", "inputs": {"steps": -3}}})").steps);
    // Cfg has no range check, so negative values pass.
    EXPECT_EQ(walk(R"({"1": {"class_type": "KSampler", "inputs": {"cfg": -2}}})").cfg_scale, -2.0f);
    // 1e39 fits a double but exceeds the largest float, about 3.4e38, and becomes infinity.
    EXPECT_EQ(walk(R"({"1": {"class_type": "KSampler", "inputs": {"cfg": 1e39}}})").cfg_scale, INFINITY);
    // An empty sampler name is still a set field, distinct from nullopt.
    EXPECT_EQ(walk(R"({"1": {"class_type": "KSampler", "inputs": {"sampler_name": ""}}})").sampler, "");
}

// One graph with several loaders of each kind, so the order of visits shows which may replace a
// value and which only fills a gap.
TEST(PromptGraph, ModelsAndLoras) {
    const GenerationMetadata m = walk(R"({
      "1": {"class_type": "CheckpointLoaderSimple", "inputs": {"ckpt_name": "a.safetensors"}},
      "2": {"class_type": "UNETLoader", "inputs": {"unet_name": "b.gguf"}},
      "3": {"class_type": "LoraLoader", "inputs": {"lora_name": "", "strength_model": 0.7}},
      "4": {"class_type": "LoraLoader|pysssss", "inputs": {"lora_name": "style.safetensors", "strength_model": 0.8}},
      "5": {"class_type": "CR Load LoRA", "inputs": {"lora_name": "style.safetensors", "strength_model": 0.2}},
      "6": {"class_type": "LoraLoaderModelOnly", "inputs": {"lora_name": "plain", "strength_model": "x"}},
      "7": {"class_type": "WanVideoLoraSelectMulti", "inputs": {"lora_0": "none", "lora_1": "wan.safetensors",
            "lora_2": "", "strength_1": 0.3}},
      "8": {"class_type": "WanVideoModelLoader", "inputs": {"model": "wan.gguf"}}})");
    // The UNET loader replaces the checkpoint found before it. The video loader in node 8 comes
    // last but changes nothing, as a model is already set; on its own, further down, it does
    // supply the name.
    EXPECT_EQ(m.model_name, "b.gguf");
    // A repeated name keeps its first strength, so "style.safetensors" stays at 0.8 and not 0.2. A
    // strength that is no number becomes 1.0. An empty name is kept from a LoraLoader, but the
    // multi-select node skips "none" and "". Its "wan.safetensors" is listed at 1.0 though the
    // node has a strength_1 of 0.3.
    EXPECT_EQ(m.loras, (std::vector<LoraInfo>{{"", 0.7f}, {"style.safetensors", 0.8f}, {"plain", 1.0f},
                                              {"wan.safetensors", 1.0f}}));

    EXPECT_EQ(walk(R"({"8": {"class_type": "WanVideoModelLoader", "inputs": {"model": "wan.gguf"}}})").model_name,
              "wan.gguf");
    // The walk empties the LoRA list of the record it is given, even for a graph without nodes. A
    // caller that needs earlier entries must save them first.
    GenerationMetadata with_loras;
    with_loras.loras = {{"old", 1.0f}};
    walk_comfyui_prompt_graph(*parse_json("{}"), with_loras);
    EXPECT_TRUE(with_loras.loras.empty());
}

// A saver node carries prompts under its own keys plus a settings text in the web UI's format,
// whose values fill only what is still unset.
TEST(PromptGraph, PromptSaverAndSetting) {
    const GenerationMetadata m = walk(R"({
      "1": {"class_type": "KSampler", "inputs": {"steps": 12}},
      "2": {"class_type": "SDPromptSaver", "inputs": {"positive": " a castle ", "negative": ["5", 0],
            "setting": "x\nSteps: 30, Sampler: Euler a, CFG scale: 6.5, Seed: 123, Model: dream"}},
      "3": {"class_type": "SDPromptReader", "inputs": {"positive": "none", "negative": "fog"}}})");
    // Here "none" is kept as a prompt, unlike in the encoder test above. The saver's negative
    // links to a node "5" that does not exist, so "fog" from the reader stands alone.
    EXPECT_EQ(m.positive_prompt, "a castle\n\nnone");
    EXPECT_EQ(m.negative_prompt, "fog");
    // The KSampler ran first, so its 12 steps hold against the 30 in the settings text; seed, cfg
    // and sampler come from that text.
    EXPECT_EQ(sampling(m), (Sampling{123, 12u, 6.5f, "Euler a"}));
    EXPECT_EQ(m.model_name, "dream");
}

TEST(PromptGraph, VideoAudioAndGeneratorRoles) {
    // The sampler's text_embeds resolve the encoder's "prompt" before its "positive_prompt".
    const GenerationMetadata wan = walk(R"({
      "1": {"class_type": "WanVideoTextEncode", "inputs": {"prompt": "sea", "positive_prompt": "wan shot",
            "negative_prompt": "static"}},
      "2": {"class_type": "WanVideoSampler", "inputs": {"seed": 3, "steps": 4, "cfg": 6, "scheduler": "unipc",
            "text_embeds": ["1", 0]}},
      "3": {"class_type": "KSampler", "inputs": {"seed": 9, "steps": 5}}})");
    // Node 1 adds its "positive_prompt" first. Node 2 then follows text_embeds back to node 1,
    // where "prompt" is looked at earlier, and adds "sea".
    EXPECT_EQ(wan.positive_prompt, "wan shot\n\nsea");
    EXPECT_EQ(wan.negative_prompt, "static");
    // Node 3 replaces the video sampler's seed 3 and steps 4 with 9 and 5. It has no cfg or
    // sampler, so 6 and the scheduler name "unipc" remain.
    EXPECT_EQ(sampling(wan), (Sampling{9, 5u, 6.0f, "unipc"}));
    const GenerationMetadata audio = walk(R"({"1": {"class_type": "AudioTextEncode", "inputs": {"lyrics": "la la",
                                                    "caption": ["2", 0], "cfg_scale": "x", "cfg": 2}},
                                              "2": {"class_type": "Text", "inputs": {"text": "jazz"}}})");
    // The caption's link is followed to "jazz"; the lyrics are not part of the prompt.
    EXPECT_EQ(audio.positive_prompt, "jazz");
    // The first key present decides: cfg_scale is there but is no number, so the cfg of 2 beside
    // it is not tried.
    EXPECT_FALSE(audio.cfg_scale);
    // A generator's instruction text is not the prompt.
    EXPECT_FALSE(walk(R"({"1": {"class_type": "OllamaGenerate", "inputs": {"prompt": "You are a prompt engineer. Go"}}})")
                     .positive_prompt);
    // The same rule for text: "prompt" is present with a number and hides the usable "positive".
    EXPECT_EQ(walk(R"({"1": {"class_type": "CogVideoTextEncode", "inputs": {"positive": "waves", "prompt": 3}}})")
                  .positive_prompt,
              std::nullopt);
}

// Each numbered node sets one rule of the resolver: key order, joining, filtering, link following,
// or a dead end.
TEST(PromptGraph, ResolveInputText) {
    const Json prompt = *parse_json(R"({
      "1": {"class_type": "X", "inputs": {"text_b": "b text", "text": ["2", 0], "prompt": "euler"}},
      "2": {"class_type": "X", "inputs": {"string_a": "left", "string_b": ["3", 0]}},
      "3": {"class_type": "X", "inputs": {"text": "right"}},
      "4": {"class_type": "X", "inputs": {"string_a": "left", "text2": "right", "delimiter": " | "}},
      "5": {"class_type": "ImpactWildcardProcessor", "inputs": {"populated_text": " wild ", "text": "t"}},
      "6": {"class_type": "X", "inputs": {"on_false": "none", "on_true": "yes text"}},
      "7": {"class_type": "X", "inputs": {"images": ["8", 0]}},
      "8": {"class_type": "X", "inputs": {"source": ["9", 0]}},
      "9": {"class_type": "X", "inputs": {"text_a": "deep text"}},
      "10": {"class_type": "X", "inputs": {"text": ["10", 0]}},
      "11": {"class_type": "X", "inputs": {"string_a": "fixed", "string_b": "  "}},
      "12": {}, "13": {"class_type": "X"}})");
    // Resolves a link to the given node starting at depth 0, the form in which an input refers to
    // another node's output.
    auto r = [&](const char* link) { return resolve_input_text(Json::array({link, 0}), prompt, 0); };
    // In node 1 "euler" is passed over as a sampler name, and the "text" link goes before
    // "text_b". It leads to node 2, whose halves are joined with nothing between them because it
    // has no delimiter.
    EXPECT_EQ(r("1"), "leftright");
    // The delimiter is used as written, spaces included; trimming it would give "left|right".
    EXPECT_EQ(r("4"), "left | right");
    // The wildcard node's populated text goes before its "text".
    EXPECT_EQ(r("5"), "wild");
    // "none" does not count as text, so the other branch is used.
    EXPECT_EQ(r("6"), "yes text");
    // Three nodes in a row, linked by "images" and "source", to show that such keys are followed
    // when no text key is there.
    EXPECT_EQ(r("7"), "deep text");
    EXPECT_EQ(r("10"), std::nullopt);
    // A blank half makes the whole join fail; "fixed" is not returned alone.
    EXPECT_EQ(r("11"), std::nullopt);
    // Nodes without "inputs", or without anything at all, must give nothing and not throw.
    EXPECT_EQ(r("12"), std::nullopt);
    EXPECT_EQ(r("13"), std::nullopt);
    EXPECT_EQ(r("missing"), std::nullopt);
    // A node "5" exists, but the id in a link must be text; a number is not converted.
    EXPECT_EQ(resolve_input_text(Json::array({5, 0}), prompt, 0), std::nullopt);
    // A literal is trimmed at its ends only.
    EXPECT_EQ(resolve_input_text(Json("  a b  "), prompt, 0), "a b");
    // Depth 12 is the last allowed, and the limit applies to literals too, not just to links.
    EXPECT_EQ(resolve_input_text(Json("x y"), prompt, 13), std::nullopt);
}

// 22 nodes whose 13 first text keys link back to themselves and whose last key
// links on to the next node: followed naively this takes about 14^12 steps.
std::string self_linked_chain(int text_at) {
    static const char* keys[] = {"user_prompt", "text_in", "prompt", "value", "text", "string", "any_01",
                                 "any_02", "any_03", "text_a", "text_b", "text_c", "positive_prompt"};
    // The encoder is the entry point. Its link is resolved at depth 0, so the values of node n0
    // are read at depth 1 and those of node k at depth k + 1.
    std::string g = R"({"enc": {"class_type": "CLIPTextEncode", "inputs": {"text": ["n0", 0]}})";
    for (int i = 0; i < 22; ++i) {
        const std::string id = "n" + std::to_string(i);
        g += ",\"" + id + "\": {\"class_type\": \"X\", \"inputs\": {";
        // Each of these keys is a dead end that must be tried and given up before the link onward
        // gets its turn.
        for (const char* k : keys) g += "\"" + std::string(k) + "\": [\"" + id + "\", 0], ";
        // The only real text in the chain. The caller picks its node and thereby the depth at
        // which it would be read.
        if (i == text_at) g += R"("source": "a red fox", )";
        // The last node, n21, links to n22, which is not there, so the chain ends in a missing
        // node.
        g += "\"text_embeds\": [\"n" + std::to_string(i + 1) + "\", 0]}}";
    }
    return g + "}";
}

// There is no timer: a resolver that repeats failed work would simply not finish in any useful
// time.
TEST(PromptGraph, SelfLinkedNodesAnswerAtOnce) {
    // The text in node 11 is read at depth 12, the last allowed; node 12's at 13.
    EXPECT_EQ(walk(self_linked_chain(11)).positive_prompt, "a red fox");
    // One node further and the text is out of reach, so the prompt stays unset and no partial
    // result appears.
    EXPECT_EQ(walk(self_linked_chain(12)).positive_prompt, std::nullopt);
}

TEST(PromptGraph, JoinedTextIsBounded) {
    // Twenty encoders each join one 1 MiB literal with a word of their own:
    // the joins that fit in 16 MiB are made, the others give nothing.
    std::string g = R"({"big": {"class_type": "X", "inputs": {"text": ")" + std::string(1 << 20, 'a') + R"("}})";
    // Ids 10 to 29 all have two digits, so their text order equals their number order and the
    // joins are made from 10 upward.
    for (int i = 10; i < 30; ++i) {
        const std::string n = std::to_string(i);
        // The word differs per node, which keeps the joined texts from being dropped as repeats.
        g += ",\"j" + n + "\": {\"class_type\": \"X\", \"inputs\": {\"string_a\": [\"big\", 0], \"string_b\": \"w" + n + "\"}}";
        g += ",\"e" + n + "\": {\"class_type\": \"CLIPTextEncode\", \"inputs\": {\"text\": [\"j" + n + "\", 0]}}";
    }
    const GenerationMetadata m = walk(g + "}");
    ASSERT_TRUE(m.positive_prompt);
    size_t pieces = 1;
    // Counts the separators and adds one for the last piece. Neither the literal nor the words
    // contain a blank line, so the count is exact.
    for (size_t at = 0; (at = m.positive_prompt->find("\n\n", at)) != std::string::npos; at += 2) ++pieces;
    // Each join is 1 MiB plus 3 bytes. Fifteen fit in 16 MiB; a sixteenth would bring the total to
    // 16 MiB plus 48 bytes. Starting at 10, the fifteenth is node 24, hence the ending checked
    // below.
    EXPECT_EQ(pieces, 15u);
    EXPECT_TRUE(m.positive_prompt->ends_with("aw24"));
}

}  // namespace
}  // namespace tessary
