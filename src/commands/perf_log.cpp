/*
 * Answers performance log requests: reading wraps the log's text as a JSON string, while the write
 * command checks its argument and stores nothing.
 */
#include "commands/perf_log.hpp"

#include <sys/stat.h>

#include "commands/shell_services.hpp"
#include "common/json_writer.hpp"
#include "platform/file_io.hpp"
#include "settings/data_folder.hpp"

namespace tessary {

Result<std::string> get_perf_log_content(const std::filesystem::path& data_folder) {
    const auto path = file_in_data_folder(data_folder, kPerfLogFileName);
    struct stat st {};
    // Any stat failure, not just a missing file, gives the empty text, so an error can come only
    // from the read below.
    if (::stat(path.c_str(), &st) != 0) return std::string();
    return platform::read_utf8_text_file(path.native());
}

Result<std::string> cmd_write_perf_log(CommandContext& ctx) {
    // The entry is read (so a bad one is reported) and dropped.
    TESSARY_TRY(entry, ctx.text("logEntry"));
    return std::string("null");
}

Result<std::string> cmd_get_perf_log_content(CommandContext& ctx) {
    TESSARY_TRY(text, get_perf_log_content(shell_services(ctx.app()).data_folder()));
    std::string out;
    append_json_string(out, text);
    return out;
}

}  // namespace tessary
