// Node-text resolution over the tables of a ComfyUI UI-form graph.
#include <algorithm>
#include <vector>

#include "common/text.hpp"
#include "parser/comfyui_values.hpp"
#include "parser/prompt_filter.hpp"
#include "parser/workflow.hpp"

namespace tessary {

namespace {

constexpr unsigned kMaxDepth = 20;

std::string_view string_or_empty(const Json* v) {
    const std::string* s = json_string(v);
    return s ? std::string_view(*s) : std::string_view();
}

const Json& inputs_of(const WorkflowNode& n) {
    static const Json kEmpty = Json::array();
    return n.inputs ? *n.inputs : kEmpty;
}

std::optional<int64_t> positive_link(const Json& input) {
    const auto l = input_link(input);
    return l && *l > 0 ? l : std::nullopt;
}

// A positional widget text that can be a prompt.
bool widget_text_usable(std::string_view t) {
    if (t.empty()) return false;
    if (t.ends_with(".safetensors") || t.ends_with(".gguf") || t.ends_with(".ckpt")) return false;
    if (t.starts_with("video/") || contains(t, "%date:")) return false;
    return !is_not_prompt_text(t);
}

}  // namespace

WorkflowNode read_workflow_node(const Json& element, int64_t id) {
    WorkflowNode n;
    n.id = id;
    n.node_type = string_or_empty(json_member(element, "type"));
    n.title = string_or_empty(json_member(element, "title"));
    if (const Json* v = json_member(element, "inputs"); v && v->is_array()) n.inputs = v;
    if (const Json* v = json_member(element, "widgets_values"); v && v->is_array()) n.widgets_values = v;
    if (const Json* v = json_member(element, "widgets_values_named"); v && v->is_object())
        n.widgets_values_named = v;
    return n;
}

std::string input_name(const Json& input) {
    const std::string* s = json_string(json_member(input, "name"));
    return s ? to_lower_full(*s) : std::string();
}

std::string_view input_type(const Json& input) { return string_or_empty(json_member(input, "type")); }

std::optional<int64_t> input_link(const Json& input) {
    const Json* v = json_member(input, "link");
    return v ? json_as_i64(*v) : std::nullopt;
}

std::optional<std::string> resolve_node_text(int64_t node_id, const WorkflowNodeTable& nodes,
                                             const WorkflowLinkTable& links, VisitedNodes& visited,
                                             unsigned depth) {
    if (depth > kMaxDepth) return std::nullopt;
    if (!visited.insert(node_id).second) return std::nullopt;
    const auto it = nodes.find(node_id);
    if (it == nodes.end()) return std::nullopt;
    const WorkflowNode& node = it->second;
    const Json& inputs = inputs_of(node);

    auto follow = [&](int64_t link_id) -> std::optional<std::string> {
        const auto l = links.find(link_id);
        if (l == links.end()) return std::nullopt;
        return resolve_node_text(l->second.origin_node, nodes, links, visited, depth + 1);
    };

    // Pass-through nodes carry the prompt of what they were given.
    const std::string type = to_lower_full(node.node_type);
    if (contains_any(type, {"superresolution", "upscale", "imagescale", "createvideo", "videocombine", "pipe"})) {
        for (const Json& input : inputs) {
            const auto link = positive_link(input);
            if (!link) continue;
            if (!contains_any(input_name(input), {"image", "video", "samples", "pipe", "positive"})) continue;
            if (auto t = follow(*link)) return t;
        }
    }

    // Text inputs, by first matching candidate name, then in input order.
    std::vector<int64_t> order;
    auto add = [&](int64_t link) {
        if (std::find(order.begin(), order.end(), link) == order.end()) order.push_back(link);
    };
    std::vector<std::string> names;
    names.reserve(inputs.size());
    for (const Json& input : inputs) names.push_back(input_name(input));
    for (std::string_view candidate : {"prompt", "text_in", "text", "string", "value", "user_prompt", "input",
                                       "source", "on_false", "input1", "string_a", "text1"}) {
        for (size_t i = 0; i < inputs.size(); ++i) {
            const auto link = positive_link(inputs[i]);
            if (link && contains(names[i], candidate)) add(*link);
        }
    }
    if (order.empty()) {
        for (const Json& input : inputs) {
            const auto link = positive_link(input);
            const std::string_view t = input_type(input);
            if (link && (t == "*" || t == "STRING")) add(*link);
        }
    }
    if (!links.empty()) {
        for (int64_t link : order)
            if (auto t = follow(link)) return t;
    }

    if (node.widgets_values_named) {
        for (std::string_view key : {"prompt", "text", "value", "string"}) {
            const std::string* s = json_string(json_member(*node.widgets_values_named, key));
            if (!s) continue;
            const std::string_view t = trim_white_space(*s);
            if (!t.empty() && !is_not_prompt_text(t)) return std::string(t);
        }
    }
    if (node.widgets_values) {
        for (const Json& w : *node.widgets_values) {
            if (!w.is_string()) continue;
            const std::string_view t = trim_white_space(w.get_ref<const std::string&>());
            if (widget_text_usable(t)) return std::string(t);
        }
    }
    return std::nullopt;
}

std::optional<std::string> resolve_node_text_fresh(int64_t node_id, const WorkflowNodeTable& nodes,
                                                   const WorkflowLinkTable& links, NodeTextMemo* memo) {
    if (memo) {
        if (auto it = memo->find(node_id); it != memo->end()) return it->second;
    }
    VisitedNodes visited;
    auto r = resolve_node_text(node_id, nodes, links, visited, 0);
    if (memo) memo->emplace(node_id, r);
    return r;
}

std::optional<std::string> trace_conditioning_text(int64_t link_id, const WorkflowNodeTable& nodes,
                                                   const WorkflowLinkTable& links, VisitedNodes& visited,
                                                   unsigned depth, NodeTextMemo* memo) {
    if (link_id <= 0 || depth > kMaxDepth || links.empty()) return std::nullopt;
    const auto l = links.find(link_id);
    if (l == links.end()) return std::nullopt;
    const int64_t origin = l->second.origin_node;
    const auto n = nodes.find(origin);
    if (n == nodes.end()) return std::nullopt;

    if (auto t = resolve_node_text_fresh(origin, nodes, links, memo)) return t;
    if (!visited.insert(origin).second) return std::nullopt;

    for (const Json& input : inputs_of(n->second)) {
        const auto link = positive_link(input);
        if (!link) continue;
        const std::string name = input_name(input);
        const std::string_view type = input_type(input);
        const bool conditioning = type == "PIPE_LINE" || type == "BASIC_PIPE" || type == "CONDITIONING" ||
                                  contains(name, "conditioning") || contains(name, "pipe");
        if (!conditioning && name != "positive") continue;
        if (auto t = trace_conditioning_text(*link, nodes, links, visited, depth + 1, memo)) return t;
    }
    return std::nullopt;
}

}  // namespace tessary
