// Folder and extension counts for the sidebar, and the stored metadata of
// one item for the information panel.
#include <algorithm>
#include <limits>
#include <unordered_map>

#include "db/database_impl.hpp"
#include "db/folder_match.hpp"
#include "db/sql_text.hpp"
#include "model/records_json.hpp"

namespace tessary {

namespace {

const char* column_type_name(int type) {
    switch (type) {
        case SQLITE_NULL: return "Null";
        case SQLITE_INTEGER: return "Integer";
        case SQLITE_FLOAT: return "Real";
        case SQLITE_TEXT: return "Text";
        default: return "Blob";
    }
}


}  // namespace

namespace {

// One row per stored directory text with its item count. With `below`, only
// the texts from `below` up to `below` + "0": the folder itself and
// everything that continues it with "/" (or with a byte before "/"), read
// in index order so the grouping needs no sort; the caller tests each row.
Result<std::vector<DirectoryCount>> read_directory_counts(sql::Connection& c,
                                                          const std::optional<std::string>& below) {
    auto read = [](const sql::Statement& st, std::vector<DirectoryCount>& out) {
        auto directory = column_utf8(st, 0);
        if (!directory || st.column_type(1) != SQLITE_INTEGER) return;
        const int64_t n = st.column_i64(1);
        if (n < 0) return;
        out.push_back(DirectoryCount{std::move(*directory), static_cast<uint64_t>(n)});
    };
    if (!below)
        return read_rows<std::vector<DirectoryCount>>(c, "SELECT directory, COUNT(*) FROM items GROUP BY directory",
                                                      read);
    return read_rows<std::vector<DirectoryCount>>(
        c, "SELECT directory, COUNT(*) FROM items WHERE directory >= ?1 AND directory < ?2 GROUP BY directory", read,
        [&](sql::Statement& st) {
            if (int rc = st.bind_text(1, *below); rc != SQLITE_OK) return rc;
            return st.bind_text(2, *below + "0");
        });
}

// True when the comparison form `f` is `folder` or lies below it.
bool form_is_under(std::string_view f, std::string_view folder) {
    if (f == folder) return true;
    return f.size() > folder.size() && f.compare(0, folder.size(), folder) == 0 && f[folder.size()] == '/';
}

}  // namespace

Result<std::vector<DirectoryCount>> Database::get_directory_counts(std::optional<std::string_view> parent) {
    std::optional<std::string> p;
    if (parent) p = platform::path_comparison_form(to_valid_utf8(*parent), path_rule_);
    // The exact rule keeps a directory's text as its form up to trailing
    // separators, so everything below the parent begins with its text.
    const bool by_range = p && path_rule_ == platform::PathRule::exact;
    auto rows = reading([&](sql::Connection& c) { return read_directory_counts(c, by_range ? p : std::nullopt); });
    if (!rows) return rows;
    std::vector<DirectoryCount> kept = std::move(rows).value();
    if (p) {
        // The parent itself and every folder below it: the child's own
        // items count toward the child in the folder tree.
        std::erase_if(kept, [&](const DirectoryCount& d) {
            return !form_is_under(platform::path_comparison_form(d.directory, path_rule_), *p);
        });
    }
    std::sort(kept.begin(), kept.end(),
              [](const DirectoryCount& a, const DirectoryCount& b) { return a.directory < b.directory; });
    return kept;
}

Result<std::vector<uint64_t>> Database::count_items_below(std::string_view parent,
                                                          const std::vector<std::string>& folders) {
    std::vector<std::string> forms;
    forms.reserve(folders.size());
    for (const auto& f : folders) forms.push_back(platform::path_comparison_form(to_valid_utf8(f), path_rule_));
    const std::string p = platform::path_comparison_form(to_valid_utf8(parent), path_rule_);
    const bool by_range = path_rule_ == platform::PathRule::exact &&
                          std::all_of(forms.begin(), forms.end(), [&](const std::string& f) {
                              return f.size() > p.size() && form_is_under(f, p);
                          });
    TESSARY_TRY(rows, reading([&](sql::Connection& c) {
                    return read_directory_counts(c, by_range ? std::optional(p) : std::nullopt);
                }));

    // A directory counts toward every folder whose form is its own form or
    // one of the leading runs of it that end before a "/".
    std::unordered_map<std::string_view, std::vector<size_t>> by_form;
    for (size_t i = 0; i < forms.size(); ++i) by_form[forms[i]].push_back(i);
    std::vector<uint64_t> counts(folders.size(), 0);
    auto add = [&](std::string_view prefix, uint64_t n) {
        auto it = by_form.find(prefix);
        if (it == by_form.end()) return;
        for (size_t i : it->second) counts[i] += n;
    };
    for (const DirectoryCount& d : rows) {
        const std::string f = platform::path_comparison_form(d.directory, path_rule_);
        add(f, d.count);
        for (size_t i = 0; i < f.size(); ++i)
            if (f[i] == '/') add(std::string_view(f).substr(0, i), d.count);
    }
    return counts;
}

Result<std::vector<ExtensionCount>> Database::count_extensions(std::optional<std::string_view> folder) {
    const bool filtered = folder && !folder->empty();
    // The folder and what lies below it, by whole components.
    const FolderCondition within = filtered ? folder_condition("directory", *folder, path_rule_) : FolderCondition{};
    const std::string sql = filtered ? "SELECT extension, COUNT(*) as count FROM items WHERE " + within.sql +
                                           " GROUP BY extension ORDER BY count DESC"
                                     : "SELECT extension, COUNT(*) as count FROM items GROUP BY extension ORDER BY count DESC";
    return reading([&](sql::Connection& c) {
        return read_rows<std::vector<ExtensionCount>>(
            c, sql,
            [](const sql::Statement& st, std::vector<ExtensionCount>& out) {
                const auto stored = column_utf8_view(st, 0);
                if (!stored || st.column_type(1) != SQLITE_INTEGER) return;
                std::string ext = to_lower_full(*stored);
                if (ext.empty()) return;
                out.push_back(ExtensionCount{std::move(ext), st.column_i64(1)});
            },
            [&](sql::Statement& st) {
                for (size_t i = 0; i < within.params.size(); ++i)
                    if (int rc = st.bind_text(static_cast<int>(i + 1), within.params[i]); rc != SQLITE_OK) return rc;
                return SQLITE_OK;
            });
    });
}

Result<std::optional<GenerationMetadata>> Database::read_metadata(std::string_view id) {
    using Out = Result<std::optional<GenerationMetadata>>;
    return reading([&](sql::Connection& c) -> Out {
        TESSARY_TRY(st, c.prepare(sql_text::kReadMetadataSql));
        if (int rc = st.bind_text(1, id); rc != SQLITE_OK) return c.failure(rc).error();
        const int rc = st.step();
        if (rc == SQLITE_DONE) return std::optional<GenerationMetadata>();
        if (rc != SQLITE_ROW) return c.failure(rc).error();

        GenerationMetadata m;
        if (auto tool = column_utf8(st, 0)) {
            m.tool_type = std::move(*tool);
        } else {
            const int t = st.column_type(0);
            if (t == SQLITE_TEXT) return make_error("Conversion error from type Text at index: 0, invalid utf-8 sequence");
            return make_error(std::string("Invalid column type ") + column_type_name(t) +
                              " at index: 0, name: tool_type");
        }
        m.positive_prompt = column_utf8(st, 1);
        m.negative_prompt = column_utf8(st, 2);
        m.model_name = column_utf8(st, 3);
        if (auto t = column_utf8(st, 4)) m.loras = read_lora_list_json(*t).value_or(std::vector<LoraInfo>{});
        if (st.column_type(5) == SQLITE_INTEGER) m.seed = st.column_i64(5);
        if (st.column_type(6) == SQLITE_INTEGER) {
            const int64_t v = st.column_i64(6);
            if (v >= 0 && v <= std::numeric_limits<uint32_t>::max()) m.steps = static_cast<uint32_t>(v);
        }
        m.sampler = column_utf8(st, 7);
        if (st.column_type(8) == SQLITE_FLOAT) m.cfg_scale = static_cast<float>(st.column_f64(8));
        else if (st.column_type(8) == SQLITE_INTEGER) m.cfg_scale = static_cast<float>(st.column_i64(8));
        m.raw_workflow_json = column_utf8(st, 9);
        m.raw_parameters_text = column_utf8(st, 10);
        if (auto t = column_utf8(st, 11)) m.tags = read_string_list_json(*t).value_or(std::vector<std::string>{});
        return std::optional<GenerationMetadata>(std::move(m));
    });
}

}  // namespace tessary
