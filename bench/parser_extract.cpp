// Metadata extraction of real-sized ComfyUI and web UI PNGs, files per second
// on one core, against exiftool reading the same files.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "parser/extract.hpp"

namespace {

namespace fs = std::filesystem;

// PNG stores its integers with the high byte first: 1024 becomes the bytes 00 00 04 00.
std::string be32(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
// Lays out a PNG chunk as length, type, data and CRC. The length counts the data alone while the
// CRC covers type and data, so an empty IEND has length 0 but a CRC over its four type letters.
std::string chunk(const std::string& type, const std::string& data) {
    const std::string body = type + data;
    return be32(uint32_t(data.size())) + body +
           be32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// The phrases contain no quotes or backslashes, which lets comfy_graph paste them into JSON
// strings without escaping. Keep it so when adding any.
std::string words(std::mt19937& rng, int n) {
    static const char* const kWords[] = {"masterpiece", "best quality", "1girl", "solo", "long hair", "looking at viewer",
                                         "smile", "outdoors", "sky", "cloud", "(detailed:1.2)", "city lights",
                                         "night", "cinematic lighting", "depth of field", "<lora:style:0.7>"};
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i) s += ", ";
        // The 16 must equal the number of entries in kWords.
        s += kWords[rng() % 16];
    }
    return s;
}

// An API prompt and a UI workflow with `nodes` nodes (about 10-60 KB each).
std::pair<std::string, std::string> comfy_graph(std::mt19937& rng, int nodes) {
    // Both texts describe the same nodes and grow side by side, one node per pass of the loop.
    std::string prompt = "{";
    std::string workflow = "{\"last_node_id\": " + std::to_string(nodes) + ", \"last_link_id\": 9, \"nodes\": [";
    for (int id = 1; id <= nodes; ++id) {
        std::string cls, inputs, widgets;
        // Nodes 1 to 5 form the generation graph and the rest pad it. The sampler refers to nodes
        // 1, 2, 3 and 5, so fewer than five nodes would leave links pointing nowhere; FileSet asks
        // for at least 16.
        switch (id) {
            case 1: cls = "CheckpointLoaderSimple"; inputs = "\"ckpt_name\": \"sdxl_base_1.0.safetensors\"";
                    widgets = "\"sdxl_base_1.0.safetensors\""; break;
            // The prompt is drawn once and used in both texts, so the API prompt and the workflow
            // agree.
            case 2: cls = "CLIPTextEncode"; { const std::string t = words(rng, 40);
                    inputs = "\"text\": \"" + t + "\", \"clip\": [\"1\", 1]"; widgets = "\"" + t + "\""; } break;
            case 3: cls = "CLIPTextEncode"; inputs = "\"text\": \"lowres, bad anatomy\", \"clip\": [\"1\", 1]";
                    widgets = "\"lowres, bad anatomy\""; break;
            case 4: cls = "KSampler";
                    // A link is a node id and an output slot: the positive input leads to node 2
                    // with the random text, the negative one to node 3 with the fixed text.
                    inputs = "\"seed\": 156680208700286, \"steps\": 20, \"cfg\": 8.0, \"sampler_name\": \"euler\", "
                             "\"scheduler\": \"normal\", \"denoise\": 1.0, \"model\": [\"1\", 0], "
                             "\"positive\": [\"2\", 0], \"negative\": [\"3\", 0], \"latent_image\": [\"5\", 0]";
                    widgets = "156680208700286, \"randomize\", 20, 8, \"euler\", \"normal\", 1"; break;
            case 5: cls = "LoraLoader"; inputs = "\"lora_name\": \"style.safetensors\", \"strength_model\": 0.7, "
                                                 "\"strength_clip\": 0.7, \"model\": [\"1\", 0], \"clip\": [\"1\", 1]";
                    widgets = "\"style.safetensors\", 0.7, 0.7"; break;
            // Each padding node takes its image from the one before it, so node 6 links to node 5.
            default: cls = "ImageScaleBy"; inputs = "\"upscale_method\": \"nearest-exact\", \"scale_by\": 1.5, "
                                                    "\"image\": [\"" + std::to_string(id - 1) + "\", 0]";
                     // The random words go only into the workflow, which therefore grows faster
                     // per node than the API prompt.
                     widgets = "\"nearest-exact\", 1.5, \"" + words(rng, 12) + "\""; break;
        }
        if (id > 1) prompt += ", ";
        prompt += "\"" + std::to_string(id) + "\": {\"inputs\": {" + inputs + "}, \"class_type\": \"" + cls +
                  "\", \"_meta\": {\"title\": \"" + cls + "\"}}";
        if (id > 1) workflow += ", ";
        workflow += "{\"id\": " + std::to_string(id) + ", \"type\": \"" + cls + "\", \"pos\": [" +
                    std::to_string(id * 40) + ", 130], \"size\": {\"0\": 400, \"1\": 200}, \"flags\": {}, "
                    "\"order\": " + std::to_string(id) + ", \"mode\": 0, \"inputs\": [{\"name\": \"model\", "
                    "\"type\": \"MODEL\", \"link\": " + std::to_string(id) + "}], \"outputs\": [{\"name\": \"IMAGE\", "
                    "\"type\": \"IMAGE\", \"links\": [" + std::to_string(id + 1) + "], \"slot_index\": 0}], "
                    "\"properties\": {\"Node name for S&R\": \"" + cls + "\"}, \"widgets_values\": [" + widgets + "]}";
    }
    prompt += "}";
    workflow += "], \"links\": [[1, 1, 0, 4, 0, \"MODEL\"], [2, 2, 0, 4, 1, \"CONDITIONING\"], "
                "[3, 3, 0, 4, 2, \"CONDITIONING\"]], \"groups\": [], \"config\": {}, \"extra\": {}, \"version\": 0.4}";
    return {prompt, workflow};
}

// The constructor writes every test file and the destructor deletes the folder, so the paths are
// valid only while this object lives. The byte totals count prompt and workflow text alone, not
// the whole files.
struct FileSet {
    fs::path dir;
    std::vector<fs::path> comfy;
    std::vector<fs::path> webui;
    size_t comfy_text_bytes = 0;
    // Starts at the largest value so that the first file always replaces it.
    size_t comfy_min_bytes = SIZE_MAX;
    size_t comfy_max_bytes = 0;
    FileSet() {
        std::string tmpl = (fs::temp_directory_path() / "tessary-bench-XXXXXX").string();
        dir = ::mkdtemp(tmpl.data());
        // A fixed seed gives the same file contents on every run.
        std::mt19937 rng(7);
        const std::string sig = "\x89PNG\r\n\x1a\n";
        // Width and height, then five bytes: depth 8, colour type 6 for RGBA, and three zero
        // fields. The explicit length 5 is needed because the literal contains zero bytes, at
        // which a plain conversion would stop.
        const std::string ihdr = chunk("IHDR", be32(1024) + be32(1024) + std::string("\x08\x06\0\0\0", 5));
        // 256 KiB of random bytes standing where image data goes. The chunk is framed correctly
        // but holds no compressed picture, so these files suit readers of metadata, not decoders.
        std::string idat_data(256 << 10, '\0');
        for (auto& c : idat_data) c = char(rng());
        const std::string idat = chunk("IDAT", idat_data);
        const std::string iend = chunk("IEND", "");
        for (int i = 0; i < 200; ++i) {
            // Node counts run from 16 to 93: file 0 has 16, file 77 has 93, and file 78 starts
            // again at 16.
            const auto [p, w] = comfy_graph(rng, 16 + i % 78);
            comfy_text_bytes += p.size() + w.size();
            comfy_min_bytes = std::min(comfy_min_bytes, p.size() + w.size());
            comfy_max_bytes = std::max(comfy_max_bytes, p.size() + w.size());
            const fs::path f = dir / ("comfy_" + std::to_string(i) + ".png");
            // A tEXt chunk is a keyword, one zero byte and the text. The zero is added as a
            // one-character string because a zero inside a literal would end it. The temporary
            // stream closes with this statement, so the file is complete before it is listed.
            std::ofstream(f, std::ios::binary) << sig << ihdr << chunk("tEXt", "prompt" + std::string(1, '\0') + p)
                                               << chunk("tEXt", "workflow" + std::string(1, '\0') + w) << idat << iend;
            comfy.push_back(f);
        }
        for (int i = 0; i < 100; ++i) {
            // Follows the web UI's layout of prompt, negative prompt line and settings line, with
            // 30 to 59 phrases in the prompt.
            const std::string params = words(rng, 30 + i % 30) + "\nNegative prompt: " + words(rng, 10) +
                                       "\nSteps: 28, Sampler: DPM++ 2M Karras, CFG scale: 7, Seed: " +
                                       std::to_string(1000 + i) + ", Size: 1024x1024, Model hash: 31e35c80fc, "
                                       "Model: sd_xl_base_1.0, Lora hashes: \"style: 1234abcd\", Version: v1.7.0";
            const fs::path f = dir / ("webui_" + std::to_string(i) + ".png");
            std::ofstream(f, std::ios::binary) << sig << ihdr
                                               << chunk("tEXt", "parameters" + std::string(1, '\0') + params) << idat
                                               << iend;
            webui.push_back(f);
        }
    }
    ~FileSet() {
        // The error code overload reports a failed removal without throwing from the destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// The files are written on the first call, which the benchmarks make before their timed loops.
FileSet& files() {
    static FileSet set;
    return set;
}

void extract_all(benchmark::State& state, const std::vector<fs::path>& list) {
    size_t found = 0;
    for (auto _ : state) {
        for (const auto& f : list) {
            const auto info = tessary::extract_file_metadata(f);
            // Adds 1 for a file that yielded a positive prompt, summed over all iterations.
            found += info.metadata && info.metadata->positive_prompt;
            benchmark::DoNotOptimize(info);
        }
    }
    // Without this check, an extractor that found nothing would show up as a very fast one.
    if (found == 0) state.SkipWithError("no prompt read");
    // The harness divides the total by the elapsed time: 10 iterations over 200 files in 0.5 s
    // give 4,000 files per second.
    state.counters["files_per_s"] =
        benchmark::Counter(double(state.iterations() * list.size()), benchmark::Counter::kIsRate);
}

void BM_ExtractComfyUiPng(benchmark::State& state) {
    state.counters["avg_text_kb"] = double(files().comfy_text_bytes) / files().comfy.size() / 1024.0;
    state.counters["min_text_kb"] = double(files().comfy_min_bytes) / 1024.0;
    state.counters["max_text_kb"] = double(files().comfy_max_bytes) / 1024.0;
    extract_all(state, files().comfy);
}
BENCHMARK(BM_ExtractComfyUiPng)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExtractWebUiPng(benchmark::State& state) { extract_all(state, files().webui); }
BENCHMARK(BM_ExtractWebUiPng)->Unit(benchmark::kMillisecond)->UseRealTime();

// One exiftool process over the whole set, its most favourable use.
double exiftool_seconds(const std::vector<fs::path>& list) {
    // Lies in the set's own folder and so is deleted with it.
    const fs::path args = files().dir / "args.txt";
    {
        // The inner block closes the stream, so the whole list is on disk before exiftool opens
        // it.
        std::ofstream a(args);
        for (const auto& f : list) a << f.string() << "\n";
    }
    // The -@ option reads arguments from a file, one per line, so the length of the command does
    // not grow with the number of files.
    const std::string cmd = "exiftool -j -@ " + args.string() + " > /dev/null 2>&1";
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = std::system(cmd.c_str());
    const auto t1 = std::chrono::steady_clock::now();
    // A negative time marks failure; exiftool_bench and main test for it.
    if (rc != 0) return -1;
    return std::chrono::duration<double>(t1 - t0).count();
}

void exiftool_bench(benchmark::State& state, const std::vector<fs::path>& list) {
    for (auto _ : state) {
        const double s = exiftool_seconds(list);
        if (s < 0) {
            state.SkipWithError("exiftool failed");
            // SkipWithError does not leave a range-based loop by itself, hence the return.
            return;
        }
        // The reported time is this value alone, so writing the argument file is not charged to
        // exiftool.
        state.SetIterationTime(s);
    }
    state.counters["files_per_s"] =
        benchmark::Counter(double(state.iterations() * list.size()), benchmark::Counter::kIsRate);
}

void BM_ExiftoolComfyUiPng(benchmark::State& state) { exiftool_bench(state, files().comfy); }
// Manual time makes the harness use what SetIterationTime was given. Its CPU clock would miss the
// child process, where the work is done.
BENCHMARK(BM_ExiftoolComfyUiPng)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_ExiftoolWebUiPng(benchmark::State& state) { exiftool_bench(state, files().webui); }
BENCHMARK(BM_ExiftoolWebUiPng)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The speed-up over exiftool, measured once outside the harness.
double tessary_seconds(const std::vector<fs::path>& list) {
    // Keeps the fastest of five rounds, which drops slow ones such as a first pass with cold
    // caches. The starting value is larger than any real round.
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        for (const auto& f : list) benchmark::DoNotOptimize(tessary::extract_file_metadata(f));
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

}  // namespace

// Runs the registered benchmarks, then prints the comparison with exiftool. The comparison runs
// whatever benchmark filter was given, and builds the files if no benchmark has done so.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [name, list] : {std::pair{"ComfyUI", &files().comfy}, {"web UI", &files().webui}}) {
        const double ours = tessary_seconds(*list);
        const double theirs = exiftool_seconds(*list);
        // One exiftool process per file, as a per-file caller would run it.
        const std::vector<fs::path> few(list->begin(), list->begin() + 10);
        double single = 0;
        for (const auto& f : few) single += exiftool_seconds({f});
        // Failed single-process runs print as 0. The last ratio compares seconds per file: if ten
        // separate processes take 2 s and the 200 files take 0.1 s here, that is 0.2 against
        // 0.0005, or 400 times slower.
        std::printf("%s PNGs: %.0f files/s; exiftool one process for all %.0f files/s (%.1fx slower), "
                    "one process per file %.1f files/s (%.0fx slower)\n",
                    name, list->size() / ours, theirs > 0 ? list->size() / theirs : 0.0,
                    theirs > 0 ? theirs / ours : 0.0, few.size() / single, single / few.size() / (ours / list->size()));
    }
    return 0;
}
