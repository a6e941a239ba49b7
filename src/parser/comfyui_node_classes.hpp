#pragma once
// The ComfyUI node classes that the two graph walks know by name: the class
// is "class_type" in the prompt form and "type" in the workflow form. The
// forms carry a node's values differently (named inputs against positional
// widgets), so each walk has its own column of what it reads of a class.
#include <string_view>

namespace tessary {

// What the prompt-graph walk reads of a node's inputs.
enum class PromptRole {
    None, SeedNode, Sampler, Scheduler, SamplerSelect, ModelLoader, VideoModelLoader, LoraLoader,
    LoraSelect, TextEncoder, VideoTextEncoder, WanTextEncoder, WanSampler, AudioEncoder,
    PromptGenerator, PromptSaver, PlainText,
};

// What the workflow walk reads of a node's widgets, and where it looks for
// the positive prompt.
enum class WorkflowRole {
    None,
    Sampler,             // seed, steps, CFG scale and sampler at widgets 0, 2, 3 and 4
    NoiseSwitchSampler,  // the same one place further on, after an add-noise switch
    ModelLoader,         // the model file at widget 0
    LoraLoader,          // LoRA name and weight at widgets 0 and 1
    TextSource,          // asked for the positive prompt when no sampler gave one
};

// The roles of a class name (matched exactly); None for a class not listed.
PromptRole prompt_role_of(std::string_view class_name);
WorkflowRole workflow_role_of(std::string_view class_name);

}  // namespace tessary
