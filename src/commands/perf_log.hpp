#pragma once
// The performance log "perf.jsonl": read on request, never written.
#include <filesystem>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "common/result.hpp"

namespace tessary {

inline constexpr std::string_view kPerfLogFileName = "perf.jsonl";

// The log's text; the empty text when the file does not exist.
Result<std::string> get_perf_log_content(const std::filesystem::path& data_folder);

Result<std::string> cmd_write_perf_log(CommandContext& ctx);
Result<std::string> cmd_get_perf_log_content(CommandContext& ctx);

}  // namespace tessary
