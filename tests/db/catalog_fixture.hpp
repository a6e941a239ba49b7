/*
 * Builds plain records from a path or a prompt, writes them through the catalog's batch call and
 * reads the stored rows back as text, so a test can compare what the tables hold without the
 * catalog's own readers. SetUp opens the catalog before each test body, and the SQL helpers and
 * put all go through that one db. A failed check inside exec or put ends only the helper, not the
 * test that called it.
 */
#pragma once
// A catalog in a fresh temporary folder, removed afterwards, with helpers to
// build items and run raw SQL on the same connection.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "temp_folder.hpp"

namespace tessary::testing {

inline MediaItem make_item(const std::string& path, int64_t created = 1000, uint64_t size = 10) {
    MediaItem it;
    // Only "/" splits a path: "/p/a.png" gives file name "a.png", directory "/p" and extension
    // "png", while "/top.png" gives an empty directory. Letter case is kept.
    const auto slash = path.rfind('/');
    it.path = path;
    it.file_name = slash == std::string::npos ? path : path.substr(slash + 1);
    it.directory = slash == std::string::npos ? "" : path.substr(0, slash);
    const auto dot = it.file_name.rfind('.');
    it.extension = dot == std::string::npos ? "" : it.file_name.substr(dot + 1);
    it.id = "id:" + path;
    it.media_type = MediaType::Image;
    it.file_size = size;
    it.created_at = created;
    it.modified_at = created;
    return it;
}

inline GenerationMetadata make_meta(const std::string& prompt) {
    GenerationMetadata m;
    m.tool_type = "comfyui";
    m.positive_prompt = prompt;
    return m;
}

inline MediaItem with_meta(MediaItem it, GenerationMetadata m) {
    it.has_metadata = true;
    it.metadata = std::move(m);
    return it;
}

class CatalogTest : public ::testing::Test {
protected:
    void SetUp() override { db = open(); }

    DatabasePtr open(platform::PathRule rule = platform::kNativePathRule) {
        auto r = open_database(folder.path(), rule);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
        return r.ok() ? r.value() : nullptr;
    }

    // Runs SQL on the catalog's own connection.
    void exec(const std::string& sql) {
        auto r = db->with_connection([&](sqlite3* c) -> Result<void> {
            char* err = nullptr;
            if (sqlite3_exec(c, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
                std::string m = err ? err : "?";
                sqlite3_free(err);
                return make_error(m);
            }
            return {};
        });
        ASSERT_TRUE(r.ok()) << r.error() << " in " << sql;
    }

    // The first column of every row, as text ("NULL" for null).
    std::vector<std::string> column(const std::string& sql) {
        std::vector<std::string> out;
        auto r = db->with_connection([&](sqlite3* c) -> Result<void> {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(c, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
                return make_error(sqlite3_errmsg(c));
            while (sqlite3_step(st) == SQLITE_ROW) {
                const auto* t = sqlite3_column_text(st, 0);
                // Copied at once, as the text pointer is valid only until the next step or the
                // finalize.
                out.push_back(t ? reinterpret_cast<const char*>(t) : "NULL");
            }
            sqlite3_finalize(st);
            return {};
        });
        EXPECT_TRUE(r.ok()) << r.error();
        return out;
    }

    // No row gives an empty text, which a stored empty text gives too; rows after the first are
    // dropped.
    std::string scalar(const std::string& sql) {
        auto c = column(sql);
        return c.empty() ? "" : c[0];
    }

    void put(const std::vector<MediaItem>& items) {
        auto r = db->upsert_items_batch(items);
        ASSERT_TRUE(r.ok()) << r.error();
    }

    // Declared before db, so the catalog handle is destroyed first and the folder after it.
    TempFolder folder;
    DatabasePtr db;
};

}  // namespace tessary::testing
