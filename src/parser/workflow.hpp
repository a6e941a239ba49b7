#pragma once
// Tables of a ComfyUI UI-form graph and the two text questions asked of them.
// Node entries point into the parsed document, which must outlive them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/json_read.hpp"

namespace tessary {

struct WorkflowNode {
    std::string_view node_type;              // "type", "" when absent or not a string
    std::string_view title;                  // "title", likewise
    const Json* inputs = nullptr;            // "inputs" when an array
    int64_t id = 0;
    const Json* widgets_values = nullptr;    // "widgets_values" when an array
    const Json* widgets_values_named = nullptr;  // "widgets_values_named" when an object
};

struct WorkflowLink {
    std::string link_type;
    int64_t origin_node = 0;
    int64_t origin_slot = 0;
    int64_t target_node = 0;
    int64_t target_slot = 0;
};

using WorkflowNodeTable = std::unordered_map<int64_t, WorkflowNode>;
using WorkflowLinkTable = std::unordered_map<int64_t, WorkflowLink>;
using VisitedNodes = std::unordered_set<int64_t>;

// What resolution reads of one node: the links each step follows, in order,
// and the text its own widgets give. It depends on the node alone.
struct NodeResolvePlan {
    std::vector<int64_t> pass_through_links;  // step 4 (empty unless a pass-through type)
    std::vector<int64_t> text_links;          // step 5
    std::vector<int64_t> trace_links;         // conditioning and pipe inputs a trace follows
    std::optional<std::string> widget_text;   // steps 6 and 7
};

NodeResolvePlan make_node_resolve_plan(const WorkflowNode& node);

// What one walk keeps across its questions: node plans, and the answers for a
// new visited set and depth 0, which depend on the tables only. The work
// budget (one unit per node examined and per link followed) bounds the whole
// walk: each question is bounded, but a hub node asked about from thousands
// of nodes makes the walk quadratic. A walk gets a budget far above what its
// graph needs unless it is built for that; once spent, questions answer nothing.
struct WorkflowResolveState {
    std::unordered_map<int64_t, NodeResolvePlan> plans;
    std::unordered_map<int64_t, std::optional<std::string>> fresh_answers;
    uint64_t work_left = UINT64_MAX;
};

// The node as a table entry (id read by the caller).
WorkflowNode read_workflow_node(const Json& element, int64_t id);

// Parts of one element of a node's "inputs" array.
std::string input_name(const Json& input);        // lower-cased "name", or ""
std::string_view input_type(const Json& input);   // "type" as written, or ""
std::optional<int64_t> input_link(const Json& input);

// The prompt text a node holds or receives. `state` is optional.
std::optional<std::string> resolve_node_text(int64_t node_id, const WorkflowNodeTable& nodes,
                                             const WorkflowLinkTable& links, VisitedNodes& visited,
                                             unsigned depth, WorkflowResolveState* state = nullptr);

// resolve_node_text with a new visited set and depth 0.
std::optional<std::string> resolve_node_text_fresh(int64_t node_id, const WorkflowNodeTable& nodes,
                                                   const WorkflowLinkTable& links, WorkflowResolveState* state);

// The prompt text behind a conditioning link.
std::optional<std::string> trace_conditioning_text(int64_t link_id, const WorkflowNodeTable& nodes,
                                                   const WorkflowLinkTable& links, VisitedNodes& visited,
                                                   unsigned depth, WorkflowResolveState* state = nullptr);

}  // namespace tessary
