// Estimates of document @@ query over built statistics slots, the join
// estimate, and the ANALYZE hook's sizes and stored slot.
#include "tsearch_test_util.h"

#include "access/tupdesc.h"
#include "catalog/qx_oids.h"
#include "commands/vacuum.h"
#include "support/report_recorder.h"
#include "tsearch/ts_utils.h"
#include "utils/varlena.h"

#include <algorithm>
#include <vector>

namespace {

const auto *environment = ::testing::AddGlobalTestEnvironment(new TsearchEnvironment);

class TsearchEstimates : public ::testing::Test {
  protected:
    ScratchContext cxt_;
};

// A slot as ANALYZE stores it: elements by length then bytes, their frequencies, then min and max.
struct Slot {
    std::vector<Datum> values;
    std::vector<float4> numbers;
    Slot(std::vector<std::pair<std::string, float4>> elements, float4 minfreq, float4 maxfreq)
    {
        std::sort(elements.begin(), elements.end(), [](const auto &a, const auto &b) {
            return a.first.size() != b.first.size() ? a.first.size() < b.first.size() : a.first < b.first;
        });
        for (const auto &[lexeme, freq] : elements) {
            values.push_back(PointerGetDatum(cstring_to_text(lexeme.c_str())));
            numbers.push_back(freq);
        }
        numbers.push_back(minfreq);
        numbers.push_back(maxfreq);
    }
    double estimate(const char *query)
    {
        return mcelem_tsquery_selec(DatumGetTSQuery(tsq(query)), values.data(), (int) values.size(), numbers.data(),
                                    (int) numbers.size());
    }
};

std::vector<std::pair<std::string, float4>> elements(int n, float4 freq)
{
    std::vector<std::pair<std::string, float4>> result;
    for (int i = 0; i < n; i++)
        result.push_back({"w" + std::to_string(i), freq});
    return result;
}

TEST_F(TsearchEstimates, OperandsAgainstTheElementList)
{
    /* A prefix operand: 0.02 against 99 elements; from 100 on, the matching share. */
    Slot ninety_nine(elements(99, 0.01f), 0.01f, 0.01f);
    EXPECT_DOUBLE_EQ(ninety_nine.estimate("w1:*"), 0.02);
    Slot hundred(elements(100, 0.01f), 0.01f, 0.01f);
    /* w1, w10..w19: 11 of 100. */
    EXPECT_NEAR(hundred.estimate("w1:*"), 0.11, 1e-6);
    EXPECT_NEAR(hundred.estimate("zz:*"), 0.005, 1e-9);
    Slot zeros(elements(100, 0.0f), 0.0f, 0.0f);
    EXPECT_DOUBLE_EQ(zeros.estimate("w1:*"), 0.02);

    /* A plain operand: found, its frequency; absent, the smaller of 0.005 and half the smallest. */
    Slot small({{"cat", 0.3f}, {"dog", 0.004f}}, 0.004f, 0.3f);
    EXPECT_NEAR(small.estimate("cat"), 0.3, 1e-6);
    EXPECT_NEAR(small.estimate("cow"), 0.002, 1e-9);
    Slot large({{"cat", 0.3f}, {"dog", 0.02f}}, 0.02f, 0.3f);
    EXPECT_NEAR(large.estimate("cow"), 0.005, 1e-9);

    /* Operators: NOT, AND, OR. */
    EXPECT_NEAR(small.estimate("!cat"), 0.7, 1e-6);
    EXPECT_NEAR(small.estimate("cat & dog"), 0.3 * 0.004, 1e-7);
    EXPECT_NEAR(small.estimate("cat | dog"), 0.3 + 0.004 - 0.3 * 0.004, 1e-6);

    /* A slot of the wrong shape is not used; neither is anything without statistics. */
    Slot bad({{"cat", 0.3f}}, 0.3f, 0.3f);
    bad.numbers.pop_back();
    EXPECT_DOUBLE_EQ(bad.estimate("cat"), 0.005);
    EXPECT_DOUBLE_EQ(tsquery_selec_without_stats(DatumGetTSQuery(tsq("a:*"))), 0.02);
    EXPECT_DOUBLE_EQ(tsquery_selec_without_stats(DatumGetTSQuery(tsq("!a"))), 0.995);

    Datum none = PointerGetDatum(nullptr);
    EXPECT_DOUBLE_EQ(DatumGetFloat8(DirectFunctionCall5Coll(tsmatchjoinsel, InvalidOid, none, ObjectIdGetDatum(0), none,
                                                        Int16GetDatum(0), none)),
                     0.005);
}

// A sample of documents for the ANALYZE hook.
struct Sample {
    std::vector<Datum> rows;
    static Datum fetch(AnalyzeColumnStats *stats, int rownum, bool *isNull)
    {
        auto *self = static_cast<Sample *>(stats->extra_data);
        Datum d = self->rows[(size_t) rownum];
        *isNull = d == (Datum) 0;
        return d;
    }
};

TEST_F(TsearchEstimates, AnalyzeSizesAndStoredSlot)
{
    FormData_qx_attribute attr{};
    attr.attstattarget = 100;
    AnalyzeColumnStats stats{};
    stats.attr = &attr;
    stats.anl_context = CurrentMemoryContext;
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall1(ts_typanalyze, PointerGetDatum(&stats))));
    EXPECT_EQ(stats.minrows, 30000);
    ASSERT_NE(stats.compute_stats, nullptr);

    Sample sample;
    for (int i = 0; i < 1000; i++)
        sample.rows.push_back(i % 4 == 0 ? (Datum) 0 : tsv("w" + std::to_string(i % 10) + " every"));
    stats.extra_data = &sample;
    ReportRecorder rec;
    stats.compute_stats(&stats, Sample::fetch, (int) sample.rows.size(), 1000.0);
    bool reported = false;
    for (const auto &m : rec.messages(DEBUG3))
        reported |= m.rfind("tsvector_stats: target # mces = 1000, bucket width = 144285, # lexemes = 1500,", 0) == 0;
    EXPECT_TRUE(reported);
    EXPECT_TRUE(stats.stats_valid);
    EXPECT_FLOAT_EQ(stats.stanullfrac, 0.25f);
    EXPECT_FLOAT_EQ(stats.stadistinct, -1.0f);
    EXPECT_EQ(stats.stakind[0], STATISTIC_KIND_MCELEM);
    EXPECT_EQ(stats.staop[0], 98u);
    EXPECT_EQ(stats.statypid[0], TEXTOID);
    ASSERT_EQ(stats.numvalues[0], 11); /* w0 .. w9 and every: nothing is below the cutoff */
    ASSERT_EQ(stats.numnumbers[0], stats.numvalues[0] + 2);
    /* Sorted by length first: "w1" before "every". */
    EXPECT_EQ(std::string(text_to_cstring((text *) DatumGetPointer(stats.stavalues[0][stats.numvalues[0] - 1]))),
              "every");
    EXPECT_FLOAT_EQ(stats.stanumbers[0][stats.numvalues[0] - 1], 1.0f);
    EXPECT_FLOAT_EQ(stats.stanumbers[0][stats.numvalues[0] + 1], 1.0f);

    /* Only nulls: valid, null fraction 1, nothing stored. */
    AnalyzeColumnStats nulls{};
    nulls.attr = &attr;
    nulls.anl_context = CurrentMemoryContext;
    DirectFunctionCall1(ts_typanalyze, PointerGetDatum(&nulls));
    Sample empty;
    empty.rows.assign(10, (Datum) 0);
    nulls.extra_data = &empty;
    nulls.compute_stats(&nulls, Sample::fetch, 10, 10.0);
    EXPECT_TRUE(nulls.stats_valid);
    EXPECT_FLOAT_EQ(nulls.stanullfrac, 1.0f);
    EXPECT_EQ(nulls.stawidth, 0);
    EXPECT_EQ(nulls.stakind[0], 0);

    /* A negative target takes the default. */
    attr.attstattarget = -1;
    AnalyzeColumnStats dflt{};
    dflt.attr = &attr;
    DirectFunctionCall1(ts_typanalyze, PointerGetDatum(&dflt));
    EXPECT_EQ(attr.attstattarget, default_statistics_target);
    EXPECT_EQ(dflt.minrows, 300 * default_statistics_target);
}

} // namespace
