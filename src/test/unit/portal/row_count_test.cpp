// Row counts past 2^32: an executor hook adds 2^32 to every run's count,
// and the command tags a client gets, the FETCH and MOVE tags, CREATE TABLE
// AS, and what SPI callers read must all carry the whole 64-bit number.
#include "corvex.h"

#include "executor/executor.h"
#include "executor/spi.h"
#include "support/raw_protocol.h"
#include "support/template1_backend.h"
#include "utils/snapmgr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class RowCounts : public Template1Suite<RowCounts> {};

constexpr uint64 kPast32Bits = uint64(1) << 32;

// What the executor would count after 2^32 more rows than the table holds.
void count_past_32_bits(QueryDesc *queryDesc, ScanDirectionKind direction, long count)
{
    standard_ExecutorRun(queryDesc, direction, count);
    queryDesc->executorState->processed += kPast32Bits;
}

TEST_F(RowCounts, TagsAndSpiCountsKeepAll64Bits)
{
    std::vector<std::string> lines = db_->run([] {
        ExecutorRun_hook = count_past_32_bits;
        std::vector<std::string> out = simple_query_exchange({
            "CREATE TABLE big (a int4)",
            "INSERT INTO big VALUES (1), (2), (3)",
            // One row of 2^32 + 1: not the single-row form with its OID.
            "INSERT INTO big VALUES (4)",
            "UPDATE big SET a = a + 1",
            "SELECT a FROM big WHERE a = 2",
            "CREATE TABLE big_copy AS SELECT a FROM big",
            "BEGIN; DECLARE c CURSOR FOR SELECT a FROM big; FETCH 2 FROM c; MOVE ALL IN c; COMMIT",
            "DELETE FROM big WHERE a > 3",
        });
        /* The row descriptions name the table by its OID, which varies. */
        std::erase_if(out, [](const std::string &line) { return line.starts_with("T "); });
        PushActiveSnapshot(GetTransactionSnapshot());
        SPI_connect();
        int rc = SPI_execute("UPDATE big_copy SET a = a", false, 0);
        out.push_back("spi update " + std::to_string(rc == SPI_OK_UPDATE) + " " + std::to_string(SPI_processed));
        rc = SPI_execute("CREATE TABLE big_again AS SELECT a FROM big_copy", false, 0);
        out.push_back("spi create as " + std::to_string(rc == SPI_OK_UTILITY) + " " + std::to_string(SPI_processed));
        Portal portal = SPI_cursor_open_with_args("spi_c", "SELECT a FROM big_copy", 0, nullptr, nullptr, nullptr,
                                                  true, 0);
        SPI_cursor_move(portal, true, 2);
        out.push_back("spi move " + std::to_string(SPI_processed));
        SPI_cursor_close(portal);
        SPI_finish();
        PopActiveSnapshot();
        ExecutorRun_hook = nullptr;
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "C CREATE TABLE", "--",
                         "C INSERT 0 4294967299", "--",
                         "C INSERT 0 4294967297", "--",
                         "C UPDATE 4294967300", "--",
                         "D 2", "C SELECT 4294967297", "--",
                         "C SELECT 4294967300", "--",
                         "C BEGIN", "C DECLARE CURSOR", "D 2", "D 3", "C FETCH 4294967298",
                         "C MOVE 4294967298", "C COMMIT", "--",
                         "C DELETE 4294967298", "--",
                         "spi update 1 4294967300",
                         "spi create as 1 4294967300",
                         "spi move 4294967298",
                     }));
}

} // namespace
