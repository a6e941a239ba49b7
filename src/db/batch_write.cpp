// The batch write: items, metadata and full-text rows of one chunk in one
// transaction, with statements from the statement cache.
#include "db/database_impl.hpp"
#include "db/sql_text.hpp"
#include "model/records_json.hpp"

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

// The statements of the batch, taken from the statement cache; they go
// back to it when this is destroyed.
struct BatchStatements {
    sql::CachedStatement item;
    sql::CachedStatement metadata;
    sql::CachedStatement fts_delete;
    sql::CachedStatement fts_insert;
    sql::CachedStatement fts_insert_new;
    // With the search index: lists a stored item as pending, by rowid or
    // by id.
    std::optional<sql::CachedStatement> pending_rowid;
    std::optional<sql::CachedStatement> pending_id;

    // A search index whose pending list cannot be written to (its tables
    // dropped by someone else) counts as missing from then on: the indexer
    // creates it again, listing every item.
    static Result<BatchStatements> take(sql::Connection& c, bool& search_index) {
        TESSARY_TRY(item, c.prepare_cached(sql_text::kItemUpsertSql));
        TESSARY_TRY(meta, c.prepare_cached(sql_text::kMetadataUpsertSql));
        TESSARY_TRY(fts_del, c.prepare_cached(sql_text::kFtsDeleteSql));
        TESSARY_TRY(fts_ins, c.prepare_cached(sql_text::kFtsInsertSql));
        TESSARY_TRY(fts_new, c.prepare_cached(sql_text::kFtsInsertNewSql));
        BatchStatements out{std::move(item), std::move(meta), std::move(fts_del), std::move(fts_ins),
                            std::move(fts_new), std::nullopt, std::nullopt};
        if (search_index) {
            auto by_rowid = c.prepare_cached(sql_text::kSearchIndexPendingRowidSql);
            auto by_id = c.prepare_cached(sql_text::kSearchIndexPendingIdSql);
            if (by_rowid && by_id) {
                out.pending_rowid.emplace(std::move(by_rowid).value());
                out.pending_id.emplace(std::move(by_id).value());
            } else {
                search_index = false;
            }
        }
        return out;
    }
};

// What the item row of one item came to.
struct ItemRow {
    bool item_stored = false;  // the item row
    bool stored = false;       // the item row and, when it has metadata, that row too
    int64_t new_rowid = 0;  // the rowid of a row inserted now; 0 when an existing row was updated
};

// The texts are bound without a copy: the items, and the JSON buffers of
// the one item being written, outlive each statement's step.
Result<ItemRow> write_item_row(sql::Connection& c, sql::Statement& is, const MediaItem& it) {
    is.bind_text_static(1, it.id);
    is.bind_text_static(2, it.path);
    is.bind_text_static(3, it.file_name);
    is.bind_text_static(4, it.directory);
    is.bind_text_static(5, it.extension);
    is.bind_text_static(6, media_type_text(it.media_type));
    is.bind_i64(7, static_cast<int64_t>(it.file_size));
    is.bind_i64(8, it.created_at);
    is.bind_i64(9, it.modified_at);
    is.bind_opt_i64(10, it.width);
    is.bind_opt_i64(11, it.height);
    is.bind_opt_f64(12, it.duration_seconds);
    is.bind_i64(13, it.has_metadata ? 1 : 0);
    is.bind_i64(14, it.is_favorite ? 1 : 0);
    is.bind_i64(15, it.rating);
    // An upsert that updates leaves the last inserted rowid alone.
    sqlite3_set_last_insert_rowid(c.get(), 0);
    TESSARY_TRY(stored, run_for_item(c, is));
    ItemRow row;
    row.item_stored = row.stored = stored;
    if (row.stored) row.new_rowid = sqlite3_last_insert_rowid(c.get());
    return row;
}

Result<bool> write_metadata_row(sql::Connection& c, sql::Statement& ms, const MediaItem& it,
                                std::string& loras_json, std::string& tags_json) {
    const GenerationMetadata& m = *it.metadata;
    loras_json.clear();
    write_lora_list_json(loras_json, m.loras);
    tags_json.clear();
    write_string_list_json(tags_json, m.tags);
    ms.bind_text_static(1, it.id);
    ms.bind_text_static(2, m.tool_type);
    ms.bind_opt_text_static(3, m.positive_prompt);
    ms.bind_opt_text_static(4, m.negative_prompt);
    ms.bind_opt_text_static(5, m.model_name);
    ms.bind_text_static(6, loras_json);
    ms.bind_opt_i64(7, m.seed);
    ms.bind_opt_i64(8, m.steps);
    ms.bind_opt_text_static(9, m.sampler);
    ms.bind_opt_f64(10, m.cfg_scale);
    ms.bind_opt_text_static(11, m.raw_workflow_json);
    ms.bind_opt_text_static(12, m.raw_parameters_text);
    ms.bind_text_static(13, tags_json);
    return run_for_item(c, ms);
}

// Replaces the item's full-text row: for a row inserted now the rowid is
// known and no older full-text row can be its own, so the row is inserted
// straight away (and only a stray row left under that rowid makes the old
// way necessary).
Result<void> write_fts_row(sql::Connection& c, BatchStatements& sts, const MediaItem& it, const ItemRow& row,
                           std::string& tags) {
    const GenerationMetadata& m = *it.metadata;
    tags = join_tags(m.tags);
    auto text_or_empty = [](const std::optional<std::string>& v) { return v ? std::string_view(*v) : std::string_view(); };
    auto bind_texts = [&](sql::Statement& fi) {
        fi.bind_text_static(1, it.id);
        fi.bind_text_static(2, it.file_name);
        fi.bind_text_static(3, text_or_empty(m.positive_prompt));
        fi.bind_text_static(4, text_or_empty(m.negative_prompt));
        fi.bind_text_static(5, text_or_empty(m.model_name));
        fi.bind_text_static(6, tags);
    };
    if (row.new_rowid != 0) {
        sql::Statement& fi = *sts.fts_insert_new;
        bind_texts(fi);
        fi.bind_i64(7, row.new_rowid);
        TESSARY_TRY(inserted, run_for_item(c, fi));
        if (inserted) return {};
    }
    sts.fts_delete->bind_text_static(1, it.id);
    TESSARY_TRY_VOID(run_for_item(c, *sts.fts_delete));
    bind_texts(*sts.fts_insert);
    TESSARY_TRY_VOID(run_for_item(c, *sts.fts_insert));
    return {};
}

// Writes the batch table by table, each in list order: the item rows, then
// the metadata rows of the items stored, then their full-text rows. Each
// b-tree is written in one run while its pages are at hand; the rows come
// out as when the items are written one after the other, since an item's
// later rows depend only on its own earlier ones. An error only when the
// whole batch must stop.
Result<void> write_batch(sql::Connection& c, BatchStatements& sts, const std::vector<MediaItem>& items) {
    std::vector<ItemRow> rows(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        TESSARY_TRY(row, write_item_row(c, *sts.item, items[i]));
        rows[i] = row;
    }
    // Without its item row (or its metadata row) the following rows would
    // belong to nothing, or to another item that owns this id.
    std::string loras_json, tags_json;
    for (size_t i = 0; i < items.size(); ++i) {
        if (!rows[i].stored || !items[i].metadata) continue;
        TESSARY_TRY(meta, write_metadata_row(c, *sts.metadata, items[i], loras_json, tags_json));
        rows[i].stored = meta;
    }
    std::string tags;
    for (size_t i = 0; i < items.size(); ++i) {
        if (!rows[i].stored || !items[i].metadata) continue;
        TESSARY_TRY_VOID(write_fts_row(c, sts, items[i], rows[i], tags));
    }
    // Every item row written, with or without its metadata, is listed for
    // the search index: its texts may have changed.
    if (sts.pending_rowid) {
        for (size_t i = 0; i < items.size(); ++i) {
            if (!rows[i].item_stored) continue;
            sql::Statement& st = rows[i].new_rowid ? **sts.pending_rowid : **sts.pending_id;
            if (rows[i].new_rowid)
                st.bind_i64(1, rows[i].new_rowid);
            else
                st.bind_text_static(1, items[i].id);
            TESSARY_TRY_VOID(run_for_item(c, st));
        }
    }
    return {};
}

}  // namespace

Result<void> Database::upsert_items_batch(const std::vector<MediaItem>& items) {
    if (items.empty()) return {};
    auto written = locked([&](sql::Connection& c) -> Result<void> {
        TESSARY_TRY(tx, sql::Transaction::begin(c));
        {
            // Early returns roll back through the transaction's destructor;
            // the statements return to the cache before the commit.
            bool search_index = search_index_ready_;
            auto taken = BatchStatements::take(c, search_index);
            search_index_ready_ = search_index;
            if (!taken) return std::move(taken).take_error();
            BatchStatements sts = std::move(taken).value();
            TESSARY_TRY_VOID(write_batch(c, sts, items));
        }
        return tx.commit();
    });
    if (written) search_index_written();
    return written;
}

}  // namespace tessary
