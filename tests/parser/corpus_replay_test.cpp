// Replays the committed fuzz corpus (seeds and inputs that once crashed or
// hung) through every entry that reads outside bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "builders.hpp"
#include "common/json_read.hpp"
#include "common/text.hpp"
#include "parser/dialects.hpp"
#include "parser/extract.hpp"

namespace tessary {
namespace {

// Gathers the regular files under both roots, subfolders included, in whatever order the file
// system gives.
std::vector<std::filesystem::path> corpus_files() {
    std::vector<std::filesystem::path> out;
    for (const auto& root : {std::filesystem::path(TESSARY_TEST_DATA_DIR) / "corpus",
                             std::filesystem::path(TESSARY_SOURCE_DIR) / "fuzz/seeds"}) {
        // With an error code a root that can't be opened is skipped and not thrown on.
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file()) out.push_back(it->path());
    }
    return out;
}

TEST(FuzzCorpus, EveryInputThroughEveryEntry) {
    const auto files = corpus_files();
    // Without this check a wrong path would leave nothing to replay and the test would pass.
    ASSERT_FALSE(files.empty());
    testing::TempFolder dir;
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        const std::string data = ss.str();
        SCOPED_TRACE(f.string());
        ::testing::internal::CaptureStderr();
        // The same bytes go in under each extension, whatever they really are, so each container's
        // reader also meets data meant for another.
        for (const char* ext : {"png", "jpg", "webp", "mp4", "webm", "mp3", "wav", "json"}) {
            const auto info = extract_file_metadata(dir.write(std::string("input.") + ext, data));
            // Finding no metadata is fine; a record without a tool name is not.
            if (info.metadata) EXPECT_FALSE(info.metadata->tool_type.empty());
        }
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(parse_comfyui_json(data).tool_type, "comfyui");
        // This entry gets text already turned into valid UTF-8, whereas the ComfyUI one above
        // takes the bytes as they are.
        EXPECT_EQ(parse_sdwebui_parameters(to_valid_utf8(data)).tool_type, "sdwebui");
        if (const auto v = parse_json(data)) EXPECT_EQ(parse_novelai_comment(*v).tool_type, "novelai");
    }
}

}  // namespace
}  // namespace tessary
