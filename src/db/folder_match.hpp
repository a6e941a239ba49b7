#pragma once
// The one SQL test of "this folder and everything below it", by whole path
// components: a sibling that shares the folder's text as a prefix (/x/yz
// beside /x/y) never matches, and no character of the folder is a wildcard.
// The exact rule (Linux) is a byte-exact range test that the column's index
// can serve: F itself, or F + "/" ... which sorts from F + "/" up to (not
// including) F + "0". The folded rule (the Windows form) matches both slash
// forms through LIKE, which ignores ASCII case, with "!" as escape.
#include <string>
#include <string_view>
#include <vector>

#include "platform/path_rule.hpp"

namespace tessary {

struct FolderCondition {
    std::string sql;                  // parenthesised, with plain "?" placeholders
    std::vector<std::string> params;  // bound in order
    // True when the folder text is empty once its trailing separators are
    // trimmed (a lone "/"): the condition then takes every absolute path.
    bool whole_tree = false;
};

FolderCondition folder_condition(std::string_view column, std::string_view folder,
                                 platform::PathRule rule);

}  // namespace tessary
