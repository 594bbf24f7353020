// Predicate locks inside one serializable backend: which targets reads
// take, promotion of tuple locks to a page lock and of many locks under a
// relation to a relation lock, the relations that are never locked, page
// splits, and the page arithmetic of the summary log.
#include "corvex.h"

#include "miscadmin.h"
#include "storage/predicate.h"
#include "storage/predicate_internals.h"
#include "support/sql_rows.h"
#include "support/template1_backend.h"
#include "utils/lsyscache.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

class PredicateLocks : public Template1Suite<PredicateLocks> {
  protected:
    static void SetUpTestSuite()
    {
        Template1Suite<PredicateLocks>::SetUpTestSuite();
        // Narrow rows (all on page 0) and wide ones (four to a page), committed for every test.
        std::vector<std::string> out = db_->run(
            [] {
                std::vector<std::string> lines;
                for (const char *sql :
                     {"CREATE TABLE narrow (k int PRIMARY KEY, v int)",
                      "INSERT INTO narrow SELECT g, g FROM generate_series(1, 100) g",
                      "CREATE TABLE wide (k int PRIMARY KEY, pad text)",
                      "INSERT INTO wide SELECT g, repeat('x', 1900) FROM generate_series(0, 399) g"})
                    for (const std::string &line : sql_rows(sql))
                        lines.push_back(line);
                return lines;
            },
            true);
        for (const std::string &line : out)
            EXPECT_EQ(line.rfind("ERROR", 0), std::string::npos) << line;
    }
};

// The current transaction's predicate locks on relation relname: "tuples=N pages=N relation=N".
std::string locks_on(const char *relname)
{
    Oid relid = get_relname_relid(relname, 2200);
    PredicateLockStatus *status = GetPredicateLockStatusData();
    int tuples = 0, pages = 0, relations = 0;
    for (int i = 0; i < status->nelements; i++) {
        const PredicateTargetTag &tag = status->locktags[i];
        if (tag.relOid != relid || status->xacts[i].backendPid != MyProcPid)
            continue;
        switch (PredicateTargetKindOf(tag)) {
        case PredTargetTuple:
            tuples++;
            break;
        case PredTargetPage:
            pages++;
            break;
        case PredTargetRelation:
            relations++;
            break;
        }
    }
    return "tuples=" + std::to_string(tuples) + " pages=" + std::to_string(pages) +
           " relation=" + std::to_string(relations);
}

// Runs setup statements in a serializable transaction with index scans forced, then each read followed by
// the locks it leaves on relname.
std::vector<std::string> reads_then_locks(const Template1 &db, const char *relname,
                                          const std::vector<std::string> &reads, const char *isolation = "SERIALIZABLE")
{
    return db.run([&] {
        std::vector<std::string> lines;
        for (const std::string &sql : {std::string("SET enable_seqscan = off"), std::string("SET enable_bitmapscan = off"),
                                       std::string("BEGIN ISOLATION LEVEL ") + isolation})
            for (const std::string &line : sql_rows(sql))
                lines.push_back(line);
        for (const std::string &sql : reads) {
            for (const std::string &line : sql_rows(sql))
                if (line.rfind("ERROR", 0) == 0)
                    lines.push_back(line);
            lines.push_back(locks_on(relname));
        }
        sql_rows("COMMIT");
        return lines;
    });
}

TEST_F(PredicateLocks, ThreeTupleLocksOnOnePageBecomeOnePageLock)
{
    EXPECT_EQ(reads_then_locks(*db_, "narrow",
                               {"SELECT v FROM narrow WHERE k = 1", "SELECT v FROM narrow WHERE k = 2",
                                "SELECT v FROM narrow WHERE k = 3", "SELECT v FROM narrow WHERE k = 4"}),
              (std::vector<std::string>{"tuples=1 pages=0 relation=0", "tuples=2 pages=0 relation=0",
                                        "tuples=0 pages=1 relation=0", "tuples=0 pages=1 relation=0"}));
}

TEST_F(PredicateLocks, HalfTheLimitUnderARelationBecomesARelationLock)
{
    // Rows 8 apart lie on different pages: one tuple lock per page, none promoted to a page lock.
    std::vector<std::string> reads;
    for (int i = 0; i < 32; i++)
        reads.push_back("SELECT length(pad) FROM wide WHERE k = " + std::to_string(i * 8));
    std::vector<std::string> lines = reads_then_locks(*db_, "wide", reads);
    ASSERT_EQ(lines.size(), 32u);
    // 31 locks (one under the limit of 64 / 2) stay tuple locks; the 32nd takes the relation instead.
    EXPECT_EQ(lines[30], "tuples=31 pages=0 relation=0");
    EXPECT_EQ(lines[31], "tuples=0 pages=0 relation=1");
}

TEST_F(PredicateLocks, ASequentialScanLocksTheRelation)
{
    EXPECT_EQ(reads_then_locks(*db_, "narrow", {"RESET enable_seqscan; SELECT count(*) FROM narrow"}),
              (std::vector<std::string>{"tuples=0 pages=0 relation=1"}));
}

TEST_F(PredicateLocks, IndexScansLockTheLeafPagesTheyRead)
{
    EXPECT_EQ(reads_then_locks(*db_, "narrow_pkey", {"SELECT v FROM narrow WHERE k = 5"}),
              (std::vector<std::string>{"tuples=0 pages=1 relation=0"}));
}

TEST_F(PredicateLocks, NothingIsLockedOutsideTrackedSerializableReads)
{
    // Own inserts read back, catalogs, repeatable read, and a read-only transaction with no writer about.
    EXPECT_EQ(reads_then_locks(*db_, "narrow",
                               {"INSERT INTO narrow VALUES (1000, 1)", "SELECT v FROM narrow WHERE k = 1000",
                                "SELECT v FROM narrow WHERE k = 1"}),
              (std::vector<std::string>{"tuples=0 pages=0 relation=0", "tuples=0 pages=0 relation=0",
                                        "tuples=1 pages=0 relation=0"}));
    EXPECT_EQ(reads_then_locks(*db_, "qx_class", {"RESET enable_seqscan; SELECT count(*) FROM qx_class"}),
              (std::vector<std::string>{"tuples=0 pages=0 relation=0"}));
    EXPECT_EQ(reads_then_locks(*db_, "narrow", {"SELECT v FROM narrow WHERE k = 1"}, "REPEATABLE READ"),
              (std::vector<std::string>{"tuples=0 pages=0 relation=0"}));
    EXPECT_EQ(reads_then_locks(*db_, "narrow", {"SELECT v FROM narrow WHERE k = 1"}, "SERIALIZABLE READ ONLY"),
              (std::vector<std::string>{"tuples=0 pages=0 relation=0"}));
}

TEST_F(PredicateLocks, LocksGoAtTheEndOfTheLastSerializableTransaction)
{
    std::vector<std::string> lines = db_->run([] {
        sql_rows("BEGIN ISOLATION LEVEL SERIALIZABLE");
        sql_rows("SELECT count(*) FROM narrow");
        std::string during = locks_on("narrow");
        sql_rows("COMMIT");
        return std::vector<std::string>{during, locks_on("narrow")};
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"tuples=0 pages=0 relation=1", "tuples=0 pages=0 relation=0"}));
}

TEST_F(PredicateLocks, APageSplitCopiesTheLocksOfTheOldPage)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        sql_rows("CREATE TABLE splitme (k int PRIMARY KEY)");
        sql_rows("INSERT INTO splitme VALUES (0)");
        sql_rows("SET enable_seqscan = off");
        sql_rows("SET enable_bitmapscan = off");
        sql_rows("BEGIN ISOLATION LEVEL SERIALIZABLE");
        sql_rows("SELECT k FROM splitme WHERE k = 1");
        out.push_back(locks_on("splitme_pkey"));
        // Enough keys to split the one leaf page the read locked.
        sql_rows("INSERT INTO splitme SELECT g FROM generate_series(1, 2000) g");
        out.push_back(locks_on("splitme_pkey"));
        sql_rows("COMMIT");
        return out;
    });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "tuples=0 pages=1 relation=0");
    // Each split copies the locks of the page split, so every leaf holds one now.
    EXPECT_NE(lines[1], "tuples=0 pages=1 relation=0");
    EXPECT_EQ(lines[1].rfind("tuples=0 pages=", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find(" relation=0"), std::string::npos) << lines[1];
}

TEST(SerialLog, PagesOfTransactionIds)
{
    struct Case {
        TransactionId xid;
        int page;
    };
    for (Case c : {Case{0, 0}, Case{1023, 0}, Case{1024, 1}, Case{2047, 1}, Case{2048, 2},
                   Case{0x7FFFFFFFu, 0x1FFFFF}, Case{0x80000000u, 0}, Case{0xFFFFFFFFu, 0x1FFFFF}}) {
        SCOPED_TRACE(c.xid);
        EXPECT_EQ(OldSerXidPage(c.xid), c.page);
    }
    // 2^31 later falls on the same page again.
    EXPECT_EQ(OldSerXidPage(5000), OldSerXidPage(5000u + 0x80000000u));
}

TEST(SerialLog, PageOrderWraps)
{
    struct Case {
        int p, q;
        bool precedes;
    };
    for (Case c : {Case{0, 1, true}, Case{1, 0, false}, Case{5, 5, false}, Case{0x1FFFFF, 0, true},
                   Case{0, 0x1FFFFF, false},
                   // Half the page range away is the limit: exactly half still precedes, one more does not.
                   // (at exactly half, each page precedes the other).
                   Case{0, 1048576, true}, Case{0, 1048577, false}, Case{1048576, 0, true},
                   Case{1048575, 0, false}, Case{1048577, 0, true}}) {
        SCOPED_TRACE(std::to_string(c.p) + " vs " + std::to_string(c.q));
        EXPECT_EQ(OldSerXidPagePrecedesLogically(c.p, c.q), c.precedes);
    }
}

TEST(PredicateTags, KindsAndParents)
{
    PredicateTargetTag tuple = {1, 16384, 7, 3, 900};
    PredicateTargetTag page = MakePageTag(1, 16384, 7);
    PredicateTargetTag relation = MakeRelationTag(1, 16384);
    EXPECT_EQ(PredicateTargetKindOf(tuple), PredTargetTuple);
    EXPECT_EQ(PredicateTargetKindOf(page), PredTargetPage);
    EXPECT_EQ(PredicateTargetKindOf(relation), PredTargetRelation);
    // Block 0 is a page, not a relation.
    EXPECT_EQ(PredicateTargetKindOf(MakePageTag(1, 16384, 0)), PredTargetPage);
    PredicateTargetTag parent;
    ASSERT_TRUE(GetParentPredicateLockTag(tuple, &parent));
    EXPECT_TRUE(PredicateTagsEqual(parent, page));
    ASSERT_TRUE(GetParentPredicateLockTag(page, &parent));
    EXPECT_TRUE(PredicateTagsEqual(parent, relation));
    EXPECT_FALSE(GetParentPredicateLockTag(relation, &parent));
}

} // namespace
