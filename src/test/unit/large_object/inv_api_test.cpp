// Large-object storage against a model of its bytes: writes at every kind
// of offset (inside a page, a page exactly, across boundaries, past the end
// leaving holes), truncation, and reads in pieces of every size from every
// kind of position, through writable and read-only descriptors, with the
// page rows of two objects mixed in the catalog's blocks and rows replaced
// by later versions, so that a read finds each next page row both beside
// the last one and by the index.
#include "corvex.h"

#include "access/xact.h"
#include "storage/large_object.h"
#include "support/sql_rows.h"
#include "support/template1_checks.h"
#include "support/template1_harness.h"
#include "test_support.h"
#include "utils/memutils.h"
#include "utils/snapmgr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

/* An object and the bytes it must hold. */
struct Modelled {
    Oid loid;
    LoDescriptor *rw;
    std::string bytes;
};

void write_at(Modelled &m, uint32 pos, const std::string &data)
{
    ASSERT_EQ(inv_seek(m.rw, int(pos), 0), int(pos));
    ASSERT_EQ(inv_write(m.rw, data.data(), int(data.size())), int(data.size()));
    if (m.bytes.size() < pos + data.size())
        m.bytes.resize(pos + data.size(), '\0');
    m.bytes.replace(pos, data.size(), data);
}

void truncate_to(Modelled &m, uint32 len)
{
    inv_truncate(m.rw, int(len));
    m.bytes.resize(len, '\0');
}

std::string pattern(size_t n, uint32 seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        s[i] = char((seed >> 16) | 1); /* never zero, so a wrong hole shows */
    }
    return s;
}

/* Reads everything from start in pieces of piece bytes; what came back. */
std::string read_from(LoDescriptor *d, uint32 start, int piece)
{
    EXPECT_EQ(inv_seek(d, int(start), 0), int(start));
    std::string out;
    std::vector<char> buf(static_cast<size_t>(piece));
    for (;;) {
        int n = inv_read(d, buf.data(), piece);
        if (n <= 0)
            break;
        out.append(buf.data(), size_t(n));
        if (n < piece)
            break;
    }
    return out;
}

/* Every read of the table gives the model's bytes from its position. */
void check_reads(LoDescriptor *d, const std::string &want, const char *what)
{
    const uint32 starts[] = {0, 1, 2047, 2048, 2049, 4095, 5000, uint32(want.size()), uint32(want.size()) + 7};
    const int pieces[] = {1, 100, 2047, 2048, 2049, 4096, 8192, 10000};
    for (uint32 start : starts) {
        for (int piece : pieces) {
            std::string expect = start < want.size() ? want.substr(start) : std::string();
            std::string got = read_from(d, start, piece);
            ASSERT_EQ(got.size(), expect.size()) << what << ": from " << start << " in pieces of " << piece;
            ASSERT_TRUE(got == expect) << what << ": from " << start << " in pieces of " << piece;
            ASSERT_EQ(uint32(inv_tell(d)), Max(start, uint32(want.size()))) << what;
        }
    }
    /* Reads that go back and forth: each one from a position the last did not end at. */
    uint32 seed = 7;
    for (int i = 0; i < 200 && !want.empty(); i++) {
        seed = seed * 1103515245u + 12345u;
        uint32 start = (seed >> 8) % uint32(want.size() + 3000);
        int piece = 1 + int((seed >> 4) % 7000);
        std::vector<char> buf(static_cast<size_t>(piece));
        ASSERT_EQ(inv_seek(d, int(start), 0), int(start));
        int n = inv_read(d, buf.data(), piece);
        std::string expect = start < want.size() ? want.substr(start, size_t(piece)) : std::string();
        ASSERT_EQ(std::string(buf.data(), size_t(Max(n, 0))), expect) << what << ": " << piece << " at " << start;
    }
}

LoDescriptor *open_read_only(Oid loid)
{
    /* A read-only descriptor sees the object as the active snapshot does: take a fresh one. */
    PopActiveSnapshot();
    PushActiveSnapshot(GetTransactionSnapshot());
    return inv_open(loid, LO_MODE_READ, TopTransactionContext);
}

class LargeObjectStorage : public Template1Suite<LargeObjectStorage> {};

TEST_F(LargeObjectStorage, ReadsGiveTheModelsBytesWhereverThePageRowsLie)
{
    check_in_template1(*db_, [] {
        PushActiveSnapshot(GetTransactionSnapshot());
        Modelled a{inv_create(0), nullptr, {}};
        Modelled b{inv_create(0), nullptr, {}};
        a.rw = inv_open(a.loid, LO_MODE_WRITE, TopTransactionContext);
        b.rw = inv_open(b.loid, LO_MODE_WRITE, TopTransactionContext);

        // Empty objects read nothing.
        check_reads(a.rw, a.bytes, "empty");

        // Pages of a and b written in turn, so that their rows share the catalog's blocks;
        // a's later pages first, then its earlier ones, then a hole and a short page.
        for (int i = 0; i < 12; i++) {
            write_at(a, uint32(20480 + i * 2048), pattern(2048, uint32(i)));
            write_at(b, uint32(i * 3000), pattern(3000, uint32(100 + i)));
        }
        write_at(a, 0, pattern(10 * 2048, 7));
        write_at(a, 30 * 2048 + 100, pattern(1, 9));
        check_reads(a.rw, a.bytes, "pages out of order");
        check_reads(b.rw, b.bytes, "the other object");

        // Two more objects whose rows alternate, each row beside the other object's next page.
        Modelled c{inv_create(0), nullptr, {}};
        Modelled d{inv_create(0), nullptr, {}};
        c.rw = inv_open(c.loid, LO_MODE_WRITE, TopTransactionContext);
        d.rw = inv_open(d.loid, LO_MODE_WRITE, TopTransactionContext);
        for (uint32 k = 0; k < 8; k++) {
            write_at(c, k * 2048, pattern(2048, 200 + k));
            write_at(d, (k + 1) * 2048, pattern(2048, 300 + k));
        }
        check_reads(c.rw, c.bytes, "rows alternating with another object's");
        check_reads(d.rw, d.bytes, "rows alternating with another object's, after a hole");

        // A read-only descriptor keeps seeing this state through what follows.
        LoDescriptor *ro = open_read_only(a.loid);
        std::string seen = a.bytes;

        // Overwrites make new versions of rows: within one page, exactly one page, across
        // a boundary, one byte either side of it; short writes and a gap inside a page.
        write_at(a, 5, pattern(10, 11));
        write_at(a, 2048, pattern(2048, 12));
        write_at(a, 2040, pattern(16, 13));
        write_at(a, 4095, pattern(1, 14));
        write_at(a, 4096, pattern(1, 15));
        write_at(a, 61500, pattern(300, 16)); /* into the hole before the short page */
        truncate_to(a, 30 * 2048 + 100);     /* the short page loses its byte */
        write_at(a, 40 * 2048 + 50, pattern(2100, 17));
        check_reads(a.rw, a.bytes, "after overwrites");
        check_reads(ro, seen, "read-only, opened before the overwrites");

        // Truncation: inside a page, exactly at a page, one past it, beyond the end.
        for (uint32 len : {uint32(5000), uint32(4096), uint32(4097), uint32(2048), uint32(9000), uint32(0)}) {
            truncate_to(a, len);
            check_reads(a.rw, a.bytes, ("truncated to " + std::to_string(len)).c_str());
        }
        check_reads(ro, seen, "read-only, after the truncations");
        check_reads(b.rw, b.bytes, "the other object, untouched");

        // A second writable descriptor sees the first one's writes at once.
        write_at(a, 100, pattern(7000, 18));
        LoDescriptor *rw2 = inv_open(a.loid, LO_MODE_WRITE, TopTransactionContext);
        check_reads(rw2, a.bytes, "second writable descriptor");
        write_at(a, 2000, pattern(100, 19));
        check_reads(rw2, a.bytes, "second writable descriptor, after a write through the first");
        inv_close(rw2);
        inv_close(ro);
        PopActiveSnapshot();
    });
}

/* The first bytes of the object as the descriptor reads them from its start. */
std::string head_of(LoDescriptor *d, int n)
{
    std::vector<char> buf(static_cast<size_t>(n));
    inv_seek(d, 0, 0);
    int got = inv_read(d, buf.data(), n);
    return std::string(buf.data(), size_t(Max(got, 0)));
}

class LargeObjectSessions : public Template1HarnessSuite<LargeObjectSessions> {};

TEST_F(LargeObjectSessions, AnotherSessionsCommitIsSeenByWritableDescriptorsOnly)
{
    constexpr Oid Loid = 490100;
    HarnessChild &writer = h().start_backend([](HarnessChild &self) {
        StartTransactionCommand();
        PushActiveSnapshot(GetTransactionSnapshot());
        inv_create(Loid);
        LoDescriptor *d = inv_open(Loid, LO_MODE_WRITE, TopTransactionContext);
        std::string first = pattern(5000, 1);
        first.replace(0, 3, "old");
        inv_write(d, first.data(), int(first.size()));
        close_lo_relation(true);
        PopActiveSnapshot();
        CommitTransactionCommand();
        self.report("created");
        EXPECT_EQ(self.await(), "write");
        StartTransactionCommand();
        PushActiveSnapshot(GetTransactionSnapshot());
        d = inv_open(Loid, LO_MODE_WRITE, TopTransactionContext);
        inv_write(d, "new", 3);
        inv_seek(d, 6000, 0);
        inv_write(d, "tail", 4);
        close_lo_relation(true);
        PopActiveSnapshot();
        CommitTransactionCommand();
        self.report(::testing::Test::HasFailure() ? "failed" : "committed");
    });
    ASSERT_EQ(writer.next_report(), "ready");
    ASSERT_EQ(writer.next_report(), "started") << writer.stderr_text();
    ASSERT_EQ(writer.next_report(), "created") << writer.stderr_text();

    HarnessChild &reader = h().start_backend([](HarnessChild &self) {
        StartTransactionCommand();
        PushActiveSnapshot(GetTransactionSnapshot());
        LoDescriptor *ro = inv_open(Loid, LO_MODE_READ, TopTransactionContext);
        LoDescriptor *rw = inv_open(Loid, LO_MODE_WRITE, TopTransactionContext);
        self.report(head_of(ro, 3) + " " + head_of(rw, 3));
        EXPECT_EQ(self.await(), "again");
        /* Both read their first page again, where the last read found it, and their sizes. */
        self.report(head_of(ro, 3) + " " + head_of(rw, 3) + " " + std::to_string(inv_seek(ro, 0, 2)) + " " +
                    std::to_string(inv_seek(rw, 0, 2)));
        close_lo_relation(true);
        PopActiveSnapshot();
        CommitTransactionCommand();
    });
    ASSERT_EQ(reader.next_report(), "ready");
    ASSERT_EQ(reader.next_report(), "started") << reader.stderr_text();
    EXPECT_EQ(reader.next_report(), "old old") << reader.stderr_text();
    writer.send("write");
    EXPECT_EQ(writer.next_report(), "committed") << writer.stderr_text();
    reader.send("again");
    EXPECT_EQ(reader.next_report(), "old new 5000 6004") << reader.stderr_text();
    EXPECT_EQ(h().wait_child(writer), 0) << writer.stderr_text();
    EXPECT_EQ(h().wait_child(reader), 0) << reader.stderr_text();
}

TEST_F(LargeObjectSessions, AnotherSessionsGrantAndRevokeCountAtOnceThroughAWritableDescriptor)
{
    HarnessChild &owner = h().start_backend([](HarnessChild &self) {
        StartTransactionCommand();
        std::string failed;
        for (const char *sql :
             {"SELECT lo_create(490200)", "BEGIN", "SELECT lo_open(490200, 131072)", "SELECT lowrite(0, 'secret')",
              "COMMIT",
              "INSERT INTO qx_authid VALUES ('lo_peer', false, true, false, false, false, true, false, -1, null, null)",
              "GRANT SELECT ON LARGE OBJECT 490200 TO lo_peer"})
            if (std::string v = sql_value(sql); v.rfind("ERROR", 0) == 0)
                failed += v;
        self.report("granted " + failed);
        EXPECT_EQ(self.await(), "revoke");
        self.report("revoked " + sql_value("REVOKE SELECT ON LARGE OBJECT 490200 FROM lo_peer"));
        EXPECT_EQ(self.await(), "grant");
        self.report("granted " + sql_value("GRANT SELECT ON LARGE OBJECT 490200 TO lo_peer"));
        AbortCurrentTransaction();
    });
    ASSERT_EQ(owner.next_report(), "ready");
    ASSERT_EQ(owner.next_report(), "started") << owner.stderr_text();
    ASSERT_EQ(owner.next_report(), "granted ") << owner.stderr_text();

    HarnessChild &peer = h().start_backend([](HarnessChild &self) {
        StartTransactionCommand();
        (void) sql_value("BEGIN");
        (void) sql_value("SET ROLE lo_peer");
        std::string fds = sql_value("SELECT lo_open(490200, 131072), lo_open(490200, 262144)");
        self.report(fds + " " + sql_value("SELECT encode(loread(0, 6), 'escape')"));
        EXPECT_EQ(self.await(), "read");
        /* The writable descriptor judges by the latest committed state, the read-only one by its snapshot. */
        std::string ro = sql_value("SELECT encode(loread(1, 6), 'escape')");
        self.report(ro + " " + sql_value("SELECT lo_lseek(0, 0, 0), loread(0, 6)"));
        (void) sql_value("ROLLBACK");
        EXPECT_EQ(self.await(), "again");
        (void) sql_value("BEGIN");
        (void) sql_value("SET ROLE lo_peer");
        (void) sql_value("SELECT lo_open(490200, 131072)");
        self.report(sql_value("SELECT encode(loread(0, 6), 'escape')"));
        (void) sql_value("ROLLBACK");
        AbortCurrentTransaction();
    });
    ASSERT_EQ(peer.next_report(), "ready");
    ASSERT_EQ(peer.next_report(), "started") << peer.stderr_text();
    EXPECT_EQ(peer.next_report(), "0|1 secret") << peer.stderr_text();
    owner.send("revoke");
    EXPECT_EQ(owner.next_report(), "revoked ") << owner.stderr_text();
    peer.send("read");
    EXPECT_EQ(peer.next_report(), "secret ERROR 42501 permission denied for large object 490200")
        << peer.stderr_text();
    owner.send("grant");
    EXPECT_EQ(owner.next_report(), "granted ") << owner.stderr_text();
    peer.send("again");
    EXPECT_EQ(peer.next_report(), "secret") << peer.stderr_text();
    EXPECT_EQ(h().wait_child(owner), 0) << owner.stderr_text();
    EXPECT_EQ(h().wait_child(peer), 0) << peer.stderr_text();
}

} // namespace
