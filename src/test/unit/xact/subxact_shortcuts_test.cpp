// A subtransaction level's end skips the steps of the subsystems it recorded
// nothing in (settings, the temporary schema and search path, invalidation
// lists, portals), the release phases of an owner left empty, and parks its
// emptied owner and context for the next level; a transaction's end visits
// only the relation descriptors it marked, while they fit its list; an
// index's definition is built once and kept with its descriptor. The same
// seeded random statement sequences (savepoints made, released and rolled
// back to, nested and repeated, around settings changed locally and for the
// session, temporary and ordinary tables made, altered and dropped, more
// tables made in a transaction than its list holds, rows written, cursors
// opened and closed, indexes made again with another key or predicate,
// errors) run with those shortcuts, with every level step run and every
// level made anew, with the whole relation cache visited, and with each
// index's definition (IndexInfo) built at every opening instead of kept in
// its cache entry, and must answer alike statement by statement, what the
// session sees (settings, columns, rows by index, tables) included.
#include "corvex.h"

#include "access/xact.h"
#include "support/statement_runner.h"
#include "support/template1_backend.h"
#include "utils/relcache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

class SubxactShortcuts : public Template1Suite<SubxactShortcuts> {};

/*
 * What the session sees, shown in the error of a cast that cannot succeed
 * (the bootstrapped catalog has no procedural language to report it otherwise).
 */
const char *const kLook =
    "SELECT (current_setting('work_mem') || ' | ' || current_setting('search_path') || ' | ' || "
    "coalesce((SELECT string_agg(attname::text, ',' ORDER BY attnum) FROM qx_catalog.qx_attribute "
    "WHERE attrelid = (SELECT oid FROM qx_catalog.qx_class WHERE relname = 'sx_t' AND relkind = 'r') "
    "AND attnum > 0 AND NOT attisdropped), '-') || ' | ' || "
    "coalesce((SELECT string_agg(a::text, ',' ORDER BY a) FROM sx_t), '-') || ' | ' || "
    "(SELECT string_agg(relname::text, ',' ORDER BY relname) FROM qx_catalog.qx_class "
    "WHERE relname LIKE 'sx\\_%' AND relkind = 'r') || ' | ' || "
    "(SELECT count(*) FROM sx_t WHERE a = 3) || ',' || (SELECT count(*) FROM sx_t WHERE a % 5 = 1) || ',' || "
    "(SELECT count(*) FROM sx_t WHERE a > 4))::int";

const char *const kDropWide = "DROP TABLE IF EXISTS sx_w0, sx_w1, sx_w2, sx_w3, sx_w4, sx_w5, sx_w6, sx_w7, sx_w8, "
                              "sx_w9, sx_w10, sx_w11";

/*
 * Mostly transaction blocks of a few statements, now and then one alone.
 * The savepoints open are followed, so that most RELEASE and ROLLBACK TO
 * name one of them; after a statement that may fail, the block mostly goes
 * back to a savepoint (or ends), so that aborted blocks stay short.
 */
std::vector<std::string> random_statements(unsigned seed, int steps)
{
    std::mt19937 random(seed);
    auto pick = [&](int n) { return (int) (random() % (unsigned) n); };
    auto n = [&](int k) { return std::to_string(pick(k)); };
    /* scans take an index where one fits, so that what the indexes hold is seen */
    std::vector<std::string> out = {"DROP TABLE IF EXISTS sx_t, sx_u, sx_v", kDropWide, "SET enable_seqscan = off",
                                    "CREATE TABLE sx_t (a int)", "INSERT INTO sx_t VALUES (1), (2), (3)"};
    std::vector<std::string> open; /* savepoint names, innermost last */
    std::vector<std::string> columns;
    bool in_block = false, may_fail = false;
    int left_in_block = 0;
    auto savepoint_name = [&] {
        return open.empty() || pick(5) == 0 ? "s" + n(3) : open[(size_t) pick((int) open.size())];
    };
    auto end_block = [&] {
        out.push_back(pick(3) == 0 ? "ROLLBACK" : "COMMIT");
        in_block = false;
        open.clear();
        may_fail = false;
    };
    for (int i = 0; i < steps; i++) {
        if (!in_block) {
            if (pick(6) != 0) {
                out.push_back("BEGIN");
                in_block = true;
                left_in_block = 3 + pick(14);
                continue;
            }
        } else if (--left_in_block == 0) {
            end_block();
            continue;
        } else if (may_fail && pick(4) != 0) {
            if (open.empty()) {
                end_block();
            } else {
                std::string name = open[(size_t) pick((int) open.size())];
                out.push_back("ROLLBACK TO " + name);
                while (open.back() != name)
                    open.pop_back();
                may_fail = false;
            }
            continue;
        }
        bool risky = false;
        switch (pick(25)) {
        case 0:
        case 1:
        case 2: {
            std::string name = "s" + n(3);
            out.push_back("SAVEPOINT " + name);
            if (in_block)
                open.push_back(name);
            break;
        }
        case 3:
        case 4: {
            std::string name = savepoint_name();
            bool release = pick(2) == 0;
            out.push_back((release ? "RELEASE " : "ROLLBACK TO ") + name);
            auto at = std::find(open.rbegin(), open.rend(), name);
            if (at == open.rend()) {
                risky = true;
            } else {
                open.erase(at.base() - (release ? 1 : 0), open.end());
                may_fail = false;
            }
            break;
        }
        case 5:
            out.push_back("SET LOCAL work_mem = '" + std::to_string(64 + pick(8)) + "kB'");
            break;
        case 6:
            out.push_back("SET work_mem = '" + std::to_string(128 + pick(8)) + "kB'");
            break;
        case 7:
            out.push_back("SELECT set_config('work_mem', '" + std::to_string(256 + pick(8)) + "kB', " +
                          (pick(2) == 0 ? "true" : "false") + ")");
            break;
        case 8:
            out.push_back(pick(2) == 0 ? "SET LOCAL search_path = sx_none, public"
                                       : (pick(2) == 0 ? "SET search_path = public" : "RESET search_path"));
            break;
        case 9:
            out.push_back(pick(2) == 0 ? "CREATE TEMP TABLE IF NOT EXISTS sx_tmp" + n(2) + " (x int)"
                                       : "DROP TABLE IF EXISTS sx_tmp" + n(2));
            break;
        case 10:
            columns.push_back("c" + std::to_string(i));
            out.push_back("ALTER TABLE sx_t ADD COLUMN " + columns.back() + " int");
            break;
        case 11:
            if (!columns.empty())
                out.push_back("ALTER TABLE sx_t DROP COLUMN IF EXISTS " + columns[(size_t) pick((int) columns.size())]);
            break;
        case 12:
            out.push_back(pick(2) == 0 ? "CREATE TABLE IF NOT EXISTS sx_u (b int)" : "DROP TABLE IF EXISTS sx_u");
            break;
        case 13:
            out.push_back("INSERT INTO sx_t (a) VALUES (" + n(9) + ")");
            break;
        case 14:
            out.push_back(pick(2) == 0 ? "DELETE FROM sx_t WHERE a = " + n(9)
                                       : "UPDATE sx_t SET a = a + 10 WHERE a = " + n(9));
            break;
        case 15:
            out.push_back("DECLARE cur" + n(2) + " CURSOR FOR SELECT a FROM sx_t ORDER BY a");
            risky = true;
            break;
        case 16:
            out.push_back(pick(2) == 0 ? "FETCH cur" + n(2) : "CLOSE cur" + n(2));
            risky = true;
            break;
        case 17:
            out.push_back(pick(2) == 0 ? "SELECT 1 / 0" : "SELECT * FROM sx_t");
            risky = true;
            break;
        case 18:
            /* more marked relations (a table, its TOAST table and index each) than the list at a transaction's end holds */
            for (int k = 0; k < 12; k++)
                out.push_back("CREATE TABLE IF NOT EXISTS sx_w" + std::to_string(k) + " (a int, b text)");
            break;
        case 19:
            out.push_back(kDropWide);
            break;
        case 20: {
            /* an index made again, under the same name, with another key or predicate */
            static const char *const indexes[] = {"sx_ia ON sx_t (a)", "sx_ie ON sx_t ((a % 5))",
                                                  "sx_ip ON sx_t (a) WHERE a > "};
            int which = pick(3);
            std::string name = std::string(indexes[which]).substr(0, 5);
            out.push_back("DROP INDEX IF EXISTS " + name);
            out.push_back(std::string("CREATE INDEX ") + indexes[which] + (which == 2 ? n(9) : ""));
            break;
        }
        default:
            out.push_back(kLook);
            break;
        }
        may_fail |= risky && in_block;
    }
    /* what a transaction left open ends; the state it leaves is looked at, then removed */
    out.push_back("ROLLBACK");
    out.push_back(kLook);
    out.push_back("DROP TABLE IF EXISTS sx_t, sx_u, sx_v");
    out.push_back(kDropWide);
    return out;
}

TEST_F(SubxactShortcuts, LevelsAnswerAsWithEveryStepRun)
{
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::vector<std::string> statements = random_statements(seed, 400);
        std::vector<const char *> texts;
        for (const std::string &s : statements)
            texts.push_back(s.c_str());
        auto answers = [&](bool level_shortcuts, bool marked_list, bool index_info_kept) {
            return run_statements(*db_, "template1", texts, [=] {
                xact_level_shortcuts = level_shortcuts;
                relcache_eoxact_list = marked_list;
                relcache_index_info_kept = index_info_kept;
            });
        };
        std::vector<std::string> with = answers(true, true, true);
        ASSERT_EQ(with.size(), statements.size()) << (with.empty() ? "" : with.back());
        int looks = 0;
        for (const std::string &line : with)
            looks += line.find("invalid input syntax for integer") != std::string::npos;
        /* the sequence reaches states worth looking at, not only aborted ones */
        EXPECT_GT(looks, 15);
        for (int off = 0; off < 3; off++) {
            static const char *const names[] = {"every level step run", "the whole relation cache visited",
                                                "index definitions built at every opening"};
            SCOPED_TRACE(names[off]);
            std::vector<std::string> without = answers(off != 0, off != 1, off != 2);
            ASSERT_EQ(without.size(), statements.size()) << (without.empty() ? "" : without.back());
            /* the first statements' notices depend on what an earlier run left */
            for (size_t i = 2; i < statements.size(); i++)
                EXPECT_EQ(with[i], without[i]) << "statement " << i << ": " << statements[i];
        }
    }
}

} // namespace
