#pragma once
// The data folder: "data" beside the executable, or three levels above the
// executable's folder when that folder is named "debug" or "release".
#include <filesystem>
#include <optional>
#include <string_view>

#include "settings/data_folder.hpp"

namespace tessary {

// The folder the rule gives for an executable path (no file-system access):
// nullopt, or a path without a parent, gives the relative path "data".
std::filesystem::path data_dir_for_executable(const std::optional<std::filesystem::path>& exe);

// The running executable's path, from /proc/self/exe.
std::optional<std::filesystem::path> current_executable_path();

// The rule's folder for the running executable, created when missing.
// Recomputed on every call.
std::filesystem::path data_dir();

// The path of a file in the data folder (creating the folder). Recomputed on
// every call.
std::filesystem::path data_dir_file_path(std::string_view file_name);

}  // namespace tessary
