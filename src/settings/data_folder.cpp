#include "settings/data_folder.hpp"

#include <system_error>

namespace tessary {

namespace fs = std::filesystem;

fs::path created_data_folder(fs::path folder) {
    std::error_code ec;
    (void)fs::status(folder, ec);
    if (ec) fs::create_directories(folder, ec);  // a failure shows in the later file operation
    return folder;
}

fs::path file_in_data_folder(const fs::path& data_folder, std::string_view file_name) {
    return created_data_folder(data_folder) / file_name;
}

}  // namespace tessary
