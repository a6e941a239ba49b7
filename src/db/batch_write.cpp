// The batch write: items, metadata and full-text rows of one chunk in one
// transaction, with the four statements from the statement cache.
#include "db/database_impl.hpp"
#include "db/records_json.hpp"
#include "db/sql_text.hpp"

namespace tessary {

namespace {

// A failed statement inside the batch. Constraint failures belong to one
// item and are dropped; anything else (lock, full disk, I/O, memory), or a
// transaction that SQLite already ended, fails the whole batch, since
// continuing would store the rest row by row outside the transaction.
bool batch_must_stop(const sql::Connection& c, int rc) {
    if (!c.in_transaction()) return true;
    return (rc & 0xff) != SQLITE_CONSTRAINT;
}

// Runs a statement whose bindings are set and resets it for the next item.
int run(sql::Statement& st) {
    const int rc = st.run();
    st.reset();
    return rc;
}

std::string join_tags(const std::vector<std::string>& tags) {
    std::string out;
    for (size_t i = 0; i < tags.size(); ++i) {
        if (i) out.push_back(' ');
        out += tags[i];
    }
    return out;
}

}  // namespace

Result<void> Database::upsert_items_batch(const std::vector<MediaItem>& items) {
    if (items.empty()) return {};
    return locked([&](sql::Connection& c) -> Result<void> {
        auto tx = sql::Transaction::begin(c);
        if (!tx) return std::move(tx).take_error();

        // The statements go back to the cache when this ends, before the
        // commit; the transaction's destructor rolls back any early return.
        auto write_all = [&]() -> Result<void> {
        auto item_st = c.prepare_cached(sql_text::kItemUpsertSql);
        if (!item_st) return std::move(item_st).take_error();
        auto meta_st = c.prepare_cached(sql_text::kMetadataUpsertSql);
        if (!meta_st) return std::move(meta_st).take_error();
        auto fts_del = c.prepare_cached(sql_text::kFtsDeleteSql);
        if (!fts_del) return std::move(fts_del).take_error();
        auto fts_ins = c.prepare_cached(sql_text::kFtsInsertSql);
        if (!fts_ins) return std::move(fts_ins).take_error();

        sql::Statement& is = **item_st;
        sql::Statement& ms = **meta_st;
        sql::Statement& fd = **fts_del;
        sql::Statement& fi = **fts_ins;
        std::string loras_json, tags_json;

        for (const MediaItem& it : items) {
            is.bind_text(1, it.id);
            is.bind_text(2, it.path);
            is.bind_text(3, it.file_name);
            is.bind_text(4, it.directory);
            is.bind_text(5, it.extension);
            is.bind_text(6, media_type_text(it.media_type));
            is.bind_i64(7, static_cast<int64_t>(it.file_size));
            is.bind_i64(8, it.created_at);
            is.bind_i64(9, it.modified_at);
            is.bind_opt_i64(10, it.width);
            is.bind_opt_i64(11, it.height);
            is.bind_opt_f64(12, it.duration_seconds);
            is.bind_i64(13, it.has_metadata ? 1 : 0);
            is.bind_i64(14, it.is_favorite ? 1 : 0);
            is.bind_i64(15, it.rating);
            if (int rc = run(is); rc != SQLITE_OK) {
                const sql::Failure f = c.failure(rc);
                if (batch_must_stop(c, rc)) return f.error();
                // The item row is not there: its metadata and full-text rows
                // would belong to nothing (or to the row that owns this id).
                continue;
            }
            if (!it.metadata) continue;
            const GenerationMetadata& m = *it.metadata;

            loras_json.clear();
            write_lora_list_json(loras_json, m.loras);
            tags_json.clear();
            write_string_list_json(tags_json, m.tags);
            ms.bind_text(1, it.id);
            ms.bind_text(2, m.tool_type);
            ms.bind_opt_text(3, m.positive_prompt);
            ms.bind_opt_text(4, m.negative_prompt);
            ms.bind_opt_text(5, m.model_name);
            ms.bind_text(6, loras_json);
            ms.bind_opt_i64(7, m.seed);
            ms.bind_opt_i64(8, m.steps);
            ms.bind_opt_text(9, m.sampler);
            ms.bind_opt_f64(10, m.cfg_scale);
            ms.bind_opt_text(11, m.raw_workflow_json);
            ms.bind_opt_text(12, m.raw_parameters_text);
            ms.bind_text(13, tags_json);
            if (int rc = run(ms); rc != SQLITE_OK) {
                const sql::Failure f = c.failure(rc);
                if (batch_must_stop(c, rc)) return f.error();
            }

            fd.bind_text(1, it.id);
            if (int rc = run(fd); rc != SQLITE_OK) {
                const sql::Failure f = c.failure(rc);
                if (batch_must_stop(c, rc)) return f.error();
            }
            fi.bind_text(1, it.id);
            fi.bind_text(2, it.file_name);
            fi.bind_text(3, m.positive_prompt ? std::string_view(*m.positive_prompt) : std::string_view());
            fi.bind_text(4, m.negative_prompt ? std::string_view(*m.negative_prompt) : std::string_view());
            fi.bind_text(5, m.model_name ? std::string_view(*m.model_name) : std::string_view());
            fi.bind_text(6, join_tags(m.tags));
            if (int rc = run(fi); rc != SQLITE_OK) {
                const sql::Failure f = c.failure(rc);
                if (batch_must_stop(c, rc)) return f.error();
            }
        }
        return {};
        };
        if (auto r = write_all(); !r) return r;
        return tx->commit();
    });
}

}  // namespace tessary
