// Node-text resolution over the tables of a ComfyUI UI-form graph.
#include <vector>

#include "common/text.hpp"
#include "parser/comfyui_values.hpp"
#include "parser/prompt_filter.hpp"
#include "parser/workflow.hpp"

namespace tessary {

namespace {

// Both recursions test `depth > kMaxDepth`, so depths 0 to 20 are examined and one path holds at
// most 21 nodes.
constexpr unsigned kMaxDepth = 20;

// The view borrows the string inside the JSON value, so it dangles once the document is gone.
std::string_view string_or_empty(const Json* v) {
    const std::string* s = json_string(v);
    return s ? std::string_view(*s) : std::string_view();
}

// A link id of 0 or below counts as no link, so plans hold positive ids only.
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

// Named widgets come first, in key order and not document order, and face only the general filter.
// Positional strings carry no key, so they must also pass widget_text_usable. With {"value": "a
// cat", "text": "  "}, "text" is tried first, trims to nothing and is skipped, and then "value" is
// tried.
std::optional<std::string> own_widget_text(const WorkflowNode& node) {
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

// One unit of work from the budget; false once it is spent.
bool spend(WorkflowResolveState* state) {
    // Without a state there is no budget, and only the visited set and the depth limit bound the
    // recursion.
    if (!state) return true;
    if (state->work_left == 0) return false;
    --state->work_left;
    return true;
}

// Returns a reference to the cached plan, or to `local` when there is no state, so `local` must
// outlive its use. The cache has to keep references valid while it grows: a caller is still
// looping over its plan when deeper calls add theirs. std::unordered_map guarantees this even on a
// rehash; a flat container would not.
const NodeResolvePlan& plan_of(const WorkflowNode& node, WorkflowResolveState* state, NodeResolvePlan& local) {
    if (!state) return local = make_node_resolve_plan(node);
    auto it = state->plans.find(node.id);
    if (it == state->plans.end()) it = state->plans.emplace(node.id, make_node_resolve_plan(node)).first;
    return it->second;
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

// Reads each input once into a view, because the names are then tested against many candidates.
// The result uses nothing but the node, which is what lets plan_of cache it by node id.
NodeResolvePlan make_node_resolve_plan(const WorkflowNode& node) {
    NodeResolvePlan plan;
    struct InputView {
        std::string name;
        std::string_view type;
        std::optional<int64_t> link;  // positive links only
    };
    std::vector<InputView> views;
    if (node.inputs) {
        views.reserve(node.inputs->size());
        for (const Json& input : *node.inputs) views.push_back({input_name(input), input_type(input), positive_link(input)});
    }

    // Pass-through nodes carry the prompt of what they were given.
    if (contains_any(to_lower_full(node.node_type),
                     {"superresolution", "upscale", "imagescale", "createvideo", "videocombine", "pipe"})) {
        // Duplicates may stay here, and a link may also be in text_links: on a second try its
        // origin is already visited and gives nothing.
        for (const InputView& v : views)
            if (v.link && contains_any(v.name, {"image", "video", "samples", "pipe", "positive"}))
                plan.pass_through_links.push_back(*v.link);
    }

    // Text inputs, by first matching candidate name, then in input order.
    std::unordered_set<int64_t> listed;
    // A link keeps the place of the first candidate that matched it; later matches are dropped.
    auto add = [&](int64_t link) {
        if (listed.insert(link).second) plan.text_links.push_back(link);
    };
    // Candidate order outranks input order. With linked inputs "text_b" and then "prompt_a",
    // "prompt" matches first, so the list is prompt_a, text_b.
    for (std::string_view candidate : {"prompt", "text_in", "text", "string", "value", "user_prompt", "input",
                                       "source", "on_false", "input1", "string_a", "text1"}) {
        for (const InputView& v : views)
            if (v.link && contains(v.name, candidate)) add(*v.link);
    }
    // The declared type decides only when no linked input matched by name.
    if (plan.text_links.empty()) {
        for (const InputView& v : views)
            if (v.link && (v.type == "*" || v.type == "STRING")) add(*v.link);
    }

    for (const InputView& v : views) {
        if (!v.link) continue;
        const bool conditioning = v.type == "PIPE_LINE" || v.type == "BASIC_PIPE" || v.type == "CONDITIONING" ||
                                  contains(v.name, "conditioning") || contains(v.name, "pipe");
        if (conditioning || v.name == "positive") plan.trace_links.push_back(*v.link);
    }

    plan.widget_text = own_widget_text(node);
    return plan;
}

// Searches depth first: pass-through links, then text links, then the node's own widgets, and the
// first text found wins. `visited` is shared by sibling branches, so a node reached through one
// branch gives nothing to the next. An answer therefore depends on what was visited before, and
// only answers from a new set can be cached.
std::optional<std::string> resolve_node_text(int64_t node_id, const WorkflowNodeTable& nodes,
                                             const WorkflowLinkTable& links, VisitedNodes& visited,
                                             unsigned depth, WorkflowResolveState* state) {
    // This test comes before the insert, so a node refused for depth stays unvisited and a shorter
    // path can still examine it.
    if (depth > kMaxDepth) return std::nullopt;
    if (!visited.insert(node_id).second) return std::nullopt;
    const auto it = nodes.find(node_id);
    // An unknown node id ends the path without using budget, because the lookup is tested before
    // spend.
    if (it == nodes.end() || !spend(state)) return std::nullopt;
    NodeResolvePlan local;
    const NodeResolvePlan& plan = plan_of(it->second, state, local);

    auto follow = [&](int64_t link_id) -> std::optional<std::string> {
        const auto l = links.find(link_id);
        if (l == links.end() || !spend(state)) return std::nullopt;
        return resolve_node_text(l->second.origin_node, nodes, links, visited, depth + 1, state);
    };
    for (int64_t link : plan.pass_through_links)
        if (auto t = follow(link)) return t;
    if (!links.empty()) {
        for (int64_t link : plan.text_links)
            if (auto t = follow(link)) return t;
    }
    return plan.widget_text;
}

// Empty answers are cached too, so a node without text is searched once. The cache key is the node
// id alone, so one state must serve one pair of tables that no longer change.
std::optional<std::string> resolve_node_text_fresh(int64_t node_id, const WorkflowNodeTable& nodes,
                                                   const WorkflowLinkTable& links, WorkflowResolveState* state) {
    if (state) {
        if (auto it = state->fresh_answers.find(node_id); it != state->fresh_answers.end()) return it->second;
    }
    VisitedNodes visited;
    auto r = resolve_node_text(node_id, nodes, links, visited, 0, state);
    // An answer cut short by the budget is not the node's answer; keep none.
    if (state && state->work_left > 0) state->fresh_answers.emplace(node_id, r);
    return r;
}

// Asks the origin node for text first and follows its conditioning and pipe inputs only if it has
// none. If link 7 comes from node 3, which has no text, and node 3 has a conditioning input on
// link 4, the trace goes on at the origin of link 4.
std::optional<std::string> trace_conditioning_text(int64_t link_id, const WorkflowNodeTable& nodes,
                                                   const WorkflowLinkTable& links, VisitedNodes& visited,
                                                   unsigned depth, WorkflowResolveState* state) {
    if (link_id <= 0 || depth > kMaxDepth || links.empty()) return std::nullopt;
    const auto l = links.find(link_id);
    if (l == links.end()) return std::nullopt;
    const int64_t origin = l->second.origin_node;
    const auto n = nodes.find(origin);
    if (n == nodes.end()) return std::nullopt;

    if (auto t = resolve_node_text_fresh(origin, nodes, links, state)) return t;
    // This set holds traced nodes and is separate from the one used inside
    // resolve_node_text_fresh. It stops loops in the graph: a node met again may be asked for its
    // text, but its inputs are not followed twice.
    if (!visited.insert(origin).second || !spend(state)) return std::nullopt;

    NodeResolvePlan local;
    for (int64_t link : plan_of(n->second, state, local).trace_links) {
        if (!spend(state)) return std::nullopt;
        if (auto t = trace_conditioning_text(link, nodes, links, visited, depth + 1, state)) return t;
    }
    return std::nullopt;
}

}  // namespace tessary
