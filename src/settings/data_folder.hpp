#pragma once
// The folder the program writes its own files into (settings, catalog),
// created on first use.
#include <filesystem>
#include <string_view>

namespace tessary {

// `folder`, created with its missing parents when it cannot be read; a
// failure to create it is left to the later file operation.
std::filesystem::path created_data_folder(std::filesystem::path folder);

// `data_folder`/`file_name`; creates the data folder when it is missing (a
// failure is left to the later file operation).
std::filesystem::path file_in_data_folder(const std::filesystem::path& data_folder,
                                          std::string_view file_name);

}  // namespace tessary
