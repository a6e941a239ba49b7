// Walk of the API form of a ComfyUI graph.
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/text.hpp"
#include "parser/comfyui_graph.hpp"
#include "parser/comfyui_node_classes.hpp"
#include "parser/comfyui_values.hpp"
#include "parser/dialects.hpp"
#include "parser/prompt_filter.hpp"

namespace tessary {

namespace {

constexpr unsigned kMaxTextDepth = 12;
constexpr unsigned kMaxSeedDepth = 10;

// The node id a link value ["id", slot, ...] comes from, or nullptr.
const std::string* link_source(const Json& value) {
    if (!value.is_array() || value.empty() || !value[0].is_string()) return nullptr;
    return &value[0].get_ref<const std::string&>();
}

// The "inputs" of the node a link points at, when that node is a non-empty
// object that has "inputs"; nullptr otherwise. `node_out` receives the node.
const Json* linked_inputs(const Json& value, const Json& prompt, const Json** node_out = nullptr) {
    const std::string* id = link_source(value);
    if (!id) return nullptr;
    const Json* node = json_member(prompt, *id);
    if (!node || !node->is_object() || node->empty()) return nullptr;
    if (node_out) *node_out = node;
    return json_member(*node, "inputs");
}

struct DepthKey {
    std::string_view id;
    unsigned depth;
    bool operator==(const DepthKey&) const = default;
};
struct DepthKeyHash {
    size_t operator()(const DepthKey& k) const {
        return std::hash<std::string_view>{}(k.id) * 31 + k.depth;
    }
};

// A resolved text, shared between the answers that pass it on, with the
// prompt-text filter's verdict on it taken once.
struct ResolvedText {
    std::string text;
    bool usable;
};
using Resolved = std::shared_ptr<const ResolvedText>;

bool usable(const Resolved& r) { return r && r->usable; }

// The trimmed text of a string value that passes the prompt filter.
Resolved filtered_literal(const Json* v) {
    const std::string* s = json_string(v);
    if (!s) return nullptr;
    const std::string_view t = trim_white_space(*s);
    if (t.empty() || is_not_prompt_text(t)) return nullptr;
    return std::make_shared<const ResolvedText>(ResolvedText{std::string(t), true});
}

// Bytes that joining two inputs may create in one walk. Joins are the only
// step that makes new text, and nested joins double it at every level, so a
// small graph could otherwise ask for gigabytes; a join past this budget
// gives nothing.
constexpr size_t kJoinedTextBudget = size_t{16} << 20;

// resolve_input_text with its answers remembered per (node id, depth). A link's
// answer depends on nothing else (the output slot is not read), so this gives
// the same results while keeping graphs whose inputs link back into a cycle
// from growing the work exponentially with the depth limit.
class TextResolver {
public:
    explicit TextResolver(const Json& prompt) : prompt_(prompt) {}

    Resolved resolve(const Json& value, unsigned depth) {
        if (depth > kMaxTextDepth) return nullptr;
        if (value.is_string()) return filtered_literal(&value);
        const std::string* id = link_source(value);
        if (!id) return nullptr;
        const DepthKey key{*id, depth};
        if (auto it = memo_.find(key); it != memo_.end()) return it->second;
        Resolved r = resolve_link(value, depth);
        memo_.emplace(key, r);
        return r;
    }

    Resolved resolve(const Json* value, unsigned depth) { return value ? resolve(*value, depth) : nullptr; }

private:
    Resolved resolve_link(const Json& value, unsigned depth) {
        const Json* node = nullptr;
        const Json* in = linked_inputs(value, prompt_, &node);
        if (!in) return nullptr;
        const unsigned next = depth + 1;

        if (const std::string* cls = json_string(json_member(*node, "class_type"));
            cls && *cls == "ImpactWildcardProcessor") {
            if (auto t = filtered_literal(first_present(*in, {"populated_text", "wildcard_text"}))) return t;
        }
        for (std::string_view key : {"user_prompt", "text_in", "prompt", "value", "text", "string",
                                     "any_01", "any_02", "any_03", "text_a", "text_b", "text_c",
                                     "positive_prompt", "text_embeds"}) {
            if (const Json* v = json_member(*in, key)) {
                if (auto r = resolve(*v, next); usable(r)) return r;
            }
        }
        const Json* a_value = first_present(*in, {"string_a", "text1"});
        const Json* b_value = first_present(*in, {"string_b", "text2"});
        if (a_value && b_value) {
            const std::string* delimiter = json_string(json_member(*in, "delimiter"));
            Resolved a = resolve(*a_value, next);
            if (!usable(a)) a = nullptr;
            Resolved b = resolve(*b_value, next);
            if (!usable(b)) b = nullptr;
            if (a && b) {
                if (auto joined = join(a->text, delimiter ? *delimiter : std::string_view(), b->text)) return joined;
            } else if (a || b) {
                return a ? a : b;
            }
        }
        if (auto r = resolve(first_present(*in, {"on_false", "input1"}), next); usable(r)) return r;
        if (auto r = resolve(first_present(*in, {"on_true", "input2"}), next); usable(r)) return r;
        for (std::string_view key : {"source", "input", "images", "samples"}) {
            if (const Json* v = json_member(*in, key)) {
                if (auto r = resolve(*v, next)) return r;
            }
        }
        return nullptr;
    }

    Resolved join(std::string_view a, std::string_view d, std::string_view b) {
        const size_t size = a.size() + d.size() + b.size();
        if (size > joined_budget_) return nullptr;
        joined_budget_ -= size;
        std::string text;
        text.reserve(size);
        text.append(a).append(d).append(b);
        const bool ok = !is_not_prompt_text(text);
        return std::make_shared<const ResolvedText>(ResolvedText{std::move(text), ok});
    }

    const Json& prompt_;
    std::unordered_map<DepthKey, Resolved, DepthKeyHash> memo_;
    size_t joined_budget_ = kJoinedTextBudget;
};

// The nodes upstream of some node's "negative" input and of some node's
// "positive" input. Links are followed through every input; the "positive"
// and "negative" inputs of a node on the way start their own side instead,
// so a node that bundles both conditionings keeps them apart.
class ConditioningSides {
public:
    explicit ConditioningSides(const Json& prompt) : prompt_(prompt) {
        for (const auto& [id, node] : prompt.items()) {
            const Json* in = json_member(node, "inputs");
            if (!in || !in->is_object()) continue;
            for (const auto& [key, value] : in->items()) {
                const std::string* src = link_source(value);
                if (!src) continue;
                if (key == "negative") mark(negative_, *src);
                else if (key == "positive") mark(positive_, *src);
            }
        }
    }

    // Only on the negative side: its text is a negative prompt.
    bool negative_only(std::string_view id) const {
        return negative_.contains(id) && !positive_.contains(id);
    }

private:
    void mark(std::unordered_set<std::string_view>& side, std::string_view start) {
        std::vector<std::string_view> stack{start};
        while (!stack.empty()) {
            const std::string_view id = stack.back();
            stack.pop_back();
            if (!side.insert(id).second) continue;
            const Json* node = json_member(prompt_, id);
            const Json* in = node ? json_member(*node, "inputs") : nullptr;
            if (!in || !in->is_object()) continue;
            for (const auto& [key, value] : in->items()) {
                if (key == "positive" || key == "negative") continue;
                if (const std::string* src = link_source(value)) stack.push_back(*src);
            }
        }
    }

    const Json& prompt_;
    std::unordered_set<std::string_view> positive_, negative_;
};

// A JSON non-negative integer's low 32 bits.
std::optional<uint32_t> steps_value(const Json* v) {
    if (!v) return std::nullopt;
    if (auto u = json_as_non_negative(*v)) return static_cast<uint32_t>(*u);
    return std::nullopt;
}

std::optional<float> float_value(const Json* v) { return v ? json_as_f32(*v) : std::nullopt; }

template <class T>
void set_if_unset(std::optional<T>& field, const std::optional<T>& value) {
    if (!field && value) field = value;
}
template <class T>
void set_replacing(std::optional<T>& field, const std::optional<T>& value) {
    if (value) field = value;
}

std::optional<std::string> string_value(const Json* v) {
    if (const std::string* s = json_string(v)) return *s;
    return std::nullopt;
}

// Texts in the order taken; `add_unique` keeps out a text already held.
class TextList {
public:
    void add_unique(std::string_view t) {
        if (t.empty() || held_.contains(t)) return;
        held_.insert(texts_.emplace_back(t));
    }
    void add(std::string_view t) { held_.insert(texts_.emplace_back(t)); }
    bool empty() const { return texts_.empty(); }
    std::string joined(std::string_view separator) const {
        std::string out;
        for (size_t i = 0; i < texts_.size(); ++i) {
            if (i) out += separator;
            out += texts_[i];
        }
        return out;
    }

private:
    std::deque<std::string> texts_;  // a deque keeps the views in held_ valid
    std::unordered_set<std::string_view> held_;
};

class PromptGraphWalk {
public:
    PromptGraphWalk(const Json& prompt, GenerationMetadata& meta)
        : prompt_(prompt), meta_(meta), resolver_(prompt), sides_(prompt) {}

    void run() {
        for (const auto& [id, node] : prompt_.items()) {
            if (!node.is_object()) continue;
            const std::string* cls = json_string(json_member(node, "class_type"));
            const Json* in = json_member(node, "inputs");
            if (!cls || !in) continue;
            visit(id, prompt_role_of(*cls), *in);
        }
        const TextList& positive = positive_.empty() ? fallback_ : positive_;
        if (!positive.empty()) {
            meta_.positive_prompt = positive.joined("\n\n");
            meta_.tags = extract_tags(*meta_.positive_prompt);
        }
        if (!negative_.empty()) meta_.negative_prompt = negative_.joined("\n\n");
        meta_.loras = loras_.take();
    }

private:
    void take_text(const Json* v, TextList& list) {
        if (!v) return;
        if (const Resolved r = resolver_.resolve(*v, 0)) list.add_unique(trim_white_space(r->text));
    }

    std::optional<int64_t> seed(const Json* v) { return extract_seed(v, prompt_, 0); }

    void visit(const std::string& id, PromptRole role, const Json& in) {
        switch (role) {
            case PromptRole::None: break;
            case PromptRole::SeedNode: on_seed_node(in); break;
            case PromptRole::Sampler: on_sampler(in); break;
            case PromptRole::Scheduler: on_scheduler(in); break;
            case PromptRole::SamplerSelect: on_sampler_select(in); break;
            case PromptRole::ModelLoader: on_model_loader(in); break;
            case PromptRole::VideoModelLoader: on_video_model_loader(in); break;
            case PromptRole::LoraLoader: on_lora_loader(in); break;
            case PromptRole::LoraSelect: on_lora_select(in); break;
            case PromptRole::TextEncoder: on_text_encoder(id, in); break;
            case PromptRole::VideoTextEncoder: on_video_text_encoder(id, in); break;
            case PromptRole::WanTextEncoder: on_wan_text_encoder(in); break;
            case PromptRole::WanSampler: on_wan_sampler(in); break;
            case PromptRole::AudioEncoder: on_audio_encoder(in); break;
            case PromptRole::PromptGenerator: on_prompt_generator(in); break;
            case PromptRole::PromptSaver: on_prompt_saver(in); break;
            case PromptRole::PlainText: on_plain_text(in); break;
        }
    }

    // A sampler's and a model loader's own values replace earlier ones;
    // every other node only fills what is still unset.

    void on_seed_node(const Json& in) {
        set_if_unset(meta_.seed, seed(first_present(in, {"noise_seed", "seed"})));
    }

    void on_sampler(const Json& in) {
        set_replacing(meta_.seed, seed(first_present(in, {"seed", "noise_seed"})));
        set_replacing(meta_.steps, steps_value(json_member(in, "steps")));
        set_replacing(meta_.cfg_scale, float_value(json_member(in, "cfg")));
        set_replacing(meta_.sampler, string_value(first_present(in, {"sampler_name", "sampler"})));
    }

    void on_scheduler(const Json& in) { set_if_unset(meta_.steps, steps_value(json_member(in, "steps"))); }

    void on_sampler_select(const Json& in) {
        set_if_unset(meta_.sampler, string_value(json_member(in, "sampler_name")));
    }

    void on_wan_sampler(const Json& in) {
        set_if_unset(meta_.seed, seed(first_present(in, {"seed", "noise_seed"})));
        set_if_unset(meta_.steps, steps_value(json_member(in, "steps")));
        set_if_unset(meta_.cfg_scale, float_value(json_member(in, "cfg")));
        set_if_unset(meta_.sampler, string_value(first_present(in, {"scheduler", "sampler_name"})));
        take_text(json_member(in, "text_embeds"), positive_);
    }

    // Models and LoRAs.

    void on_model_loader(const Json& in) {
        set_replacing(meta_.model_name, string_value(first_present(in, {"ckpt_name", "unet_name"})));
    }

    void on_video_model_loader(const Json& in) {
        if (const std::string* m = json_string(json_member(in, "model")); m && !m->empty())
            set_if_unset(meta_.model_name, std::optional<std::string>(*m));
    }

    void on_lora_loader(const Json& in) {
        if (const std::string* name = json_string(json_member(in, "lora_name")))
            loras_.add(*name, float_value(json_member(in, "strength_model")).value_or(1.0f));
    }

    void on_lora_select(const Json& in) {
        for (std::string_view key : {"lora", "lora_0", "lora_1", "lora_2", "lora_3", "lora_4"}) {
            const std::string* name = json_string(json_member(in, key));
            if (name && !name->empty() && *name != "none") loras_.add(*name, 1.0f);
        }
    }

    // Prompt texts.

    // An encoder that feeds only negative inputs holds a negative prompt.
    TextList& side_of(const std::string& id) { return sides_.negative_only(id) ? negative_ : positive_; }

    void on_text_encoder(const std::string& id, const Json& in) {
        take_text(first_present(in, {"text", "text_positive"}), side_of(id));
        take_text(json_member(in, "text_negative"), negative_);
    }

    void on_video_text_encoder(const std::string& id, const Json& in) {
        take_text(first_present(in, {"prompt", "positive"}), side_of(id));
    }

    void on_wan_text_encoder(const Json& in) {
        take_text(first_present(in, {"positive_prompt", "prompt"}), positive_);
        take_text(json_member(in, "negative_prompt"), negative_);
    }

    void on_audio_encoder(const Json& in) {
        take_text(first_present(in, {"caption", "prompt", "lyrics"}), positive_);
        set_if_unset(meta_.seed, seed(json_member(in, "seed")));
        set_if_unset(meta_.cfg_scale, float_value(first_present(in, {"cfg_scale", "cfg"})));
    }

    void on_prompt_generator(const Json& in) {
        const Json* v = first_present(in, {"prompt", "user_prompt"});
        if (!v) return;
        // The filter's verdict on a resolved text is the verdict on it trimmed.
        const Resolved r = resolver_.resolve(*v, 0);
        if (usable(r)) positive_.add_unique(trim_white_space(r->text));
    }

    // A saver holds its prompts as plain texts and its settings as a web UI
    // parameters text.
    void on_prompt_saver(const Json& in) {
        if (const std::string* s = json_string(json_member(in, "positive")))
            positive_.add_unique(trim_white_space(*s));
        if (const std::string* s = json_string(json_member(in, "negative")))
            negative_.add_unique(trim_white_space(*s));
        if (const std::string* s = json_string(json_member(in, "setting"))) {
            const GenerationMetadata p = parse_sdwebui_parameters(*s);
            set_if_unset(meta_.seed, p.seed);
            set_if_unset(meta_.steps, p.steps);
            set_if_unset(meta_.sampler, p.sampler);
            set_if_unset(meta_.cfg_scale, p.cfg_scale);
            set_if_unset(meta_.model_name, p.model_name);
        }
    }

    // Plain texts are the positive prompt only when no encoder gave one.
    void on_plain_text(const Json& in) {
        if (const std::string* s = json_string(first_present(in, {"value", "text", "string"}))) {
            const std::string_view t = trim_white_space(*s);
            if (!t.empty() && !is_not_prompt_text(t)) fallback_.add(t);
        }
    }

    const Json& prompt_;
    GenerationMetadata& meta_;
    TextResolver resolver_;
    ConditioningSides sides_;
    TextList positive_, negative_, fallback_;
    LoraList loras_;
};

}  // namespace

std::optional<std::string> resolve_input_text(const Json& value, const Json& prompt, unsigned depth) {
    const Resolved r = TextResolver(prompt).resolve(value, depth);
    return r ? std::optional<std::string>(r->text) : std::nullopt;
}

std::optional<int64_t> extract_seed(const Json* value, const Json& prompt, unsigned depth) {
    if (!value || depth > kMaxSeedDepth) return std::nullopt;
    if (value->is_number()) {
        const auto s = json_as_i64(*value);
        return s && *s >= 1 ? s : std::nullopt;
    }
    const Json* in = linked_inputs(*value, prompt);
    if (!in) return std::nullopt;
    if (const Json* v = first_present(*in, {"seed", "noise_seed"})) {
        if (const auto s = json_as_i64(*v); s && *s > 0) return s;
    }
    const Json* w = first_present(*in, {"seed", "noise_seed", "value"});
    return w ? extract_seed(w, prompt, depth + 1) : std::nullopt;
}

void walk_comfyui_prompt_graph(const Json& prompt, GenerationMetadata& meta) {
    if (!prompt.is_object()) return;
    PromptGraphWalk(prompt, meta).run();
}

}  // namespace tessary
