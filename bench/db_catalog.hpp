/*
 * Generates a repeatable media catalog in a temporary folder and hands back the open database.
 * build_catalog feeds the database chunks from make_items, which computes most fields from the
 * item's index and draws the prompts through words from a fixed vocabulary. Each chunk seeds its
 * own random generator from its first index, so prompt text depends on where the chunks begin as
 * well as on the index. The BenchFolder must outlive the database, because its destructor deletes
 * the directory with everything in it.
 */
#pragma once
// A generated catalog for the catalog benchmarks: realistic paths, half the
// items with generation metadata (prompts of a few hundred characters,
// tags, LoRAs, a parameters text or a workflow JSON).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "db/database.hpp"

namespace tessary::bench {

// Holds 66 real phrases and 5,000 numbered tokens, built once and shared. Since picks are uniform,
// any single entry comes up about once in 5,000 draws.
inline const std::vector<std::string>& vocabulary() {
    static const std::vector<std::string> words = [] {
        const char* base[] = {"masterpiece", "best quality", "1girl", "solo", "long hair", "looking at viewer",
                              "smile", "blue eyes", "cat", "dog", "forest", "city", "night", "sunset",
                              "cinematic lighting", "detailed background", "portrait", "landscape", "river",
                              "mountain", "sky", "clouds", "flowers", "cherry blossoms", "kimono", "armor",
                              "sword", "castle", "dragon", "robot", "cyberpunk", "neon", "rain", "snow",
                              "watercolor", "oil painting", "sketch", "anime", "photorealistic", "8k",
                              "highres", "depth of field", "bokeh", "wide shot", "close-up", "red dress",
                              "white shirt", "black hair", "silver hair", "ocean", "beach", "stars", "moon",
                              "猫", "桜", "夜景", "風景", "少女", "x-y plot", "lowres", "bad anatomy",
                              "worst quality", "blurry", "jpeg artifacts", "extra fingers", "watermark"};
        std::vector<std::string> w(std::begin(base), std::end(base));
        for (int i = 0; i < 5000; ++i) w.push_back("token" + std::to_string(i));
        return w;
    }();
    return words;
}

inline std::string words(std::mt19937& rng, int n) {
    const auto& v = vocabulary();
    // Both bounds are inclusive, hence the size minus one.
    std::uniform_int_distribution<size_t> pick(0, v.size() - 1);
    std::string out;
    for (int i = 0; i < n; ++i) {
        if (i) out += ", ";
        out += v[pick(rng)];
    }
    return out;
}

inline std::vector<MediaItem> make_items(size_t count, size_t first = 0, unsigned seed = 7) {
    // The chunk that starts at item 2000 gets seed 2007 by default, so chunks differ from each
    // other but repeat exactly from run to run.
    std::mt19937 rng(seed + static_cast<unsigned>(first));
    std::vector<MediaItem> items;
    items.reserve(count);
    for (size_t k = first; k < first + count; ++k) {
        MediaItem it;
        char name[64];
        std::snprintf(name, sizeof name, "ComfyUI_%05zu_.png", k);
        // Item 2345 lands in 2024-6/batch2: 2345 % 12 is 5, plus 1, and 2345 / 1000 is 2. Each
        // full thousand items is thus spread over twelve directories.
        it.directory = "/home/user/Pictures/AI/2024-" + std::to_string(1 + k % 12) + "/batch" +
                       std::to_string(k / 1000);
        it.file_name = name;
        it.path = it.directory + "/" + it.file_name;
        char id[40];
        // Multiplying by an odd constant modulo a power of two maps different indexes to different
        // values, so ids never collide. The same index always gives the same id, which lets a
        // repeated batch address the same items.
        std::snprintf(id, sizeof id, "%032zx", k * 2654435761u);
        it.id = id;
        it.extension = "png";
        it.media_type = MediaType::Image;
        // The product is reduced before the sum, giving sizes from 1,000,000 to 5,999,999.
        it.file_size = 1'000'000 + k * 37 % 5'000'000;
        it.created_at = 1'700'000'000 + static_cast<int64_t>(k * 13 % 90'000'000);
        it.modified_at = it.created_at + 5;
        it.width = 1024;
        it.height = 1536;
        if (k % 2 == 0) {
            GenerationMetadata m;
            // Only even indexes get here, so each tool type covers a quarter of all items.
            m.tool_type = k % 4 == 0 ? "comfyui" : "sdwebui";
            // With k even this asks for 40 to 98 vocabulary entries, and the negative prompt for
            // 15 to 33.
            m.positive_prompt = words(rng, 40 + static_cast<int>(k % 60));
            m.negative_prompt = words(rng, 15 + static_cast<int>(k % 20));
            m.model_name = "sdxl_model_v" + std::to_string(k % 40) + ".safetensors";
            for (size_t l = 0; l < k % 3; ++l) m.loras.push_back({"lora_" + std::to_string(l), 0.8f});
            m.seed = static_cast<int64_t>(k * 7919);
            m.steps = 28;
            m.sampler = "euler_ancestral";
            m.cfg_scale = 7.0f;
            if (m.tool_type == "comfyui")
                m.raw_workflow_json = "{\"nodes\":[" + std::string(2000, ' ') + "]}";
            else
                m.raw_parameters_text = *m.positive_prompt + "\nNegative prompt: " + *m.negative_prompt +
                                        "\nSteps: 28, Sampler: Euler a, CFG scale: 7, Seed: 1";
            // Twelve entries, seven apart, starting at the item's index: item 10 takes entries 10,
            // 17 and so on up to 87. They are distinct because the span is far shorter than the
            // vocabulary.
            for (int t = 0; t < 12; ++t) m.tags.push_back(vocabulary()[(k + t * 7) % vocabulary().size()]);
            it.has_metadata = true;
            it.metadata = std::move(m);
        }
        items.push_back(std::move(it));
    }
    return items;
}

// A temporary data folder, removed when the program ends.
class BenchFolder {
public:
    BenchFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tessary-bench-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable buffer.
        path_ = mkdtemp(tmpl.data());
    }
    ~BenchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A catalog of `count` items written in chunks of 2,000, checkpointed.
inline DatabasePtr build_catalog(const BenchFolder& folder, size_t count) {
    auto db = open_database(folder.path());
    if (!db) {
        std::fprintf(stderr, "open failed: %s\n", db.error().c_str());
        std::_Exit(1);
    }
    for (size_t first = 0; first < count; first += 2000) {
        // The last chunk is cut to what remains: 4,500 items go in as 2,000, 2,000 and 500. A
        // count of 0 leaves an empty, open catalog.
        auto r = (*db)->upsert_items_batch(make_items(std::min<size_t>(2000, count - first), first));
        if (!r) {
            std::fprintf(stderr, "write failed: %s\n", r.error().c_str());
            std::_Exit(1);
        }
    }
    (void)(*db)->checkpoint_wal();
    return *db;
}

}  // namespace tessary::bench
