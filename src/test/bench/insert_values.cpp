// INSERT ... VALUES of 1000 rows a statement against COPY FROM of the same
// rows, in the same run: t(a int, b numeric(12,2), c date, d varchar(40)),
// literals as a client writes them (an integer, a numeric constant that the
// column's typmod rounds, untyped date and text literals).
// - BM_InsertValuesAgainstCopy: per iteration, a fresh table filled with
//   kRows rows by kRows / 1000 INSERT statements in one transaction, and a
//   fresh table filled by one COPY FROM a file of the same rows in one
//   transaction; ratio = INSERT / COPY in process CPU time, the goal is <= 2.
//   wal_B/row of each shows what the row records cost (both write a
//   multi-row heap record per page when their rows can be batched).
// - BM_InsertValues: the INSERT side alone, for profiling.
// The statements are built before the timer runs; the tables are created
// and dropped outside the timed part. Each statement runs as the main loop
// runs a client's query, after resetting the message memory.
//
// The benchmarks run in a stand-alone backend of a template1 booted for the
// run under the current directory (run it as the server account from a
// directory it owns).
#include "corvex.h"

#include "template1_backend_main.h"

#include "access/xlog.h"
#include "access/xlog_internal.h"

#include <time.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 100000;
constexpr int kRowsPerStatement = 1000;
constexpr const char *kColumns = "a int, b numeric(12,2), c date, d varchar(40)";

// Row i's four values as INSERT writes them and as COPY reads them.
std::string value_row(int i)
{
    int day = 1 + i % 28, month = 1 + i % 12;
    std::string date = std::to_string(2000 + i % 25) + (month < 10 ? "-0" : "-") + std::to_string(month) +
                       (day < 10 ? "-0" : "-") + std::to_string(day);
    return "(" + std::to_string(i) + ", " + std::to_string(i) + ".125, '" + date + "', 'customer name " +
           std::to_string(i) + "')";
}

std::string copy_row(int i)
{
    int day = 1 + i % 28, month = 1 + i % 12;
    std::string date = std::to_string(2000 + i % 25) + (month < 10 ? "-0" : "-") + std::to_string(month) +
                       (day < 10 ? "-0" : "-") + std::to_string(day);
    return std::to_string(i) + "\t" + std::to_string(i) + ".125\t" + date + "\tcustomer name " + std::to_string(i) +
           "\n";
}

const std::vector<std::string> &insert_statements(const std::string &table)
{
    static std::vector<std::string> statements;
    static std::string built_for;
    if (built_for != table) {
        statements.clear();
        for (int first = 1; first <= kRows; first += kRowsPerStatement) {
            std::string text = "INSERT INTO " + table + " VALUES ";
            for (int i = first; i < first + kRowsPerStatement; i++)
                text += (i == first ? "" : ", ") + value_row(i);
            statements.push_back(std::move(text));
        }
        built_for = table;
    }
    return statements;
}

// The file COPY reads, under the current directory; its absolute path.
const std::string &copy_file()
{
    static std::string path;
    if (path.empty()) {
        char cwd[MAXQXPATH];
        if (getcwd(cwd, sizeof(cwd)) == nullptr)
            elog(ERROR, "could not get the current directory");
        path = std::string(cwd) + "/insert_values_copy.data";
        std::ofstream out(path);
        for (int i = 1; i <= kRows; i++)
            out << copy_row(i);
    }
    return path;
}

// One statement as a client's query: the main loop resets the message memory before each.
void query(const std::string &text)
{
    MemoryContextSwitchTo(MessageContext);
    MemoryContextResetAndDeleteChildren(MessageContext);
    bench_sql(text);
}

double cpu_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double wal_distance(XLogRecPtr from, XLogRecPtr to)
{
    return (double(to.xlogid) - double(from.xlogid)) * double(XLogFileSize) + double(to.xrecoff) -
           double(from.xrecoff);
}

struct Measured {
    double cpu = 0;
    double wal = 0;
};

// Runs load on a fresh table t; the CPU time and WAL it took.
template <typename Load> Measured measure(const std::string &table, Load load)
{
    bench_sql("CREATE TABLE " + table + " (" + kColumns + ")");
    XLogRecPtr before = GetXLogInsertRecPtr();
    double t0 = cpu_seconds();
    load();
    Measured m{cpu_seconds() - t0, wal_distance(before, GetXLogInsertRecPtr())};
    bench_sql("DROP TABLE " + table);
    return m;
}

Measured insert_values(const std::string &table)
{
    const std::vector<std::string> &statements = insert_statements(table);
    return measure(table, [&] {
        query("BEGIN");
        for (const std::string &s : statements)
            query(s);
        query("COMMIT");
    });
}

Measured copy_from(const std::string &table)
{
    std::string command = "COPY " + table + " FROM '" + copy_file() + "'";
    return measure(table, [&] {
        query("BEGIN");
        query(command);
        query("COMMIT");
    });
}

void BM_InsertValuesAgainstCopy(benchmark::State &state)
{
    Measured insert, copy;
    for (auto _ : state) {
        Measured i = insert_values("iv_insert");
        Measured c = copy_from("iv_copy");
        insert.cpu += i.cpu;
        insert.wal += i.wal;
        copy.cpu += c.cpu;
        copy.wal += c.wal;
    }
    double n = double(state.iterations());
    state.counters["insert_cpu_ms"] = insert.cpu * 1000 / n;
    state.counters["copy_cpu_ms"] = copy.cpu * 1000 / n;
    state.counters["ratio"] = insert.cpu / copy.cpu;
    state.counters["insert_wal_B/row"] = insert.wal / (n * kRows);
    state.counters["copy_wal_B/row"] = copy.wal / (n * kRows);
}

void BM_InsertValues(benchmark::State &state)
{
    for (auto _ : state)
        (void) insert_values("iv_only");
    state.SetItemsProcessed(int64(state.iterations()) * kRows);
}

BENCHMARK(BM_InsertValuesAgainstCopy)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_InsertValues)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    return run_benchmarks_in_template1(argc, argv, [] {});
}
