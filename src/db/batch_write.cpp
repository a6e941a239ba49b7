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
// An error when the batch must stop; otherwise whether the statement worked.
Result<bool> run_for_item(sql::Connection& c, sql::Statement& st) {
    const int rc = st.run();
    if (rc == SQLITE_OK) {
        st.reset();
        return true;
    }
    const sql::Failure f = c.failure(rc);  // before the reset or a rollback replaces it
    st.reset();
    if (batch_must_stop(c, rc)) return f.error();
    return false;
}

std::string join_tags(const std::vector<std::string>& tags) {
    std::string out;
    for (size_t i = 0; i < tags.size(); ++i) {
        if (i) out.push_back(' ');
        out += tags[i];
    }
    return out;
}

// The four statements of the batch, taken from the statement cache; they go
// back to it when this is destroyed.
struct BatchStatements {
    sql::CachedStatement item;
    sql::CachedStatement metadata;
    sql::CachedStatement fts_delete;
    sql::CachedStatement fts_insert;

    static Result<BatchStatements> take(sql::Connection& c) {
        auto item = c.prepare_cached(sql_text::kItemUpsertSql);
        if (!item) return std::move(item).take_error();
        auto meta = c.prepare_cached(sql_text::kMetadataUpsertSql);
        if (!meta) return std::move(meta).take_error();
        auto fts_del = c.prepare_cached(sql_text::kFtsDeleteSql);
        if (!fts_del) return std::move(fts_del).take_error();
        auto fts_ins = c.prepare_cached(sql_text::kFtsInsertSql);
        if (!fts_ins) return std::move(fts_ins).take_error();
        return BatchStatements{std::move(item).value(), std::move(meta).value(), std::move(fts_del).value(),
                               std::move(fts_ins).value()};
    }
};

// Writes one item's rows. An error only when the whole batch must stop.
Result<void> write_item(sql::Connection& c, BatchStatements& sts, const MediaItem& it, std::string& loras_json,
                        std::string& tags_json) {
    sql::Statement& is = *sts.item;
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
    auto stored = run_for_item(c, is);
    if (!stored) return std::move(stored).take_error();
    // Without its item row (or its metadata row) the following rows would
    // belong to nothing, or to another item that owns this id.
    if (!*stored || !it.metadata) return {};
    const GenerationMetadata& m = *it.metadata;

    loras_json.clear();
    write_lora_list_json(loras_json, m.loras);
    tags_json.clear();
    write_string_list_json(tags_json, m.tags);
    sql::Statement& ms = *sts.metadata;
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
    stored = run_for_item(c, ms);
    if (!stored) return std::move(stored).take_error();
    if (!*stored) return {};

    sts.fts_delete->bind_text(1, it.id);
    if (auto r = run_for_item(c, *sts.fts_delete); !r) return std::move(r).take_error();
    sql::Statement& fi = *sts.fts_insert;
    auto text_or_empty = [](const std::optional<std::string>& v) { return v ? std::string_view(*v) : std::string_view(); };
    fi.bind_text(1, it.id);
    fi.bind_text(2, it.file_name);
    fi.bind_text(3, text_or_empty(m.positive_prompt));
    fi.bind_text(4, text_or_empty(m.negative_prompt));
    fi.bind_text(5, text_or_empty(m.model_name));
    fi.bind_text(6, join_tags(m.tags));
    if (auto r = run_for_item(c, fi); !r) return std::move(r).take_error();
    return {};
}

}  // namespace

Result<void> Database::upsert_items_batch(const std::vector<MediaItem>& items) {
    if (items.empty()) return {};
    return locked([&](sql::Connection& c) -> Result<void> {
        auto tx = sql::Transaction::begin(c);
        if (!tx) return std::move(tx).take_error();
        {
            // Early returns roll back through the transaction's destructor;
            // the statements return to the cache before the commit.
            auto sts = BatchStatements::take(c);
            if (!sts) return std::move(sts).take_error();
            std::string loras_json, tags_json;
            for (const MediaItem& it : items)
                if (auto r = write_item(c, *sts, it, loras_json, tags_json); !r) return r;
        }
        return tx->commit();
    });
}

}  // namespace tessary
