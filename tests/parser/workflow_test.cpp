/*
 * Checks how a ComfyUI workflow, given as JSON nodes and links, becomes prompts, tags, sampler
 * settings, a model name and LoRAs. Small builders make the JSON, and the tests then take one of
 * two routes. Tables fills the node and link tables itself and asks for the text of a single node
 * or link, while walk runs the complete pass over a metadata record and returns it. Expected
 * values often depend on element order, since several searches stop at the first usable text.
 */
#include <gtest/gtest.h>

#include <string>

#include "sampling.hpp"
#include "parser/comfyui_graph.hpp"
#include "parser/dialects.hpp"
#include "parser/workflow.hpp"

namespace tessary {
namespace {

using testing::Sampling;
using testing::sampling;

using Tags = std::vector<std::string>;

// A null link stands for an unconnected input; the "link" key is still written, with a null value.
Json input(const char* name, const char* type, Json link = nullptr) {
    return Json{{"name", name}, {"type", type}, {"link", std::move(link)}};
}

Json node(int64_t id, const char* type, Json inputs = Json::array(), Json widgets = nullptr) {
    Json n{{"id", id}, {"type", type}, {"inputs", std::move(inputs)}};
    // With null widgets the key is left out altogether, which is a different input from an empty
    // widget list.
    if (!widgets.is_null()) n["widgets_values"] = std::move(widgets);
    return n;
}

// [id, origin, origin slot, target, target slot, type]
Json link(int64_t id, int64_t origin, int64_t target, const char* type = "CONDITIONING") {
    // Both slots are fixed at 0. As an example, link(1, 2, 1) is link 1 running from node 2 into
    // node 1.
    return Json::array({id, origin, 0, target, 0, type});
}

// The record is taken by value, so a caller's starting record stays unchanged and can be compared
// with the result. Null links are passed on as a null pointer, not as an empty array.
GenerationMetadata walk(const Json& nodes, const Json& links = nullptr, GenerationMetadata m = {}) {
    walk_comfyui_workflow_nodes(nodes, links.is_null() ? nullptr : &links, m);
    return m;
}

// A table pair built the way the walk builds it.
struct Tables {
    // Declared before the tables because the constructor fills them from it, and kept as a member
    // so that the JSON lives as long as they do.
    Json doc;
    WorkflowNodeTable nodes;
    WorkflowLinkTable links;

    // Nothing is validated here: each link needs integers at indexes 0, 1 and 3, and each node
    // needs an integer id. A repeated id overwrites the earlier entry.
    Tables(Json node_list, Json link_list) : doc{{"nodes", std::move(node_list)}, {"links", std::move(link_list)}} {
        for (const Json& l : doc["links"])
            links[l[0].get<int64_t>()] = WorkflowLink{"", l[1].get<int64_t>(), 0, l[3].get<int64_t>(), 0};
        for (const Json& n : doc["nodes"]) nodes[n["id"].get<int64_t>()] = read_workflow_node(n, n["id"].get<int64_t>());
    }
    // Each call starts with an empty visited set at depth 0, so one question cannot change the
    // answer to the next.
    std::optional<std::string> resolve(int64_t id) {
        VisitedNodes visited;
        return resolve_node_text(id, nodes, links, visited, 0);
    }
    // The depth argument lets a test start close to the limit without building a long graph.
    std::optional<std::string> trace(int64_t link_id, unsigned depth = 0) {
        VisitedNodes visited;
        return trace_conditioning_text(link_id, nodes, links, visited, depth);
    }
};

TEST(WorkflowResolve, TextInputsAndWidgets) {
    Json named = node(1, "PrimitiveString");
    named["widgets_values_named"] = Json{{"prompt", "euler"}, {"text", "  a cat  "}};
    Tables t(Json::array({
                 named,
                 node(2, "Concat", Json::array({input("text_b", "STRING", 2), input("prompt", "STRING", 1)})),
                 node(3, "Text", Json::array(), Json::array({"B text"})),
                 node(4, "X", Json::array({input("clip", "STRING", 3)})),
                 node(5, "X", Json::array({input("clip", "string", 3)})),
                 node(6, "X", Json::array(), Json::array({"model.safetensors", "fixed", 12, "  a red fox "})),
                 node(7, "X", Json::array(), Json::array({"video/h264-mp4", "%date:yyyy% photo", "x.gguf", "q.ckpt"})),
                 node(8, "ImageUpscaleWithModel", Json::array({input("image", "IMAGE", 4)}),
                      Json::array({"own widget"})),
                 node(9, "X", Json::array({input("text", "STRING", 5)}), Json::array({"own text"})),
                 node(10, "X", Json::array({input("text", "STRING", 6)})),
                 node(11, "X", Json::array({input("text", "STRING", 7)})),
             }),
             Json::array({link(1, 1, 2), link(2, 3, 2), link(3, 3, 4), link(4, 10, 8), link(5, 99, 9),
                          link(6, 11, 10), link(7, 10, 11)}));
    // The named widget "prompt" holds "euler", which is passed over; "text" answers instead, with
    // its outer spaces trimmed.
    EXPECT_EQ(t.resolve(1), "a cat");
    EXPECT_EQ(t.resolve(2), "a cat");  // "prompt" before "text_b"
    EXPECT_EQ(t.resolve(4), "B text");
    // Nodes 4 and 5 use the same link and differ only in the case of the input type, so the type
    // "STRING" is matched case-sensitively for an input named "clip".
    EXPECT_EQ(t.resolve(5), std::nullopt);
    // The model file, the word "fixed" and the number 12 are skipped before the first usable text
    // is found and trimmed.
    EXPECT_EQ(t.resolve(6), "a red fox");
    // Each widget here is refused: a video format, a text with a date pattern and two model files.
    // With no link to follow, nothing is left.
    EXPECT_EQ(t.resolve(7), std::nullopt);
    EXPECT_EQ(t.resolve(8), "own widget");  // the cycle 10 <-> 11 upstream holds no text
    EXPECT_EQ(t.resolve(9), "own text");    // link to a missing node
    // Nodes 10 and 11 feed each other, so the search has to notice a node it has already visited
    // and give up.
    EXPECT_EQ(t.resolve(10), std::nullopt);
    EXPECT_EQ(t.resolve(42), std::nullopt);
}

TEST(WorkflowResolve, PassThroughBeforeOwnWidgets) {
    // Both nodes can supply a text, so the result shows the order: the text behind the "image"
    // link wins, and the node's own widget serves only when upstream has none, as for node 8 in
    // the test above.
    Tables t(Json::array({node(1, "ImageUpscaleWithModel", Json::array({input("image", "IMAGE", 1)}),
                               Json::array({"own widget"})),
                          node(2, "Text", Json::array(), Json::array({"x"}))}),
             Json::array({link(1, 2, 1, "IMAGE")}));
    EXPECT_EQ(t.resolve(1), "x");
}

// Node i takes its "text" from node i + 1; only the last holds a widget text.
Tables chain(int length) {
    Json nodes = Json::array(), links = Json::array();
    // For length 3, link 1 runs from node 2 to node 1, link 2 from node 3 to node 2, and node 3
    // holds the text.
    for (int i = 1; i <= length; ++i) {
        if (i < length) {
            nodes.push_back(node(i, "X", Json::array({input("text", "STRING", i)})));
            links.push_back(link(i, i + 1, i, "STRING"));
        } else {
            nodes.push_back(node(i, "X", Json::array(), Json::array({"end of chain"})));
        }
    }
    // The returned temporary is built directly in the caller's object, so the tables are neither
    // copied nor moved.
    return Tables(nodes, links);
}

TEST(WorkflowResolve, DepthLimit) {
    // Node 1 is asked at depth 0, so the last of 21 nodes sits at depth 20, the deepest level
    // still answered. A 22nd node would sit at depth 21.
    EXPECT_EQ(chain(21).resolve(1), "end of chain");
    EXPECT_EQ(chain(22).resolve(1), std::nullopt);
}

TEST(WorkflowResolve, WorkBudgetBoundsAWalk) {
    Tables t = chain(21);
    WorkflowResolveState roomy;
    EXPECT_EQ(resolve_node_text_fresh(1, t.nodes, t.links, &roomy), "end of chain");
    // An answer that was found is stored under the id of the node asked, so the same question need
    // not be walked again.
    EXPECT_EQ(roomy.fresh_answers.count(1), 1u);
    WorkflowResolveState tight;
    // At one unit per node and one per link, the whole chain would need 21 + 20 = 41 units. With
    // 15, the search reaches the eighth node and cannot pay for its link.
    tight.work_left = 15;  // seven nodes and their links, and one more node
    EXPECT_EQ(resolve_node_text_fresh(1, t.nodes, t.links, &tight), std::nullopt);
    EXPECT_EQ(tight.work_left, 0u);
    // An answer cut short by the budget must not be stored, or running out of work would later be
    // read as "this node has no text".
    EXPECT_TRUE(tight.fresh_answers.empty());
    // Node 21 holds the text itself, yet the answer is empty: the budget belongs to the state and
    // is shared by all questions asked with it.
    EXPECT_EQ(resolve_node_text_fresh(21, t.nodes, t.links, &tight), std::nullopt);
}

// Every text node takes its text from one hub whose inputs come back from all
// of them: each question walks the whole graph.
TEST(WorkflowWalk, HubGraphEnds) {
    // The hub id lies far above the encoder ids 1 to 2000, so the two cannot collide.
    const int n = 2000, hub = 1000000;
    Json nodes = Json::array(), links = Json::array(), hub_inputs = Json::array();
    for (int i = 1; i <= n; ++i) {
        nodes.push_back(node(i, "CLIPTextEncode", Json::array({input("text", "STRING", i)})));
        links.push_back(link(i, hub, i, "STRING"));
        // Links 1 to n run from the hub to the encoders and links n + 1 to 2n run back, which
        // keeps the link ids unique.
        hub_inputs.push_back(input("text", "STRING", n + i));
        links.push_back(link(n + i, i, hub, "STRING"));
    }
    nodes.push_back(node(hub, "X", hub_inputs));
    // No node has a widget, so no text can be found. The point is that the walk ends soon,
    // although 2000 encoders each lead into a graph of 2001 nodes.
    EXPECT_EQ(walk(nodes, links).positive_prompt, std::nullopt);
}

TEST(WorkflowTrace, ConditioningPaths) {
    // Links 3 and 5 end at node 9, which is not in the table. That does no harm, because tracing
    // goes from a link to its origin and not to its target.
    Tables t(Json::array({
                 node(1, "ConditioningCombine", Json::array({input("conditioning_1", "CONDITIONING", 1),
                                                             input("conditioning_2", "CONDITIONING", 2)})),
                 node(2, "CLIPTextEncode", Json::array(), Json::array({"first encoder"})),
                 node(3, "CLIPTextEncode", Json::array(), Json::array({"second encoder"})),
                 node(4, "ControlNetApply", Json::array({input("positive", "X", 4)})),
                 node(5, "Loop", Json::array({input("conditioning", "CONDITIONING", 6)})),
             }),
             Json::array({link(1, 2, 1), link(2, 3, 1), link(3, 1, 9), link(4, 3, 4), link(5, 4, 9), link(6, 5, 5)}));
    // Link 3 starts at the combiner, whose first input leads over link 1 to node 2. The second
    // encoder is not joined on.
    EXPECT_EQ(t.trace(3), "first encoder");
    // Link 5 starts at node 4, whose "positive" input is followed by its name even though its type
    // is "X".
    EXPECT_EQ(t.trace(5), "second encoder");
    EXPECT_EQ(t.trace(6), std::nullopt);  // a node feeding itself
    EXPECT_EQ(t.trace(-1), std::nullopt);
    EXPECT_EQ(t.trace(0), std::nullopt);
    EXPECT_EQ(t.trace(3, 21), std::nullopt);
    // Link 3 is traced at depth 19 and the encoder's link at depth 20, the last one allowed.
    EXPECT_EQ(t.trace(3, 19), "first encoder");
    EXPECT_EQ(t.trace(3, 20), std::nullopt);  // the encoder's link would be traced at depth 21
    EXPECT_EQ(t.trace(77), std::nullopt);
}

TEST(WorkflowWalk, TablesFromArrays) {
    // Links: a 5-integer array is entered; short ones and non-positive or
    // non-integer ids are dropped; a later element replaces an earlier id.
    const Json links = Json::array({
        Json::array({1, 5, 0, 1, 0}),
        Json::array({2, 6, 0, 1}),
        Json::array({0, 6, 0, 1, 0}),
        Json::array({-2, 6, 0, 1, 0}),
        Json::array({2.0, 6, 0, 1, 0}),
        Json::array({"2", 6, 0, 1, 0}),
        Json::array({3, 7, 0, 1, 0}),
        Json::array({3, -3, 0, 1, 0}),
    });
    // The sampler's "positive" input is the only thing that changes between questions, so the
    // answer shows which entry the link table holds for that id.
    auto sampler = [](int64_t link_id) {
        return node(1, "KSampler", Json::array({input("positive", "CONDITIONING", link_id)}));
    };
    const Json nodes = Json::array({
        node(5, "CLIPTextEncode", Json::array(), Json::array({"via link one"})),
        node(6, "CLIPTextEncode", Json::array(), Json::array({"never linked"})),
        node(-3, "X", Json::array(), Json::array({"negative id"})),
        Json{{"type", "CLIPTextEncode"}, {"widgets_values", Json::array({"no id"})}},
        Json{{"id", 0}, {"type", "CLIPTextEncode"}, {"widgets_values", Json::array({"id zero"})}},
        Json::object(),
        Json::array({1}),
    });
    // Works on a copy with the sampler put in front, so the order of the text nodes stays the same
    // for each link id. Had one of the three rows for id 2 been entered, the answer would be
    // "never linked", as they all start at node 6.
    auto positive = [&](int64_t link_id) {
        Json n = nodes;
        n.insert(n.begin(), sampler(link_id));
        return walk(n, links).positive_prompt;
    };
    EXPECT_EQ(positive(1), "via link one");
    // The second row for link 3 starts at node -3. Negative node ids are therefore accepted, while
    // negative link ids are dropped.
    EXPECT_EQ(positive(3), "negative id");
    // Link 2 was dropped: nothing reaches the sampler; pass 5 takes the first text node.
    EXPECT_EQ(positive(2), "via link one");

    // Two elements with id 7: the second one's fields are used.
    const Json twice = Json::array({node(7, "CLIPTextEncode", Json::array(), Json::array({"first"})),
                                    node(7, "CLIPTextEncode", Json::array(), Json::array({"second"}))});
    EXPECT_EQ(walk(twice).positive_prompt, "second");
}

TEST(WorkflowWalk, NothingUsableLeavesRecordButLoras) {
    GenerationMetadata before;
    before.tool_type = "comfyui";
    before.positive_prompt = "kept";
    before.seed = 5;
    before.loras = {{"old", 1.0f}};
    // The expected record is a copy of the start with only the LoRA list emptied: the walk clears
    // that list even when it finds nothing, and leaves the prompt, seed and tool type alone.
    GenerationMetadata expected = before;
    expected.loras.clear();
    EXPECT_EQ(walk(Json::array(), nullptr, before), expected);
    EXPECT_EQ(walk(Json::array({1, "x", Json::object(), Json{{"id", 0}}}), Json::array({7}), before), expected);
}

TEST(WorkflowWalk, SamplerWidgets) {
    // Index 0 is the seed, 2 the steps, 3 the cfg and 4 the sampler. A seed of 0, a negative seed
    // and the float 5.0 are refused, while 0 steps are kept. 4294967298 is 2^32 + 2, so narrowing
    // to 32 bits leaves 2 steps.
    const struct {
        Json widgets;
        std::optional<int64_t> seed;
        std::optional<uint32_t> steps;
        std::optional<float> cfg;
        std::optional<std::string> sampler;
    } cases[] = {
        {Json::array({123, "randomize", 20, 7.5, "euler", "normal", 1.0}), 123, 20u, 7.5f, "euler"},
        {Json::array({0, "fixed", 0, 7, 3}), std::nullopt, 0u, 7.0f, std::nullopt},
        {Json::array({5.0, "fixed", 4294967298ull}), std::nullopt, 2u, std::nullopt, std::nullopt},
        {Json::array({-4}), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const GenerationMetadata m = walk(Json::array({node(1, "KSampler", Json::array(), c.widgets)}));
        EXPECT_EQ(m.seed, c.seed) << c.widgets;
        EXPECT_EQ(m.steps, c.steps) << c.widgets;
        EXPECT_EQ(m.cfg_scale, c.cfg) << c.widgets;
        EXPECT_EQ(m.sampler, c.sampler) << c.widgets;
    }
}

TEST(WorkflowWalk, KSamplerAdvancedWidgetsStartWithAddNoise) {
    // The leading "enable" moves each setting one place on: seed at index 1, steps at 3, cfg at 4
    // and sampler at 5. With the plain KSampler positions, "enable" would be read as the seed and
    // "randomize" as the steps.
    const GenerationMetadata m = walk(Json::array({node(
        1, "KSamplerAdvanced", Json::array(),
        Json::array({"enable", 777, "randomize", 25, 6.5, "dpmpp_2m", "karras", 0, 10000, "disable"}))}));
    EXPECT_EQ(sampling(m), (Sampling{777, 25u, 6.5f, "dpmpp_2m"}));
}

TEST(WorkflowWalk, NamedWidgets) {
    auto named = [](Json o) {
        Json n = node(1, "Custom");
        n["widgets_values_named"] = std::move(o);
        return walk(Json::array({n}));
    };
    // "noise_seed" wins over "seed", and "cfg_scale" is used as there is no "cfg". 4294967297 is
    // 2^32 + 1 and narrows to 1 step. An empty sampler name still counts as a value.
    const GenerationMetadata m = named(Json{{"noise_seed", 9}, {"seed", 8}, {"steps", 4294967297ull}, {"cfg_scale", 3},
                                            {"sampler", ""}, {"ckpt_name", "c.safetensors"}});
    EXPECT_EQ(sampling(m), (Sampling{9, 1u, 3.0f, ""}));
    EXPECT_EQ(m.model_name, "c.safetensors");

    // A key that is present with the wrong type blocks its alternative: the string in "noise_seed"
    // hides seed 42, and the string "7" in "cfg" hides 3. Named steps of 0 are refused, unlike
    // positional ones.
    const GenerationMetadata none = named(Json{{"noise_seed", "x"}, {"seed", 42}, {"steps", 0}, {"cfg", "7"},
                                               {"cfg_scale", 3}, {"sampler_name", 1}, {"unet_name", 2}});
    EXPECT_FALSE(none.seed);
    EXPECT_FALSE(none.steps);
    EXPECT_FALSE(none.cfg_scale);
    EXPECT_FALSE(none.sampler);
    EXPECT_FALSE(none.model_name);
    EXPECT_FALSE(named(Json{{"seed", 5.0}}).seed);

    // Named widgets come before the positional ones of the same node.
    Json both = node(1, "KSampler", Json::array(), Json::array({1, "fixed", 2, 3, "b"}));
    // Positional values only fill what is still missing: seed 10 and sampler "a" stay, and steps
    // come from the list as 2.
    both["widgets_values_named"] = Json{{"seed", 10}, {"sampler_name", "a"}};
    const GenerationMetadata b = walk(Json::array({both}));
    EXPECT_EQ(b.seed, 10);
    EXPECT_EQ(b.sampler, "a");
    EXPECT_EQ(b.steps, 2u);
}

TEST(WorkflowWalk, Loras) {
    const GenerationMetadata m = walk(Json::array({
        node(1, "LoraLoader", Json::array(), Json::array({"a.safetensors", 0.8, 1.0})),
        node(2, "LoraLoader", Json::array(), Json::array({"a.safetensors", 0.5, 1.0})),
        node(3, "LoraLoaderModelOnly", Json::array(), Json::array({"b.safetensors"})),
        node(4, "LoraLoader|pysssss", Json::array(), Json::array({Json{{"content", "c.safetensors"}}, "x"})),
        node(5, "LoraLoader", Json::array(), Json::array({Json{{"content", 3}}, 0.1})),
        node(6, "LoraLoader", Json::array(), Json::array({"", -1})),
        node(7, "LoraLoader", Json::array(), Json::array()),
    }));
    // The first strength seen for a name is kept, so "a.safetensors" stays at 0.8 and not 0.5. A
    // missing or non-numeric strength counts as 1.0. A name may sit in an object under "content",
    // but a number there drops the entry; an empty name is kept.
    EXPECT_EQ(m.loras, (std::vector<LoraInfo>{{"a.safetensors", 0.8f}, {"b.safetensors", 1.0f},
                                              {"c.safetensors", 1.0f}, {"", -1.0f}}));
    // A LoRA file never becomes the model name.
    EXPECT_FALSE(m.model_name);
}

TEST(WorkflowWalk, ModelFallback) {
    // File names with "vae" in either case are passed over, and so is "taesd.safetensors". The
    // extension is case-sensitive, which is why "big.SAFETENSORS" loses to "Real.ckpt". The node
    // type matters too: the same "m.safetensors" is ignored in both "PreviewModelLoader" and
    // "Something".
    const struct {
        Json nodes;
        std::optional<std::string> model;
    } cases[] = {
        {Json::array({node(1, "VAELoader", Json::array(), Json::array({"sdxl_vae.safetensors"})),
                      node(2, "CLIPLoader", Json::array(), Json::array({"t5xxl_VAE.safetensors", "clip_l.safetensors"}))}),
         "clip_l.safetensors"},
        {Json::array({node(1, "ModelPatch", Json::array(), Json::array({"big.SAFETENSORS", "taesd.safetensors", 3,
                                                                       "Real.ckpt"}))}),
         "Real.ckpt"},
        {Json::array({node(1, "PreviewModelLoader", Json::array(), Json::array({"m.safetensors"}))}), std::nullopt},
        {Json::array({node(1, "Something", Json::array(), Json::array({"m.safetensors"}))}), std::nullopt},
        {Json::array({node(1, "CheckpointLoaderSimple", Json::array(), Json::array({5, "vae.ckpt", "base.gguf"}))}),
         "base.gguf"},
        // LoRA loaders (by type) are skipped, so the later checkpoint wins.
        {Json::array({node(1, "LoraLoader", Json::array(), Json::array({"detail.safetensors", 1, 1})),
                      node(2, "Power Lora Loader (rgthree)", Json::array(), Json::array({"style.safetensors"})),
                      node(3, "CheckpointLoaderSimple", Json::array(), Json::array({"sdxl.safetensors"}))}),
         "sdxl.safetensors"},
    };
    for (const auto& c : cases) EXPECT_EQ(walk(c.nodes).model_name, c.model) << c.nodes;
}

TEST(WorkflowWalk, SamplerPositiveAndNegative) {
    // Positive straight from an encoder, negative traced through a combiner.
    const Json nodes = Json::array({
        node(1, "KSampler", Json::array({input("model", "MODEL", 9), input("positive", "CONDITIONING", 1),
                                         input("negative", "CONDITIONING", 2)})),
        node(2, "CLIPTextEncode", Json::array({input("clip", "CLIP", 8)}), Json::array({"a cat, on a mat"})),
        node(3, "ConditioningCombine", Json::array({input("conditioning_1", "CONDITIONING", 3)})),
        node(4, "CLIPTextEncode", Json::array(), Json::array({"blurry"})),
    });
    // Links 8 and 9, named by the "clip" and "model" inputs, are left out on purpose: an input
    // whose link is unknown must not disturb the prompt search.
    const Json links = Json::array({link(1, 2, 1), link(2, 3, 1), link(3, 4, 3)});
    const GenerationMetadata m = walk(nodes, links);
    EXPECT_EQ(m.positive_prompt, "a cat, on a mat");
    // Tags are taken from the positive prompt, split at its comma.
    EXPECT_EQ(m.tags, (Tags{"a cat", "on a mat"}));
    EXPECT_EQ(m.negative_prompt, "blurry");

    // A positive through a combiner without text: the second search traces it.
    const GenerationMetadata traced = walk(nodes, Json::array({link(1, 3, 1), link(3, 4, 3)}));
    // The positive link now starts at the combiner, which has no text of its own, so the search
    // goes on over link 3 to the encoder holding "blurry".
    EXPECT_EQ(traced.positive_prompt, "blurry");
}

TEST(WorkflowWalk, SamplerOwnWidgetAndMissingLink) {
    // The "prompt" input has no link, so the text has to come from the sampler's named widget of
    // the same name.
    Json own = node(1, "WanVideoSampler", Json::array({input("prompt", "STRING")}));
    own["widgets_values_named"] = Json{{"prompt", "typed in the sampler"}};
    EXPECT_EQ(walk(Json::array({own})).positive_prompt, "typed in the sampler");

    // A link id the table lacks contributes nothing; pass 5 finds no text node either.
    const Json missing = Json::array({node(1, "KSampler", Json::array({input("prompt", "STRING", 5)}),
                                           Json::array({"sampler widget text"}))});
    // The sampler's positional widget does not stand in for the broken link, whereas a node asked
    // directly, such as node 9 in the first resolve test, falls back to its own widget.
    EXPECT_EQ(walk(missing, Json::array()).positive_prompt, std::nullopt);
}

TEST(WorkflowWalk, NegativePromptInputTakesPartInFirstSearch) {
    // The input "negative_prompt" is listed first and its text ends up in both fields, so "pos
    // words" appears in neither.
    const GenerationMetadata m = walk(
        Json::array({node(1, "SamplerX", Json::array({input("negative_prompt", "STRING", 1),
                                                      input("positive_prompt", "STRING", 2)})),
                     node(2, "Text", Json::array(), Json::array({"neg words"})),
                     node(3, "Text", Json::array(), Json::array({"pos words"}))}),
        Json::array({link(1, 2, 1), link(2, 3, 1)}));
    EXPECT_EQ(m.positive_prompt, "neg words");
    EXPECT_EQ(m.negative_prompt, "neg words");
}

TEST(WorkflowWalk, TextNodesSkipNegativeTitles) {
    // Titles are compared without regard to case, and the Japanese word for negative is recognised
    // as well.
    Json neg_title = node(2, "CLIPTextEncode", Json::array(), Json::array({"bad hands"}));
    neg_title["title"] = "NEGATIVE Prompt";
    Json jp_title = node(3, "CLIPTextEncode", Json::array(), Json::array({"low quality"}));
    jp_title["title"] = "ネガティブ";
    // The sampler has no "positive" input, so the prompt has to come from the search over text
    // nodes. Nodes 2 and 3 are listed before node 4 and would win if their titles were ignored.
    const GenerationMetadata m = walk(
        Json::array({node(1, "KSampler", Json::array({input("negative", "CONDITIONING", 1)})), neg_title, jp_title,
                     node(4, "CLIPTextEncode", Json::array(), Json::array({"a lighthouse"}))}),
        Json::array({link(1, 2, 1)}));
    EXPECT_EQ(m.positive_prompt, "a lighthouse");
    // The title only bars a node from becoming the positive prompt; the sampler's "negative" link
    // still reads its text.
    EXPECT_EQ(m.negative_prompt, "bad hands");
}

// Pass 5 asks these classes only; a class the prompt form reads as text is
// no text node here unless it is one of them.
TEST(WorkflowWalk, TextNodeClasses) {
    // "CLIPTextEncodeSDXL" is taken and "CLIPTextEncodeFlux" is not, so a shared prefix is not
    // enough to make a class a text node.
    const std::pair<const char*, bool> cases[] = {
        {"Text", true},           {"CLIPTextEncode", true},     {"TextInputBasic", true},
        {"PrimitiveString", true}, {"ShowText|pysssss", true},  {"CLIPTextEncodeSDXL", true},
        {"PrimitiveStringMultiline", true}, {"CR Text", false}, {"StringLiteral", false},
        {"CLIPTextEncodeFlux", false},
    };
    for (const auto& [type, taken] : cases) {
        // The widget text is the same in each round and there are no links, so the class name
        // alone decides the result.
        const GenerationMetadata m = walk(Json::array({node(1, type, Json::array(), Json::array({"a lighthouse"}))}));
        EXPECT_EQ(m.positive_prompt.has_value(), taken) << type;
    }
}

TEST(WorkflowWalk, SaveNodeInput) {
    // There is no sampler here, and "SomeGenerator" is not among the text classes listed above.
    // The text is reached backwards from the save node, over link 1 to the scaling node and over
    // link 2 to the generator.
    const GenerationMetadata m = walk(
        Json::array({node(1, "SaveImage", Json::array({input("images", "IMAGE", 1)})),
                     node(2, "ImageScaleBy", Json::array({input("image", "IMAGE", 2)})),
                     node(3, "SomeGenerator", Json::array(), Json::array({"a comet"}))}),
        Json::array({link(1, 2, 1, "IMAGE"), link(2, 3, 2, "IMAGE")}));
    EXPECT_EQ(m.positive_prompt, "a comet");
}

TEST(WorkflowWalk, WithoutLinks) {
    // The walk gets a null pointer for the links and must still read a text node's own widget. The
    // "Note" node in front has no widgets and is passed over.
    EXPECT_EQ(walk(Json::array({node(1, "Note"), node(2, "CLIPTextEncode", Json::array(), Json::array({"sky"}))}))
                  .positive_prompt,
              "sky");
}

}  // namespace
}  // namespace tessary
