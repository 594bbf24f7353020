// The terminal's printing and the client library's round trip, each against
// a reference measured in the same run: aligned printing of a 100k-row table
// against fwrite of the same text, and ZQexec("select 1") against the same
// messages sent and read directly on the socket.
#include "corvex_fe.h"

#include "fake_server.h"
#include "libzq-int.h"
#include "fe_utils/print.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace {

constexpr int ROWS = 100000;

struct Table {
    std::vector<std::string> cells;
    std::vector<char *> ptrs;
    Table()
    {
        for (int r = 0; r < ROWS; r++) {
            cells.push_back(std::to_string(r));
            cells.push_back("name " + std::to_string(r * 7919 % 100003));
            cells.push_back(std::to_string(r * 0.25));
        }
        for (std::string &c : cells)
            ptrs.push_back(c.data());
    }
};

Table &table()
{
    static Table t;
    return t;
}

void print_to(FILE *f)
{
    TableOutputOptions opt{};
    opt.format = PRINT_ALIGNED;
    opt.border = 1;
    opt.open_table = opt.close_table = opt.default_footer = true;
    opt.encoding = 6;
    TableOutputContent cont;
    printTableInit(&cont, &opt, nullptr, 3, ROWS);
    char id[] = "id", name[] = "name", value[] = "value";
    printTableAddHeader(&cont, id, false, 'r');
    printTableAddHeader(&cont, name, false, 'l');
    printTableAddHeader(&cont, value, false, 'r');
    for (char *p : table().ptrs)
        printTableAddCell(&cont, p, false, false);
    printTable(&cont, f, nullptr);
    printTableCleanup(&cont);
}

/* The printed text, once: its size sizes the memory streams both cases write into. */
const std::string &printed()
{
    static std::string text = [] {
        char *buf = nullptr;
        size_t len = 0;
        FILE *mem = open_memstream(&buf, &len);
        print_to(mem);
        fclose(mem);
        std::string t(buf, len);
        free(buf);
        return t;
    }();
    return text;
}

/* Both cases write into memory, so neither measures a device. */
void BM_PrintAligned100kRows(benchmark::State &state)
{
    std::vector<char> sink(printed().size() + 1);
    for (auto _ : state) {
        FILE *f = fmemopen(sink.data(), sink.size(), "w");
        print_to(f);
        fclose(f);
    }
    state.SetItemsProcessed(state.iterations() * ROWS);
}
BENCHMARK(BM_PrintAligned100kRows)->Unit(benchmark::kMillisecond);

void BM_FwriteOfTheSameText(benchmark::State &state)
{
    const std::string &text = printed();
    std::vector<char> sink(text.size() + 1);
    for (auto _ : state) {
        FILE *f = fmemopen(sink.data(), sink.size(), "w");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    state.SetItemsProcessed(state.iterations() * ROWS);
}
BENCHMARK(BM_FwriteOfTheSameText)->Unit(benchmark::kMillisecond);

void BM_ZQexecRoundTrip(benchmark::State &state)
{
    fake::Server server({});
    ZQconn *conn = ZQconnectdb(server.conninfo().c_str());
    for (auto _ : state) {
        ZQresult *res = ZQexec(conn, "select 1");
        benchmark::DoNotOptimize(res);
        ZQclear(res);
    }
    ZQfinish(conn);
}
BENCHMARK(BM_ZQexecRoundTrip);

void BM_RawProtocolRoundTrip(benchmark::State &state)
{
    fake::Server server({});
    ZQconn *conn = ZQconnectdb(server.conninfo().c_str());
    int sock = ZQsocket(conn);
    std::string query = fake::message('Q', fake::cstr("select 1"));
    /* The answer ends with ReadyForQuery: 'Z', length 5, 'I'. */
    std::vector<char> buf(4096);
    for (auto _ : state) {
        send(sock, query.data(), query.size(), 0);
        size_t have = 0;
        for (;;) {
            ssize_t n = recv(sock, buf.data() + have, buf.size() - have, 0);
            if (n <= 0)
                break;
            have += size_t(n);
            if (have >= 6 && buf[have - 6] == 'Z' && buf[have - 1] == 'I')
                break;
        }
    }
    ZQfinish(conn);
}
BENCHMARK(BM_RawProtocolRoundTrip);

} // namespace

BENCHMARK_MAIN();
