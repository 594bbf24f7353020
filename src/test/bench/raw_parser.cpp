// Raw-parse throughput on a text of 3000 mixed statements (queries with
// joins, sub-selects, window calls, casts and literals, and data-changing
// statements), reported as statements and bytes per second. References in
// the same run: the scanner alone over the same text, and a copy of it.
#include "corvex.h"

#include "mb/qx_wchar.h"
#include "miscadmin.h"
#include "parser/parser.h"
#include "parser/scanner.h"
#include "utils/memutils.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Generates a fixed SQL text from printf templates and measures three passes over it: a full
// parse, a token scan and a plain copy. The first call of setup() prepares the parser's process
// state and builds the text, which the benchmarks then share. It has to come before a benchmark
// creates its memory context, since TopMemoryContext does not exist earlier. The parse and scan
// loops work in a context of their own and reset it in each iteration, so memory does not grow
// with the iteration count.
const char *const templates[] = {
    "SELECT a, b + %d AS c, count(*) FROM t%d WHERE a > %d AND b LIKE 'x%%' GROUP BY a, b "
    "HAVING count(*) > 1 ORDER BY 1 DESC NULLS LAST LIMIT 10 OFFSET %d",
    "SELECT * FROM s.orders o JOIN s.customers c ON o.cid = c.id LEFT JOIN items i USING (oid) "
    "WHERE o.total BETWEEN %d AND 500 AND c.name IN ('a', 'b', 'c') FOR UPDATE OF o",
    "INSERT INTO t%d (a, b, c) VALUES (%d, 'text', 1.5), (2, E'esc\\n', NULL) RETURNING a",
    "UPDATE t%d SET a = a + %d, (b, c) = (DEFAULT, 'y') FROM u WHERE t.id = u.id RETURNING *",
    "DELETE FROM ONLY t%d AS x USING u WHERE x.k = u.k AND u.v < %d",
    "WITH RECURSIVE r (n) AS (SELECT %d UNION ALL SELECT n + 1 FROM r WHERE n < 100) "
    "SELECT sum(n) OVER (ORDER BY n ROWS BETWEEN 2 PRECEDING AND CURRENT ROW) FROM r",
    "SELECT CASE WHEN x::int > %d THEN 'big' ELSE 'small' END, CAST(y AS numeric(10,2)), "
    "EXTRACT(YEAR FROM d), SUBSTRING(s FROM 2 FOR 3), TRIM(BOTH ' ' FROM z) FROM t%d",
    "SELECT x FROM t%d WHERE EXISTS (SELECT 1 FROM u WHERE u.a = t.a) AND y = ANY (ARRAY[1, 2, %d])",
};

std::string make_text(int statements)
{
    std::string text;
    char buf[1024];
    int n = (int) (sizeof(templates) / sizeof(templates[0]));
    for (int i = 0; i < statements; i++) {
        // Passes four numbers to whichever template is chosen; printf ignores those a template
        // does not use. For i = 100 the template is 100 % 8 = 4, the DELETE, which gets t100 and
        // the limit 100 % 97 = 3.
        snprintf(buf, sizeof buf, templates[i % n], i, i % 97, i % 13, i % 7);
        text += buf;
        text += ";\n";
    }
    return text;
}

constexpr int kStatements = 3000;

struct Setup {
    Setup()
    {
        MemoryContextInit();
        set_stack_base();
        MyProcPid = getpid();
        SetDatabaseEncoding(QX_UTF8);
        standard_conforming_strings = true;
        text = make_text(kStatements);
    }
    std::string text;
};

Setup &setup()
{
    // Built on the first call, outside the timed loops, so a benchmark also works when it is run
    // alone.
    static Setup s;
    return s;
}

void report(benchmark::State &state, size_t bytes)
{
    // kIsRate divides the total by the measured time: 100 iterations of 3,000 statements in 2 s
    // give 150,000 per second.
    state.counters["statements/s"] = benchmark::Counter(
        (double) kStatements * (double) state.iterations(), benchmark::Counter::kIsRate);
    state.SetBytesProcessed((int64_t) bytes * state.iterations());
}

void BM_RawParse(benchmark::State &state)
{
    const std::string &text = setup().text;
    MemoryContext cxt = AllocSetContextCreate(TopMemoryContext, "bench parse", ALLOCSET_DEFAULT_SIZES);
    for (auto _ : state) {
        MemoryContext old = MemoryContextSwitchTo(cxt);
        List *trees = raw_parser(text.c_str());
        // The templates hold one statement apiece, so a correct parse returns exactly one tree per
        // generated statement.
        if (list_length(trees) != kStatements)
            state.SkipWithError("wrong statement count");
        benchmark::DoNotOptimize(trees);
        MemoryContextSwitchTo(old);
        // The trees are gone after this, so the count is checked before it. The reset lies inside
        // the timed loop and is part of the result.
        MemoryContextReset(cxt);
    }
    report(state, text.size());
    MemoryContextDelete(cxt);
}
BENCHMARK(BM_RawParse)->Unit(benchmark::kMillisecond);

// Reference: the scanner alone over the same text.
void BM_ScanOnly(benchmark::State &state)
{
    const std::string &text = setup().text;
    MemoryContext cxt = AllocSetContextCreate(TopMemoryContext, "bench scan", ALLOCSET_DEFAULT_SIZES);
    for (auto _ : state) {
        MemoryContext old = MemoryContextSwitchTo(cxt);
        ScannerWorkspace ws;
        core_yyscan_t scanner = scanner_init(text.c_str(), &ws, ScanKeywords, NumScanKeywords);
        core_YYSTYPE value;
        int location;
        int tokens = 0;
        // core_yylex returns 0 at the end of the text; value and location are overwritten by the
        // next token and not used here.
        while (core_yylex(&value, &location, scanner) != 0)
            tokens++;
        benchmark::DoNotOptimize(tokens);
        // Closes the scanner before the reset below frees the context it worked in.
        scanner_finish(scanner);
        MemoryContextSwitchTo(old);
        MemoryContextReset(cxt);
    }
    report(state, text.size());
    MemoryContextDelete(cxt);
}
BENCHMARK(BM_ScanOnly)->Unit(benchmark::kMillisecond);

// Reference: copying the text once.
void BM_Memcpy(benchmark::State &state)
{
    const std::string &text = setup().text;
    std::string copy(text.size(), '\0');
    for (auto _ : state) {
        memcpy(copy.data(), text.data(), text.size());
        // Makes the compiler assume that memory is read here, so that it does not drop the copy as
        // unused.
        benchmark::ClobberMemory();
    }
    report(state, text.size());
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
