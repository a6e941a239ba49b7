/*
 * Exercises the thin layer over SQLite: a cache of prepared statements keyed by their exact text,
 * and a transaction guard whose scope decides whether work is kept. A cached statement is lent out
 * through a handle and goes back when the handle is destroyed, so the braces in these tests are
 * part of what they check.
 */
#include <gtest/gtest.h>

#include "db/sqlite.hpp"

namespace tessary::sql {
namespace {

// Gives each test its own private database, which vanishes with the connection. EXPECT is used
// because ASSERT needs a function returning void.
std::unique_ptr<Connection> memory_db() {
    auto c = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    EXPECT_TRUE(c.ok());
    return std::move(c).value();
}

TEST(StatementCache, ReusesByTextClearsBindingsAndKeepsSixteen) {
    auto c = memory_db();
    sqlite3_stmt* first = nullptr;
    {
        auto st = c->prepare_cached("SELECT ?1");
        ASSERT_TRUE(st.ok());
        first = (*st)->get();
        (*st)->bind_text(1, "kept?");
        ASSERT_EQ((*st)->step(), SQLITE_ROW);
    }
    {
        auto st = c->prepare_cached("SELECT ?1");
        EXPECT_EQ((*st)->get(), first);  // the same statement, reset and unbound
        ASSERT_EQ((*st)->step(), SQLITE_ROW);
        EXPECT_EQ((*st)->column_type(0), SQLITE_NULL);
    }
    // A different text (even by one space) is another entry.
    { auto st = c->prepare_cached("SELECT  ?1"); EXPECT_NE((*st)->get(), first); }
    // Two texts are already cached, so sixteen more push both out, the oldest being "SELECT ?1".
    for (int i = 0; i < 16; ++i) {
        auto st = c->prepare_cached("SELECT " + std::to_string(i));
        ASSERT_TRUE(st.ok());
    }
    EXPECT_EQ(c->cached_statement_count(), 16u);
    // The least recently returned entry went first: taking it again
    // prepares it anew and leaves the cache as it was.
    auto again = c->prepare_cached("SELECT ?1");
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(c->cached_statement_count(), 16u);
    // A hit takes the entry out while it is lent, hence 16 becomes 15.
    auto recent = c->prepare_cached("SELECT 15");
    EXPECT_EQ(c->cached_statement_count(), 15u);

    auto bad = c->prepare_cached("SELEKT 1");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "near \"SELEKT\": syntax error");
}

TEST(TransactionGuard, RollsBackUnlessCommitted) {
    auto c = memory_db();
    ASSERT_TRUE(c->execute_batch("CREATE TABLE t (x)").ok());
    {
        auto tx = Transaction::begin(*c);
        ASSERT_TRUE(tx.ok());
        ASSERT_TRUE(c->execute_batch("INSERT INTO t VALUES (1)").ok());
        EXPECT_TRUE(c->in_transaction());
    }
    EXPECT_FALSE(c->in_transaction());
    {
        auto tx = Transaction::begin(*c);
        ASSERT_TRUE(c->execute_batch("INSERT INTO t VALUES (2)").ok());
        ASSERT_TRUE(tx->commit().ok());
    }
    // Had the first insert survived, this would give "1,2".
    auto st = c->prepare("SELECT group_concat(x) FROM t");
    ASSERT_EQ(st->step(), SQLITE_ROW);
    EXPECT_EQ(st->column_text(0), "2");
}

}  // namespace
}  // namespace tessary::sql
