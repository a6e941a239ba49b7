// Walk of the UI form of a ComfyUI graph: settings, LoRAs, model, then the
// positive and negative prompts found through the graph.
#include <vector>

#include "common/text.hpp"
#include "parser/comfyui_graph.hpp"
#include "parser/comfyui_node_classes.hpp"
#include "parser/comfyui_values.hpp"
#include "parser/dialects.hpp"
#include "parser/workflow.hpp"

namespace tessary {

namespace {

// A JSON integer from 1 to 2^63 - 1.
std::optional<int64_t> positive_i64(const Json& v) {
    // A seed of 0 thus reads as absent, and a later node can still supply one.
    const auto s = json_as_i64(v);
    return s && *s > 0 ? s : std::nullopt;
}

// The low 32 bits of a JSON integer from `min` (0 or 1) to 2^64 - 1.
std::optional<uint32_t> low_steps(const Json& v, uint64_t min) {
    // The minimum is tested on the full 64-bit value, before narrowing: 4294967298 passes and
    // gives 2.
    const std::optional<uint64_t> u = json_as_non_negative(v);
    if (!u || *u < min) return std::nullopt;
    return static_cast<uint32_t>(*u);
}

// Serves one run. The link and node tables are filled first, then settings are read from every
// node, then up to three searches look for the positive prompt, each tried only if the one before
// found none. The searches share one resolve state, so they share cached answers and one work
// budget.
class WorkflowWalk {
public:
    WorkflowWalk(GenerationMetadata& meta) : meta_(meta) {}

    void run(const Json& nodes, const Json* links) {
        if (links) read_links(*links);
        read_nodes(nodes);
        // With no usable node the passes are skipped, but the results below are still written.
        if (!order_.empty() && !nodes_.empty()) {
            for (int64_t id : order_) read_settings(nodes_.at(id));
            search_samplers();
            if (!positive_) search_text_nodes();
            if (!positive_) search_outputs();
        }
        // Replaces whatever list was there, even when no LoRA was found. The prompts and tags, by
        // contrast, are left alone unless this walk found a text.
        meta_.loras = loras_.take();
        if (positive_) {
            // Tags must be taken before the next line moves the text away.
            meta_.tags = extract_tags(*positive_);
            meta_.positive_prompt = std::move(positive_);
        }
        if (negative_) meta_.negative_prompt = std::move(negative_);
    }

private:
    void read_links(const Json& links) {
        for (const Json& e : links) {
            // Elements are positional: [9, 4, 0, 3, 1, "CONDITIONING"] becomes link 9 from node 4,
            // slot 0, to node 3, slot 1. Shorter arrays are skipped, a part that is not an integer
            // reads as 0, and a repeated id replaces the earlier link.
            if (!e.is_array() || e.size() < 5) continue;
            auto at = [&](size_t i) { return json_as_i64(e[i]).value_or(0); };
            const int64_t id = at(0);
            if (id <= 0) continue;
            WorkflowLink l;
            l.origin_node = at(1);
            l.origin_slot = at(2);
            l.target_node = at(3);
            l.target_slot = at(4);
            if (e.size() > 5 && e[5].is_string()) l.link_type = e[5].get<std::string>();
            links_[id] = std::move(l);
        }
    }

    // The work budget grows with the graph, so no walk does more than linear
    // work, and real graphs stay far below it.
    void read_nodes(const Json& nodes) {
        // Each node adds 32 units for itself and 32 for each element of its inputs, so a node with
        // 3 inputs adds 32 * (1 + 3) = 128.
        uint64_t resolve_work = 250'000;
        for (const Json& e : nodes) {
            if (!e.is_object() || e.empty()) continue;
            const Json* idv = json_member(e, "id");
            const int64_t id = idv ? json_as_i64(*idv).value_or(0) : 0;
            // 0 stands for a missing or unreadable id. Negative node ids are kept, unlike negative
            // link ids.
            if (id == 0) continue;
            // A repeated id overwrites the entry while order_ lists it again, so both visits see
            // the later element.
            const WorkflowNode& n = nodes_[id] = read_workflow_node(e, id);
            order_.push_back(id);
            resolve_work += 32 * (1 + (n.inputs ? n.inputs->size() : 0));
        }
        resolve_state_.work_left = resolve_work;
    }

    // Pass 3: fields that are still absent, first node in visit order wins.
    void read_settings(const WorkflowNode& n) {
        // Within one node, named widgets go before positional ones, and a bare file name comes
        // last. The file name fallback runs per node, so one found on an early node wins over a
        // loader widget on a later node.
        if (n.widgets_values_named) read_named_settings(*n.widgets_values_named);
        if (n.widgets_values) read_positional_settings(n, *n.widgets_values);
        if (!meta_.model_name && n.widgets_values && !n.widgets_values->empty()) model_fallback(n);
    }

    void read_named_settings(const Json& o) {
        // A value that fails its conversion leaves the field empty, so this node's positional
        // widgets or a later node can still fill it.
        if (!meta_.seed) {
            if (const Json* v = first_present(o, {"noise_seed", "seed"})) meta_.seed = positive_i64(*v);
        }
        if (!meta_.steps) {
            if (const Json* v = json_member(o, "steps")) meta_.steps = low_steps(*v, 1);
        }
        if (!meta_.cfg_scale) {
            if (const Json* v = first_present(o, {"cfg", "cfg_scale"})) meta_.cfg_scale = json_as_f32(*v);
        }
        if (!meta_.sampler) {
            if (const std::string* s = json_string(first_present(o, {"sampler_name", "sampler"})))
                meta_.sampler = *s;
        }
        if (!meta_.model_name) {
            if (const std::string* s = json_string(first_present(o, {"unet_name", "ckpt_name"})))
                meta_.model_name = *s;
        }
    }

    void read_positional_settings(const WorkflowNode& n, const Json& w) {
        switch (workflow_role_of(n.node_type)) {
            case WorkflowRole::Sampler: read_sampler_widgets(w, 0); break;
            // This role has one more widget in front, so every index moves up by one.
            case WorkflowRole::NoiseSwitchSampler: read_sampler_widgets(w, 1); break;
            case WorkflowRole::ModelLoader:
                if (!meta_.model_name && !w.empty() && w[0].is_string())
                    meta_.model_name = w[0].get<std::string>();
                break;
            case WorkflowRole::LoraLoader: read_lora_widgets(w); break;
            case WorkflowRole::None:
            case WorkflowRole::TextSource: break;
        }
    }

    // Seed, steps, CFG scale and sampler from widget `at` on.
    void read_sampler_widgets(const Json& w, size_t at) {
        const size_t c = w.size();
        // With `at` = 0, [42, "fixed", 20, 7.5, "euler"] gives seed 42, steps 20, CFG scale 7.5
        // and sampler "euler"; widget `at` + 1 is not read. Each field has its own size test, so a
        // short array still gives the fields it reaches.
        if (!meta_.seed && c >= at + 1) meta_.seed = positive_i64(w[at]);
        // A step count of 0 is accepted here, while the named "steps" must be at least 1.
        if (!meta_.steps && c >= at + 3) meta_.steps = low_steps(w[at + 2], 0);
        if (!meta_.cfg_scale && c >= at + 4) meta_.cfg_scale = json_as_f32(w[at + 3]);
        if (!meta_.sampler && c >= at + 5 && w[at + 4].is_string()) meta_.sampler = w[at + 4].get<std::string>();
    }

    void read_lora_widgets(const Json& w) {
        if (w.empty()) return;
        // The first widget is either the file name itself or an object with the name under
        // "content". With neither, the node adds no LoRA.
        const std::string* name = json_string(&w[0]);
        if (!name) name = json_string(json_member(w[0], "content"));
        if (!name) return;
        // A missing or non-numeric weight counts as 1.0.
        const float weight = w.size() >= 2 ? json_as_f32(w[1]).value_or(1.0f) : 1.0f;
        loras_.add(*name, weight);
    }

    // A model file name among the widgets of a loader or model node. LoRA
    // loaders are left out: their file is a LoRA, never the model.
    void model_fallback(const WorkflowNode& n) {
        const std::string type = to_lower_full(n.node_type);
        if (contains(type, "preview") || !contains_any(type, {"loader", "model"}) || contains(type, "lora")) return;
        for (const Json& v : *n.widgets_values) {
            const std::string* s = json_string(&v);
            if (!s) continue;
            // The endings are compared as written, while the tests below use the lower-cased
            // value.
            if (!(s->ends_with(".safetensors") || s->ends_with(".ckpt") || s->ends_with(".gguf"))) continue;
            const std::string lower = to_lower_full(*s);
            // These model files belong to other parts of a graph, so the search goes on to the
            // next widget. "tae" counts only at the start of the value, so the same letters inside
            // a longer name do not reject it.
            if (contains(lower, "vae") || contains(lower, "lora") || lower.starts_with("tae")) continue;
            meta_.model_name = *s;
            return;
        }
    }

    // Goes through the shared state, so asking about one node from several inputs or passes costs
    // a single search while budget remains.
    std::optional<std::string> resolve(int64_t node_id) {
        return resolve_node_text_fresh(node_id, nodes_, links_, &resolve_state_);
    }

    // Each trace gets a new visited set; otherwise nodes seen for the positive prompt would be
    // closed to the negative one.
    std::optional<std::string> trace(int64_t link_id) {
        VisitedNodes visited;
        return trace_conditioning_text(link_id, nodes_, links_, visited, 0, &resolve_state_);
    }

    std::optional<int64_t> link_origin(int64_t link_id) const {
        const auto it = links_.find(link_id);
        if (it == links_.end()) return std::nullopt;
        return it->second.origin_node;
    }

    // A node of another type also qualifies if its named widgets have a "prompt" member, whatever
    // its value.
    static bool sampler_like(const WorkflowNode& n) {
        const std::string type = to_lower_full(n.node_type);
        if (contains_any(type, {"sampler", "referencetovideo", "texttovideo", "imagetovideo", "audiotextencode",
                                "musictextencode"}))
            return true;
        return n.widgets_values_named && json_member(*n.widgets_values_named, "prompt");
    }

    // Pass 4: the prompts wired into sampler-like nodes.
    void search_samplers() {
        for (int64_t id : order_) {
            const WorkflowNode& n = nodes_.at(id);
            if (!sampler_like(n) || !n.inputs) continue;
            // Direct prompt inputs are preferred, and links are traced back only when those give
            // nothing.
            positive_ = prompt_input_text(n);
            if (!positive_) positive_ = traced_input_text(*n.inputs, feeds_positive);
            // Done before the return below, so the node that gives the positive prompt can also
            // give the negative one. A negative prompt found on an earlier node is kept, even if
            // that node had no positive one.
            if (!negative_) negative_ = traced_input_text(*n.inputs, feeds_negative);
            if (positive_) return;
        }
    }

    // The text behind the first prompt input that gives one: what its link
    // comes from, or the node itself for an input without a link.
    std::optional<std::string> prompt_input_text(const WorkflowNode& n) {
        for (const Json& input : *n.inputs) {
            const std::string name = input_name(input);
            if (!contains(name, "prompt") && name != "caption" && name != "positive") continue;
            std::optional<std::string> t;
            if (const auto link = input_link(input)) {
                const auto origin = link_origin(*link);
                // A link that is not in the table skips the input; it does not fall back to the
                // node's own text.
                if (!origin) continue;
                t = resolve(*origin);
            } else {
                // Resolves the whole node, so the text may come from another of its inputs as well
                // as from its widgets.
                t = resolve(n.id);
            }
            if (t) return t;
        }
        return std::nullopt;
    }

    // The exclusion covers all the accepted forms, so an input named "negative_pipe" is refused
    // although it contains "pipe".
    static bool feeds_positive(const Json& input) {
        const std::string name = input_name(input);
        return (name == "conditioning" || name == "positive" || contains(name, "pipe") ||
                input_type(input) == "BASIC_PIPE") &&
               !contains(name, "negative");
    }

    static bool feeds_negative(const Json& input) {
        const std::string name = input_name(input);
        return contains(name, "negative") || name == "neg";
    }

    // The first text traced back from a linked input that `takes` accepts.
    std::optional<std::string> traced_input_text(const Json& inputs, bool (*takes)(const Json& input)) {
        for (const Json& input : inputs) {
            // The link is tested first, so `takes` is asked only about inputs that carry one.
            const auto link = input_link(input);
            if (!link || !takes(input)) continue;
            if (auto t = trace(*link)) return t;
        }
        return std::nullopt;
    }

    // Pass 5: text nodes whose title does not mark them negative.
    void search_text_nodes() {
        for (int64_t id : order_) {
            const WorkflowNode& n = nodes_.at(id);
            // The English word is matched in any case through the lower-cased title; the Japanese
            // one is matched in the title as written.
            if (contains(to_lower_full(n.title), "negative") || contains(n.title, "ネガティブ")) continue;
            if (workflow_role_of(n.node_type) != WorkflowRole::TextSource) continue;
            // A text node may itself be fed by a link, in which case the upstream text comes
            // before its own widgets.
            if (auto t = resolve(n.id)) {
                positive_ = std::move(t);
                return;
            }
        }
    }

    // Pass 6: what the save, preview and video nodes were given.
    void search_outputs() {
        for (int64_t id : order_) {
            const WorkflowNode& n = nodes_.at(id);
            if (!n.inputs || !contains_any(to_lower_full(n.node_type), {"save", "createvideo", "preview"})) continue;
            for (const Json& input : *n.inputs) {
                if (!contains_any(input_name(input), {"video", "image", "samples"})) continue;
                const auto link = input_link(input);
                const auto origin = link ? link_origin(*link) : std::nullopt;
                if (!origin) continue;
                // Asks the node that feeds the output and not the output node, so a widget text
                // such as a file name prefix is not taken for the prompt.
                if (auto t = resolve(*origin)) {
                    positive_ = std::move(t);
                    return;
                }
            }
        }
    }

    GenerationMetadata& meta_;
    WorkflowLinkTable links_;
    WorkflowNodeTable nodes_;
    // Node ids in document order. The hash table has no order of its own, and "first node wins"
    // depends on this list.
    std::vector<int64_t> order_;
    WorkflowResolveState resolve_state_;
    LoraList loras_;
    std::optional<std::string> positive_, negative_;
};

}  // namespace

// Without a node array only the LoRA list is reset, and the other fields keep their values. A
// `links` value that is not an array is treated as absent: the walk still runs, but prompts can
// then come only from nodes' own widgets.
void walk_comfyui_workflow_nodes(const Json& nodes, const Json* links, GenerationMetadata& meta) {
    if (!nodes.is_array()) {
        meta.loras.clear();
        return;
    }
    WorkflowWalk(meta).run(nodes, links && links->is_array() ? links : nullptr);
}

}  // namespace tessary
