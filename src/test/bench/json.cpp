// Validation of a 1 MB JSON document (nested objects and arrays, escaped
// strings, numbers) by json_in, against reading the same bytes as text with
// textin. The goal is a ratio of at most 5. A second, indented document of
// long strings and numbers measures the scanning of long runs.
#include "corvex.h"

#include "miscadmin.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unistd.h>

namespace {

struct Setup {
    Setup()
    {
        MemoryContextInit();
        set_stack_base();
        MyProcPid = getpid();
    }
};

const Setup &setup()
{
    static Setup s;
    return s;
}

// Records of nested objects and arrays until the text passes 1 MB.
std::string document()
{
    std::string s = "[";
    for (int i = 0; s.size() < 1024 * 1024; i++) {
        if (i > 0)
            s += ",\n  ";
        s += "{\"id\": " + std::to_string(i) + ", \"price\": " + std::to_string(i % 1000) + ".25e-1" +
             ", \"name\": \"item \\\"" + std::to_string(i) + "\\\" \\u00e9\\n\\t/tab\"" +
             ", \"tags\": [\"a\", \"b\\\\c\", [1, -2, 3.5, true, false, null]]" +
             ", \"nested\": {\"x\": {\"y\": [{}, [], {\"z\": 0}]}}}";
    }
    return s + "]";
}

// Indented records whose strings and numbers run well past 16 bytes.
std::string long_runs_document()
{
    std::string s = "[";
    for (int i = 0; s.size() < 1024 * 1024; i++) {
        if (i > 0)
            s += ",";
        s += "\n        {\n            \"title\": \"A fairly long title of record number " + std::to_string(i) +
             " that goes on for a while\",\n            \"body\": \"Lorem ipsum dolor sit amet, consectetur "
             "adipiscing elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua. \\u00e9 Ut enim "
             "ad minim veniam, quis nostrud exercitation ullamco laboris\",\n            \"serial\": "
             "12345678901234567890" + std::to_string(i) + ",\n            \"ratio\": 0.31415926535897932384626\n"
             "        }";
    }
    return s + "\n]";
}

template <typename F> void in_scratch(benchmark::State &state, F body)
{
    setup();
    MemoryContext cxt = AllocSetContextCreate(TopMemoryContext, "bench", ALLOCSET_DEFAULT_SIZES);
    MemoryContext old = MemoryContextSwitchTo(cxt);
    for (auto _ : state) {
        body();
        MemoryContextReset(cxt);
    }
    MemoryContextSwitchTo(old);
    MemoryContextDelete(cxt);
}

// Reads doc with the input function in each iteration.
void read_input(benchmark::State &state, Datum (*input)(QX_FUNCTION_ARGS), const std::string &doc)
{
    in_scratch(state, [&] { benchmark::DoNotOptimize(DirectFunctionCall1(input, CStringGetDatum(doc.c_str()))); });
    state.SetBytesProcessed((int64_t) state.iterations() * (int64_t) doc.size());
}

void BM_JsonIn(benchmark::State &state) { read_input(state, json_in, document()); }

void BM_TextInReference(benchmark::State &state) { read_input(state, textin, document()); }

void BM_JsonInLongRuns(benchmark::State &state) { read_input(state, json_in, long_runs_document()); }

void BM_TextInLongRunsReference(benchmark::State &state) { read_input(state, textin, long_runs_document()); }

BENCHMARK(BM_JsonIn);
BENCHMARK(BM_TextInReference);
BENCHMARK(BM_JsonInLongRuns);
BENCHMARK(BM_TextInLongRunsReference);

} // namespace

BENCHMARK_MAIN();
