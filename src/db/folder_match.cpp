/*
 * Turns a folder and a path rule into an SQL condition with the values to bind to it. The folder's
 * text travels only in the parameters, while the column is pasted into the SQL as it stands. Each
 * rule trims trailing separators first, so "/x/y/" and "/x/y" give the same condition.
 */
#include "db/folder_match.hpp"

namespace tessary {

namespace {

std::string trim_trailing(std::string s, char sep) {
    while (!s.empty() && s.back() == sep) s.pop_back();
    return s;
}

std::string replace_all(std::string_view s, char from, char to) {
    std::string out(s);
    for (char& ch : out)
        if (ch == from) ch = to;
    return out;
}

// Escapes the LIKE wildcards and the escape character itself.
std::string like_escaped(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        if (ch == '%' || ch == '_' || ch == '!') out.push_back('!');
        out.push_back(ch);
    }
    return out;
}

}  // namespace

FolderCondition folder_condition(std::string_view column, std::string_view folder,
                                 platform::PathRule rule) {
    FolderCondition out;
    const std::string col(column);
    if (rule == platform::PathRule::exact) {
        const std::string f = trim_trailing(std::string(folder), '/');
        out.whole_tree = f.empty();
        out.sql = "(" + col + " = ? OR (" + col + " >= ? AND " + col + " < ?))";
        // For "/x/y" the range runs from "/x/y/" up to "/x/y0", because '0' directly follows '/'
        // in ASCII.
        out.params = {f, f + "/", f + "0"};
        return out;
    }
    const std::string f = like_escaped(trim_trailing(replace_all(folder, '\\', '/'), '/'));
    const std::string b = like_escaped(trim_trailing(replace_all(folder, '/', '\\'), '\\'));
    out.whole_tree = f.empty() || b.empty();
    out.sql = "(" + col + " LIKE ? ESCAPE '!' OR " + col + " LIKE ? ESCAPE '!' OR " + col +
              " LIKE ? ESCAPE '!' OR " + col + " LIKE ? ESCAPE '!')";
    // The wildcard is added after escaping, so it alone stays active: "C:\a_b\" gives "C:/a!_b",
    // "C:/a!_b/%", "C:\a!_b" and "C:\a!_b\%".
    out.params = {f, f + "/%", b, b + "\\%"};
    return out;
}

}  // namespace tessary
