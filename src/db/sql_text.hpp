#pragma once
// The fixed statement texts of the catalog. Line breaks and indentation are
// part of the texts (the schema is stored as written).
#include <string_view>

namespace tessary::sql_text {

inline constexpr std::string_view kSchemaSql = R"SQL(CREATE TABLE IF NOT EXISTS items (
                id TEXT PRIMARY KEY,
                path TEXT NOT NULL UNIQUE,
                file_name TEXT NOT NULL,
                directory TEXT NOT NULL,
                extension TEXT NOT NULL,
                media_type TEXT NOT NULL,
                file_size INTEGER NOT NULL,
                created_at INTEGER NOT NULL,
                modified_at INTEGER NOT NULL,
                width INTEGER,
                height INTEGER,
                duration_seconds REAL,
                has_metadata INTEGER NOT NULL DEFAULT 0,
                is_favorite INTEGER NOT NULL DEFAULT 0,
                rating INTEGER NOT NULL DEFAULT 0
            );

            CREATE INDEX IF NOT EXISTS idx_items_directory ON items(directory);
            CREATE INDEX IF NOT EXISTS idx_items_media_type ON items(media_type);
            CREATE INDEX IF NOT EXISTS idx_items_created_at ON items(created_at DESC);
            CREATE INDEX IF NOT EXISTS idx_items_favorite ON items(is_favorite);

            CREATE TABLE IF NOT EXISTS metadata (
                item_id TEXT PRIMARY KEY REFERENCES items(id) ON DELETE CASCADE,
                tool_type TEXT NOT NULL,
                positive_prompt TEXT,
                negative_prompt TEXT,
                model_name TEXT,
                loras_json TEXT,
                seed INTEGER,
                steps INTEGER,
                sampler TEXT,
                cfg_scale REAL,
                raw_workflow_json TEXT,
                raw_parameters_text TEXT,
                tags_json TEXT
            );

            CREATE VIRTUAL TABLE IF NOT EXISTS items_fts USING fts5(
                item_id UNINDEXED,
                file_name,
                positive_prompt,
                negative_prompt,
                model_name,
                tags,
                tokenize = 'unicode61'
            );

            CREATE TABLE IF NOT EXISTS watched_folders (
                path TEXT PRIMARY KEY,
                is_recursive INTEGER NOT NULL DEFAULT 1,
                added_at INTEGER NOT NULL
            );

            CREATE TABLE IF NOT EXISTS settings (
                key TEXT PRIMARY KEY,
                value TEXT NOT NULL
            );)SQL";

// Indexes beyond the schema batch, which an existing catalog gains when it
// is opened (building them once). The gallery's default order, newest
// first and then by name descending, walks this index instead of sorting
// every row: a deep page or the whole list no longer waits for a sort, and
// a search's first page can stop at its first matches.
inline constexpr std::string_view kAddedIndexesSql =
    "CREATE INDEX IF NOT EXISTS idx_items_created_at_file_name ON items(created_at DESC, file_name DESC)";

// The search index: a trigram index of each item's searched texts (its
// file name and its metadata's four), which answers the LIKE containment
// tests of a search for texts with a run of three characters or more. It
// only narrows: every row it yields is tested with the LIKE itself. Each
// entry sits under its item's rowid and keeps no copy of the text and no
// positions (no content, detail=none), so it adds about a twentieth to the
// catalog. Entries are only ever added: a rowid indexed again keeps its
// older trigrams too, and an item that is gone leaves its trigrams behind,
// which can only add rows the LIKE then drops.
//
// The batch write, the only writer of file names and metadata, lists each
// item it stores in the pending table (in the same transaction); the
// indexer works the list off in the background, and a search takes the
// rows still listed as candidates too, so the index never hides a row. The
// index and the list are created together, the list then holding every
// item.
inline constexpr std::string_view kSearchIndexTables[] = {"items_trigram", "items_trigram_pending"};

inline constexpr std::string_view kSearchIndexSchemaSql = R"SQL(
CREATE VIRTUAL TABLE IF NOT EXISTS items_trigram USING fts5(
    search_text, tokenize = 'trigram', detail = none, content = '', columnsize = 0);
CREATE TABLE IF NOT EXISTS items_trigram_pending (item_rowid INTEGER PRIMARY KEY);
INSERT OR IGNORE INTO items_trigram_pending (item_rowid) SELECT rowid FROM items;)SQL";

// A stored item listed as pending, by its rowid or by its id.
inline constexpr std::string_view kSearchIndexPendingRowidSql =
    "INSERT OR IGNORE INTO items_trigram_pending (item_rowid) VALUES (?1)";
inline constexpr std::string_view kSearchIndexPendingIdSql =
    "INSERT OR IGNORE INTO items_trigram_pending (item_rowid) SELECT rowid FROM items WHERE id = ?1";

// The pending rows up to ?1, indexed with the texts they hold now, then
// taken off the list. The pending list leads (CROSS JOIN keeps that order):
// led by items, each chunk would walk every item row below it.
inline constexpr std::string_view kSearchIndexAddSql = R"SQL(INSERT INTO items_trigram (rowid, search_text)
    SELECT i.rowid, i.file_name || char(10) || ifnull(m.positive_prompt, '') || char(10) ||
        ifnull(m.negative_prompt, '') || char(10) || ifnull(m.tags_json, '') || char(10) || ifnull(m.model_name, '')
    FROM items_trigram_pending p CROSS JOIN items i ON i.rowid = p.item_rowid LEFT JOIN metadata m ON m.item_id = i.id
    WHERE p.item_rowid <= ?1)SQL";
inline constexpr std::string_view kSearchIndexDoneSql = "DELETE FROM items_trigram_pending WHERE item_rowid <= ?1";

// One step of merging all of the index's segments into one: up to 64
// pages of work (a few tens of milliseconds), so other commands wait little.
inline constexpr std::string_view kSearchIndexMergeSql =
    "INSERT INTO items_trigram (items_trigram, rank) VALUES ('merge', -64)";

inline constexpr std::string_view kSearchIndexClearSql = R"SQL(INSERT INTO items_trigram (items_trigram) VALUES ('delete-all');
             DELETE FROM items_trigram_pending;)SQL";

inline constexpr std::string_view kClearAllSql = R"SQL(DELETE FROM items_fts;
             DELETE FROM metadata;
             DELETE FROM items;)SQL";

inline constexpr std::string_view kItemUpsertSql = R"SQL(INSERT INTO items (
                    id, path, file_name, directory, extension, media_type, file_size,
                    created_at, modified_at, width, height, duration_seconds,
                    has_metadata, is_favorite, rating
                ) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)
                ON CONFLICT(path) DO UPDATE SET
                    file_name=excluded.file_name,
                    directory=excluded.directory,
                    extension=excluded.extension,
                    media_type=excluded.media_type,
                    file_size=excluded.file_size,
                    modified_at=excluded.modified_at,
                    width=excluded.width,
                    height=excluded.height,
                    duration_seconds=excluded.duration_seconds,
                    has_metadata=excluded.has_metadata;)SQL";

inline constexpr std::string_view kMetadataUpsertSql = R"SQL(INSERT INTO metadata (
                    item_id, tool_type, positive_prompt, negative_prompt, model_name,
                    loras_json, seed, steps, sampler, cfg_scale, raw_workflow_json,
                    raw_parameters_text, tags_json
                ) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)
                ON CONFLICT(item_id) DO UPDATE SET
                    tool_type=excluded.tool_type,
                    positive_prompt=excluded.positive_prompt,
                    negative_prompt=excluded.negative_prompt,
                    model_name=excluded.model_name,
                    loras_json=excluded.loras_json,
                    seed=excluded.seed,
                    steps=excluded.steps,
                    sampler=excluded.sampler,
                    cfg_scale=excluded.cfg_scale,
                    raw_workflow_json=excluded.raw_workflow_json,
                    raw_parameters_text=excluded.raw_parameters_text,
                    tags_json=excluded.tags_json;)SQL";

// A full-text row carries its item's rowid as its own rowid, so replacing it
// finds the old row through the rowid instead of scanning the whole
// full-text table for the unindexed item_id (one scan per item made large
// batches quadratic in the catalog size). The item_id test keeps a row of
// another item safe should rowids ever have been renumbered.
inline constexpr std::string_view kFtsDeleteSql =
    "DELETE FROM items_fts WHERE rowid = (SELECT rowid FROM items WHERE id = ?1) AND item_id = ?1";

inline constexpr std::string_view kFtsInsertSql = R"SQL(INSERT INTO items_fts (rowid, item_id, file_name, positive_prompt, negative_prompt, model_name, tags)
                 VALUES ((SELECT rowid FROM items WHERE id = ?1), ?1, ?2, ?3, ?4, ?5, ?6))SQL";

// The full-text row of an item row just inserted, whose rowid is known:
// no older row of that item can exist, so none is looked for.
inline constexpr std::string_view kFtsInsertNewSql = R"SQL(INSERT INTO items_fts (rowid, item_id, file_name, positive_prompt, negative_prompt, model_name, tags)
                 VALUES (?7, ?1, ?2, ?3, ?4, ?5, ?6))SQL";

inline constexpr std::string_view kItemsNeedingMetadataSql = R"SQL(SELECT i.id, i.path FROM items i
             LEFT JOIN metadata m ON m.item_id = i.id
             WHERE i.has_metadata = 0
                OR (m.raw_workflow_json IS NOT NULL AND trim(m.raw_workflow_json) != '' AND (m.positive_prompt IS NULL OR trim(m.positive_prompt) = '')))SQL";

inline constexpr std::string_view kReadMetadataSql = R"SQL(SELECT tool_type, positive_prompt, negative_prompt, model_name,
                    loras_json, seed, steps, sampler, cfg_scale,
                    raw_workflow_json, raw_parameters_text, tags_json
             FROM metadata WHERE item_id = ?1)SQL";

inline constexpr std::string_view kQueryHeadSql = R"SQL(SELECT id, path, file_name, directory, extension, media_type,
                    file_size, created_at, modified_at, width, height,
                    duration_seconds, has_metadata, is_favorite, rating
             FROM items )SQL";

}  // namespace tessary::sql_text
