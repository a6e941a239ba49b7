/*
 * Maps a node class name to the role it plays in each of the two graph walks. Both lookups go
 * through one shared table and differ in the column they return, so a class is described in a
 * single row. The table is indexed by name in a hash map built on the first lookup and unchanged
 * afterwards. A name without a row gets the role None from both functions.
 */
#include "parser/comfyui_node_classes.hpp"

#include <unordered_map>

namespace tessary {

namespace {

// One row of the table. The two roles are independent: a class may matter to one walk and be None
// in the other, as "ShowText|pysssss" is for the prompt walk.
struct ComfyNodeClass {
    std::string_view name;
    PromptRole prompt;
    WorkflowRole workflow;
};

using P = PromptRole;
using W = WorkflowRole;

// The prompt role also decides precedence: Sampler and ModelLoader values replace earlier ones,
// while Scheduler or WanSampler values fill what is unset, and PlainText counts when no other node
// gave a positive prompt. KSamplerAdvanced is a plain Sampler by named inputs, but needs its own
// workflow role because its widgets sit one place later, with the seed at 1 and steps at 3.
constexpr ComfyNodeClass kNodeClasses[] = {
    {"Seed", P::SeedNode, W::None},
    {"Noise", P::SeedNode, W::None},
    {"SeedNode", P::SeedNode, W::None},
    {"RandomNoise", P::SeedNode, W::None},
    {"KSampler", P::Sampler, W::Sampler},
    {"KSamplerAdvanced", P::Sampler, W::NoiseSwitchSampler},
    {"SamplerCustom", P::Sampler, W::None},
    {"SamplerCustomAdvanced", P::Sampler, W::None},
    {"BasicScheduler", P::Scheduler, W::None},
    {"KarrasScheduler", P::Scheduler, W::None},
    {"ExponentialScheduler", P::Scheduler, W::None},
    {"KSamplerSelect", P::SamplerSelect, W::None},
    {"CheckpointLoaderSimple", P::ModelLoader, W::ModelLoader},
    {"UNETLoader", P::ModelLoader, W::ModelLoader},
    {"UnetLoaderGGUF", P::ModelLoader, W::None},
    {"DualCLIPLoader", P::ModelLoader, W::None},
    {"DiffusersLoader", P::ModelLoader, W::None},
    {"WanVideoModelLoader", P::VideoModelLoader, W::None},
    {"LoraLoader", P::LoraLoader, W::LoraLoader},
    {"LoraLoaderModelOnly", P::LoraLoader, W::LoraLoader},
    {"LoraLoader|pysssss", P::LoraLoader, W::LoraLoader},
    {"CR Load LoRA", P::LoraLoader, W::None},
    {"WanVideoLoraSelect", P::LoraSelect, W::None},
    {"WanVideoLoraSelectMulti", P::LoraSelect, W::None},
    {"CLIPTextEncode", P::TextEncoder, W::TextSource},
    {"CLIPTextEncodeSDXL", P::TextEncoder, W::TextSource},
    {"CLIPTextEncodeFlux", P::TextEncoder, W::None},
    {"TextEncode", P::TextEncoder, W::None},
    {"CogVideoTextEncode", P::VideoTextEncoder, W::None},
    {"LTXVideoTextEncode", P::VideoTextEncoder, W::None},
    {"WanVideoTextToVideo", P::VideoTextEncoder, W::None},
    {"WanVideoImageToVideo", P::VideoTextEncoder, W::None},
    {"MiniMaxH3ReferenceToVideo", P::VideoTextEncoder, W::None},
    {"WanVideoTextEncode", P::WanTextEncoder, W::None},
    {"WanVideoSampler", P::WanSampler, W::None},
    {"AudioTextEncode", P::AudioEncoder, W::None},
    {"MusicTextEncode", P::AudioEncoder, W::None},
    {"StableAudioSampler", P::AudioEncoder, W::None},
    {"MiniMaxMusic3TextEncode", P::AudioEncoder, W::None},
    {"TextGenerate", P::PromptGenerator, W::None},
    {"OllamaGenerate", P::PromptGenerator, W::None},
    {"PromptGenerator", P::PromptGenerator, W::None},
    {"LlamaCppTextGenerate", P::PromptGenerator, W::None},
    {"SDPromptSaver", P::PromptSaver, W::None},
    {"SDPromptReader", P::PromptSaver, W::None},
    {"Text", P::PlainText, W::TextSource},
    {"CR Text", P::PlainText, W::None},
    {"StringLiteral", P::PlainText, W::None},
    {"TextMultiline", P::PlainText, W::None},
    {"PrimitiveString", P::PlainText, W::TextSource},
    {"PrimitiveStringMultiline", P::PlainText, W::TextSource},
    {"SaveText", P::PlainText, W::None},
    {"SimpleText", P::PlainText, W::None},
    {"TextInputBasic", P::None, W::TextSource},
    {"ShowText|pysssss", P::None, W::TextSource},
};

// Returns nullptr for an unlisted name. The result points into the static table, so it stays valid
// for the whole run.
const ComfyNodeClass* find_node_class(std::string_view name) {
    static const std::unordered_map<std::string_view, const ComfyNodeClass*> by_name = [] {
        std::unordered_map<std::string_view, const ComfyNodeClass*> m;
        // The keys view string literals, so the map owns no text. If a name were listed twice,
        // emplace would keep the first row and ignore the later one.
        for (const ComfyNodeClass& c : kNodeClasses) m.emplace(c.name, &c);
        return m;
    }();
    const auto it = by_name.find(name);
    return it == by_name.end() ? nullptr : it->second;
}

}  // namespace

PromptRole prompt_role_of(std::string_view class_name) {
    const ComfyNodeClass* c = find_node_class(class_name);
    return c ? c->prompt : PromptRole::None;
}

// None here can also come from a listed class: "UnetLoaderGGUF" is a ModelLoader for the prompt
// walk but has no workflow role.
WorkflowRole workflow_role_of(std::string_view class_name) {
    const ComfyNodeClass* c = find_node_class(class_name);
    return c ? c->workflow : WorkflowRole::None;
}

}  // namespace tessary
