// UPDATEs through SQL with heap_update's quick page choice (the page an
// UPDATE keeps pinned, and the relation's later page locked with the old one
// held) and with the plain way only: the same statements give the same
// answers, rows, page layouts and index entries, over fixed cases at the
// edges of where the quick way applies and a seeded random part. Likewise
// its in-place read of the relation's cached indexed-column set against a
// copy per row: the same heap-only decisions.
#include "corvex.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "catalog/namespace.h"
#include "nbtree/btree_checker.h"
#include "storage/bufmgr.h"
#include "support/sql_rows.h"
#include "support/template1_storage.h"
#include "utils/rel.h"
#include "utils/scope_restore.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

class HeapUpdateFastPages : public Template1StorageSuite<HeapUpdateFastPages> {};

// The layout of every page of relation name: line pointers, and each tuple's
// chain link, flags (hint bits left out: when they are set is not the page
// choice's business) and data. Transaction and command ids are left out, as
// the two runs have their own.
std::string pages_of(const char *name)
{
    Relation rel = heap_open(RelnameGetRelid(name), AccessShareLock);
    std::string out;
    constexpr uint16 kHints = HEAP_XMIN_COMMITTED | HEAP_XMIN_INVALID | HEAP_XMAX_COMMITTED | HEAP_XMAX_INVALID;
    for (BlockNumber b = 0; b < RelationGetNumberOfBlocks(rel); b++) {
        Buffer buf = ReadBuffer(rel, b);
        LockBuffer(buf, CONTENT_SHARE);
        Page page = BufferGetPage(buf);
        out += "\n" + std::to_string(b) + ": " + std::to_string(PageGetHeader(page)->pd_lower) + "/" +
               std::to_string(PageGetHeader(page)->pd_upper) + " flags " +
               std::to_string(PageGetHeader(page)->pd_flags);
        for (OffsetNumber off = FirstOffsetNumber; off <= PageGetMaxOffsetNumber(page); off++) {
            ItemId lp = PageGetItemId(page, off);
            out += " [" + std::to_string(ItemIdGetFlags(lp)) + " " + std::to_string(ItemIdGetOffset(lp)) + " " +
                   std::to_string(ItemIdGetLength(lp));
            if (ItemIdIsNormal(lp)) {
                auto *tup = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, lp));
                out += " ->" + std::to_string(ItemPointerGetBlockNumber(&tup->t_ctid)) + "/" +
                       std::to_string(ItemPointerGetOffsetNumber(&tup->t_ctid)) + " " +
                       std::to_string(tup->t_infomask & ~kHints) + " " + std::to_string(tup->t_infomask2) + " ";
                const char *data = reinterpret_cast<const char *>(tup) + tup->t_hoff;
                uint32 hash = 2166136261u;
                for (const char *p = data; p < reinterpret_cast<const char *>(tup) + ItemIdGetLength(lp); p++)
                    hash = (hash ^ uint8(*p)) * 16777619u;
                out += std::to_string(hash);
            }
            out += "]";
        }
        UnlockReleaseBuffer(buf);
    }
    heap_close(rel, AccessShareLock);
    return out;
}

// The heap positions of index name's entries in order, with the checker's complaints.
std::string entries_of(const char *name)
{
    Relation index = index_open(RelnameGetRelid(name), AccessShareLock);
    TreeCheck check = check_btree(index);
    index_close(index, AccessShareLock);
    std::string out;
    for (const ItemPointerData &tid : check.tids)
        out += " " + std::to_string(ItemPointerGetBlockNumber(&tid)) + "/" +
               std::to_string(ItemPointerGetOffsetNumber(&tid));
    return check.ok() ? out : out + "\nproblems: " + check.summary();
}

// A parent p with two children, each with a unique index on id: an UPDATE of p has three result
// relations, whose kept page is given back between them.
const char *const kCreate = "CREATE TABLE p (id int, w int, pad text) WITH (fillfactor = %d); "
                            "CREATE TABLE c1 () INHERITS (p) WITH (fillfactor = %d); "
                            "CREATE TABLE c2 () INHERITS (p) WITH (fillfactor = %d); "
                            "CREATE UNIQUE INDEX p_id ON p (id); CREATE UNIQUE INDEX c1_id ON c1 (id); "
                            "CREATE INDEX c2_id ON c2 (id)";

struct UpdateRun {
    std::vector<std::string> answers;
    std::string state;
};

// The tables made with the fill factors, the statements run, what they leave read; the tables dropped.
UpdateRun run_updates(const int fill[3], const std::vector<std::string> &steps, bool fast)
{
    RestoreOnExit<bool> set(heap_update_fast_pages, fast);
    UpdateRun run;
    (void) sql_rows("DROP TABLE IF EXISTS p CASCADE");
    char create[1024];
    snprintf(create, sizeof create, kCreate, fill[0], fill[1], fill[2]);
    EXPECT_EQ(sql_value(create), "");
    for (const std::string &step : steps)
        run.answers.push_back(sql_value(step));
    (void) sql_rows("ROLLBACK");
    run.state = "rows: " + sql_value("SELECT tableoid::regclass, ctid, id, w, length(pad) FROM p ORDER BY 1, 2");
    for (const char *rel : {"p", "c1", "c2"})
        run.state += std::string("\n") + rel + pages_of(rel);
    for (const char *index : {"p_id", "c1_id", "c2_id"})
        run.state += std::string("\n") + index + entries_of(index);
    (void) sql_rows("DROP TABLE p CASCADE");
    return run;
}

// Rows of width w (pad length) with ids from..to into table rel.
std::string fill_rows(const char *rel, int from, int to, int w)
{
    return std::string("INSERT INTO ") + rel + " SELECT g, " + std::to_string(w) + ", rpad('', " + std::to_string(w) +
           ", 'x') FROM generate_series(" + std::to_string(from) + ", " + std::to_string(to) + ") g";
}

std::string set_width(const char *rel, int w, const std::string &where = "")
{
    return std::string("UPDATE ") + rel + " SET w = " + std::to_string(w) + ", pad = rpad('', " + std::to_string(w) +
           ", 'y')" + (where.empty() ? "" : " WHERE " + where);
}

// Cases at the edges of the quick way: a version that stays on its page; one that leaves it for
// the relation's later page (full pages, every row growing), for an earlier page (a page that
// VACUUM freed, found in the free-space map) and for a page past the end; a later page that is
// all-visible (its map page would have to be pinned: the quick way declines); a later page that
// the statement's scan prunes after a version went there; a version that
// needs the toaster; a fill factor that keeps room back; one relation's rows after another's;
// an update rolled back; a key change (new index entries); a duplicate key that ends the
// statement midway, with the page kept.
TEST_F(HeapUpdateFastPages, FixedCasesGiveThePlainWaysRowsPagesAndEntries)
{
    in_backend([] {
        struct Case {
            const char *what;
            int fill[3];
            std::vector<std::string> steps;
        };
        const std::vector<Case> cases = {
            {"stays on its page", {100, 100, 100}, {fill_rows("p", 1, 20, 100), set_width("p", 100)}},
            {"every row grows on full pages",
             {100, 100, 100},
             {fill_rows("p", 1, 40, 900), set_width("p", 901), set_width("p", 902, "id % 3 = 0")}},
            {"every row of the parent and its children",
             {100, 90, 50},
             {fill_rows("p", 1, 30, 700), fill_rows("c1", 101, 130, 700), fill_rows("c2", 201, 230, 700),
              set_width("p", 710), set_width("p", 650, "id % 2 = 1")}},
            {"a freed earlier page",
             {100, 100, 100},
             {fill_rows("p", 1, 40, 900), "DELETE FROM p WHERE id <= 16", "VACUUM p", set_width("p", 950, "id > 30"),
              set_width("p", 950)}},
            {"an all-visible later page",
             {100, 100, 100},
             {fill_rows("p", 1, 30, 900), "VACUUM p", set_width("p", 905, "id <= 4"), "VACUUM p",
              set_width("p", 910, "id <= 8"), set_width("p", 910)}},
            {"the toaster", {100, 100, 100}, {fill_rows("p", 1, 20, 900), set_width("p", 3000, "id % 2 = 0"),
                                              set_width("p", 901)}},
            {"a fill factor's room", {30, 10, 60},
             {fill_rows("p", 1, 30, 300), fill_rows("c1", 101, 120, 300), set_width("p", 350), set_width("p", 200)}},
            {"rolled back", {100, 100, 100},
             {fill_rows("p", 1, 30, 900), "BEGIN", set_width("p", 950), "ROLLBACK", set_width("p", 960)}},
            {"keys changed", {100, 100, 100},
             {fill_rows("p", 1, 30, 900), "UPDATE p SET id = id + 1000", "UPDATE p SET id = id - 1000, w = w + 1"}},
            // Page 5 takes row 1's version, then needs pruning when the scan gets to it: its rows stay on it.
            {"a later page the scan prunes", {100, 100, 100},
             {fill_rows("p", 1, 40, 900), set_width("p", 901, "id > 36"), set_width("p", 901, "id > 37"),
              set_width("p", 902, "id = 1 OR id > 37")}},
            {"a duplicate midway", {100, 100, 100},
             {fill_rows("p", 1, 30, 900), "UPDATE p SET id = 20, pad = pad || 'z' WHERE id >= 10",
              set_width("p", 905)}},
        };
        for (const Case &c : cases) {
            UpdateRun fast = run_updates(c.fill, c.steps, true);
            UpdateRun plain = run_updates(c.fill, c.steps, false);
            EXPECT_EQ(fast.answers, plain.answers) << c.what;
            EXPECT_EQ(fast.state, plain.state) << c.what;
            EXPECT_EQ(fast.state.find("problems"), std::string::npos) << c.what << "\n" << fast.state;
        }
    });
}

// Seeded random runs: fill factors, row widths that shrink, stay or grow (now and then past what a
// page holds inline), updates of every row or of some, deletes, inserts, VACUUM, rollbacks and key
// changes over the parent and its children.
TEST_F(HeapUpdateFastPages, RandomStatementsGiveThePlainWaysRowsPagesAndEntries)
{
    in_backend([] {
        for (uint32 seed : {11u, 12u, 13u, 14u}) {
            std::mt19937 rng(seed);
            auto pick = [&](int lo, int hi) { return lo + int(rng() % uint32(hi - lo + 1)); };
            const int fills[] = {10, 50, 80, 100};
            int fill[3] = {fills[pick(0, 3)], fills[pick(0, 3)], fills[pick(0, 3)]};
            const char *rels[] = {"p", "c1", "c2"};
            std::vector<std::string> steps;
            /*
             * One draw a statement: the order in which a call's arguments are
             * worked out is the compiler's, so two draws in one expression
             * would give each compiler its own statements.
             */
            for (int r = 0; r < 3; r++) {
                int last = 1000 * r + pick(5, 40);
                int width = pick(50, 1200);
                steps.push_back(fill_rows(rels[r], 1000 * r + 1, last, width));
            }
            for (int s = 0; s < 14; s++) {
                const char *rel = rels[pick(0, 2) == 0 ? 0 : pick(0, 2)];
                std::string where;
                if (pick(0, 2) != 0) {
                    int modulus = pick(2, 5);
                    where = "id % " + std::to_string(modulus) + " = " + std::to_string(pick(0, 1));
                }
                switch (pick(0, 9)) {
                    case 0:
                        steps.push_back(std::string("DELETE FROM ") + rel + " WHERE id % 7 = " +
                                        std::to_string(pick(0, 6)));
                        break;
                    case 1:
                        steps.push_back(std::string("VACUUM ") + rel);
                        break;
                    case 2:
                        steps.push_back("BEGIN");
                        steps.push_back(set_width(rel, pick(50, 1200), where));
                        steps.push_back("ROLLBACK");
                        break;
                    case 3:
                        steps.push_back(std::string("UPDATE ") + rel + " SET id = id + 100000" +
                                        (where.empty() ? "" : " WHERE " + where));
                        break;
                    case 4: {
                        int from = 100 * s + 500;
                        int last = from + pick(1, 20);
                        steps.push_back(fill_rows(rel, from, last, pick(50, 1200)));
                        break;
                    }
                    default:
                        steps.push_back(set_width(rel, pick(0, 12) == 0 ? 2500 : pick(50, 1200), where));
                        break;
                }
            }
            UpdateRun fast = run_updates(fill, steps, true);
            UpdateRun plain = run_updates(fill, steps, false);
            EXPECT_EQ(fast.answers, plain.answers) << "seed " << seed;
            EXPECT_EQ(fast.state, plain.state) << "seed " << seed;
            EXPECT_EQ(fast.state.find("problems"), std::string::npos) << "seed " << seed;
        }
    });
}

// Seeded runs of UPDATEs with heap_update reading the relation's cached
// indexed-column set in place and with it copying the set for every row:
// indexed and non-indexed columns changed, columns of an expression index
// and of a partial index's column and predicate, indexes created and dropped
// between statements, inside a transaction and outside. The heap-only flags
// (in the page layouts), rows and index entries are the same both ways.
TEST_F(HeapUpdateFastPages, CachedIndexedColumnsGiveTheCopiedSetsHeapOnlyDecisions)
{
    in_backend([] {
        // Indexes that may come and go; t_id stays.
        const char *const optional[][2] = {
            {"t_a", "CREATE INDEX t_a ON t (a)"},
            {"t_bexpr", "CREATE INDEX t_bexpr ON t ((b + 1))"},
            {"t_cpart", "CREATE INDEX t_cpart ON t (c) WHERE a > 50"},
        };
        const char *const columns[] = {"a", "b", "c", "d"};
        for (uint32 seed : {21u, 22u, 23u}) {
            std::mt19937 rng(seed);
            auto pick = [&](int lo, int hi) { return lo + int(rng() % uint32(hi - lo + 1)); };
            std::vector<std::string> steps = {
                "INSERT INTO t SELECT g, g % 100, g % 7, 'c' || (g % 13), 0 FROM generate_series(1, 60) g"};
            bool present[3] = {true, true, true};
            bool in_transaction = false;
            for (int s = 0; s < 30; s++) {
                int what = pick(0, 9);
                if (what <= 1) {
                    int i = pick(0, 2);
                    steps.push_back(present[i] ? std::string("DROP INDEX ") + optional[i][0] : optional[i][1]);
                    present[i] = !present[i];
                } else if (what == 2) {
                    steps.push_back(in_transaction ? "COMMIT" : "BEGIN");
                    in_transaction = !in_transaction;
                } else {
                    const char *col = columns[pick(0, 3)];
                    std::string value = std::string(col) == "c" ? "'c' || (id % " + std::to_string(pick(2, 13)) + ")"
                                                                : std::string(col) + " + " + std::to_string(pick(0, 60));
                    steps.push_back(std::string("UPDATE t SET ") + col + " = " + value + " WHERE id % " +
                                    std::to_string(pick(1, 4)) + " = 0");
                }
            }
            if (in_transaction)
                steps.push_back("COMMIT");
            auto run = [&](bool cached) {
                RestoreOnExit<bool> set(heap_update_cached_index_attrs, cached);
                (void) sql_rows("DROP TABLE IF EXISTS t");
                EXPECT_EQ(sql_value("CREATE TABLE t (id int, a int, b int, c text, d int); "
                                    "CREATE UNIQUE INDEX t_id ON t (id); CREATE INDEX t_a ON t (a); "
                                    "CREATE INDEX t_bexpr ON t ((b + 1)); "
                                    "CREATE INDEX t_cpart ON t (c) WHERE a > 50"),
                          "");
                UpdateRun out;
                for (const std::string &step : steps)
                    out.answers.push_back(sql_value(step));
                (void) sql_rows("ROLLBACK");
                out.state = "rows: " + sql_value("SELECT ctid, id, a, b, c, d FROM t ORDER BY ctid") + "\nt" +
                            pages_of("t") + "\nt_id" + entries_of("t_id");
                for (int i = 0; i < 3; i++)
                    if (present[i])
                        out.state += std::string("\n") + optional[i][0] + entries_of(optional[i][0]);
                (void) sql_rows("DROP TABLE t");
                return out;
            };
            UpdateRun cached = run(true), copied = run(false);
            EXPECT_EQ(cached.answers, copied.answers) << "seed " << seed;
            EXPECT_EQ(cached.state, copied.state) << "seed " << seed;
            EXPECT_EQ(cached.state.find("problems"), std::string::npos) << "seed " << seed;
        }
    });
}

} // namespace
