/*
 * Brings folder texts to their one stored form, so that the commands can compare them as plain
 * strings; the argument readers differ in whether a value may be missing.
 */
#include "commands/folder_argument.hpp"

#include "common/text.hpp"
#include "platform/path_rule.hpp"

namespace tessary {

Result<std::string> folder_path_form(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return make_error(std::string(kFolderNulText));
    auto normal = platform::lexical_normal_form(text);
    if (!normal) return make_error(std::string(kFolderNotAbsoluteText) + to_valid_utf8(text));
    return std::move(*normal);
}

Result<std::string> folder_argument(const CommandContext& ctx, std::string_view key) {
    // A missing key or wrong type fails here with the invalid args frame; a refusal by
    // folder_path_form is passed on without it.
    TESSARY_TRY(text, ctx.text(key));
    return folder_path_form(text);
}

Result<std::optional<std::string>> optional_folder_argument(const CommandContext& ctx, std::string_view key,
                                                            bool empty_is_absent) {
    TESSARY_TRY(text, ctx.optional_text(key));
    if (!text || (empty_is_absent && text->empty())) return std::optional<std::string>();
    TESSARY_TRY(form, folder_path_form(*text));
    return std::optional<std::string>(std::move(form));
}

}  // namespace tessary
