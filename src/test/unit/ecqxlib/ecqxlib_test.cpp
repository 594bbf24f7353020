// The embedded-SQL run-time library over a stand-in connection: every type
// conversion both ways, the sqlca outcomes, the errors the library finds
// itself, placeholders and the statement texts it sends.
#include "ecqx_informix.h"
#include "ecqx_int.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstring>
#include <optional>
#include <thread>

namespace {

using ecqx::Backend;
using ecqx::HostVar;
using ecqx::Result;

// One scripted server answer. The defaults describe a successful command with no columns, no rows
// and no affected count, so a test fills in just what its case needs. The row count comes from
// rows and the column count from names, so a row needs as many cells as there are names.
struct Canned {
    bool failed = false;
    std::string state, message;
    std::vector<std::string> names;
    // When left empty, every column reports type 25; when filled, it needs one entry per column.
    // mods works the same way with -1.
    std::vector<unsigned> types;
    std::vector<int> mods; /* type modifiers; none: -1 */
    // An empty optional is an SQL null, which keeps null apart from the empty string.
    std::vector<std::vector<std::optional<std::string>>> rows;
    long affected = -1;
};

// Serves a Canned through the Result interface. It holds its own copy, so the pointers returned by
// value, colname, sqlstate and message stay valid as long as the result object does.
class StandInResult : public Result {
public:
    explicit StandInResult(Canned c) : c_(std::move(c)) {}
    bool failed() const override { return c_.failed; }
    const char *sqlstate() const override { return c_.state.c_str(); }
    const char *message() const override { return c_.message.c_str(); }
    int nrows() const override { return int(c_.rows.size()); }
    int ncols() const override { return int(c_.names.size()); }
    // A null cell reads as "" with length 0, just like an empty string, so a caller has to ask
    // isnull to tell the two apart. Neither index is checked here.
    const char *value(int r, int col) const override
    {
        const auto &v = c_.rows[size_t(r)][size_t(col)];
        return v ? v->c_str() : "";
    }
    int length(int r, int col) const override
    {
        const auto &v = c_.rows[size_t(r)][size_t(col)];
        return v ? int(v->size()) : 0;
    }
    bool isnull(int r, int col) const override { return !c_.rows[size_t(r)][size_t(col)].has_value(); }
    const char *colname(int col) const override { return c_.names[size_t(col)].c_str(); }
    unsigned coltype(int col) const override { return c_.types.empty() ? 25 : c_.types[size_t(col)]; }
    int colmod(int col) const override { return c_.mods.empty() ? -1 : c_.mods[size_t(col)]; }
    long affected() const override { return c_.affected; }
    unsigned oid() const override { return 0; }

private:
    Canned c_;
};

// Records what it is sent and answers with the next canned result (an empty command result when none is left).
struct Log {
    // One entry per call that reaches the backend, with the kind of call in front, such as "exec
    // select 1" or "prepare st: ...". Tests compare these texts exactly, including trailing
    // blanks.
    std::vector<std::string> sent;
    // Grows in step with sent, so back() of one belongs to back() of the other. Prepare, describe
    // and deallocate add an empty list.
    std::vector<std::vector<std::optional<std::string>>> params;
    // Taken from the front, one for each call of whatever kind. A test that prepares before it
    // fetches must therefore queue an answer for the prepare as well.
    std::vector<Canned> answers;
    bool in_tx = false;
};

// The library takes ownership of the backend, so the recording lives outside it in a Log held by
// reference. The test can then go on reading the log after handing the backend over.
class StandIn : public Backend {
public:
    explicit StandIn(Log &log) : log_(log) {}
    std::unique_ptr<Result> exec(const std::string &sql, const std::vector<const char *> &params) override
    {
        return answer("exec " + sql, params);
    }
    std::unique_ptr<Result> prepare(const std::string &name, const std::string &sql) override
    {
        return answer("prepare " + name + ": " + sql, {});
    }
    std::unique_ptr<Result> exec_prepared(const std::string &name, const std::vector<const char *> &params) override
    {
        return answer("execute " + name, params);
    }
    std::unique_ptr<Result> describe(const std::string &name) override { return answer("describe " + name, {}); }
    std::unique_ptr<Result> deallocate(const std::string &name) override { return answer("deallocate " + name, {}); }
    bool in_transaction() const override { return log_.in_tx; }
    bool take_warning() override { return false; }

private:
    // The common path of all calls: record the text and parameters first, then pick the answer.
    // Parameters are copied into strings because the pointers need not outlive the call; a null
    // pointer, meaning an SQL null, becomes an empty optional.
    std::unique_ptr<Result> answer(const std::string &what, const std::vector<const char *> &params)
    {
        log_.sent.push_back(what);
        std::vector<std::optional<std::string>> p;
        for (const char *v : params)
            p.push_back(v != nullptr ? std::optional<std::string>(v) : std::nullopt);
        log_.params.push_back(p);
        // The match is on the whole text, so any other way of opening a block would leave the flag
        // false. The library reads the flag back through in_transaction.
        if (what == "exec begin transaction")
            log_.in_tx = true;
        if (log_.answers.empty())
            return std::make_unique<StandInResult>(Canned{});
        // Copied before the erase, since erasing the first element invalidates a reference to it.
        Canned c = log_.answers.front();
        log_.answers.erase(log_.answers.begin());
        return std::make_unique<StandInResult>(c);
    }
    Log &log_;
};

// Builds a result with columns named c1, c2 and so on. The width is not taken from the rows:
// two-cell rows need ncols = 2, or the library would see one column.
Canned rows_of(std::vector<std::vector<std::optional<std::string>>> rows, int ncols = 1)
{
    Canned c;
    for (int i = 0; i < ncols; i++)
        c.names.push_back("c" + std::to_string(i + 1));
    c.rows = std::move(rows);
    return c;
}

// Each test starts with a single connection, named "standin", whose traffic goes into log. Tests
// that need more connections add them on top.
class EcqxLib : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The library keeps its connections outside the fixture, so any left open by an earlier
        // test are closed before the new one is registered.
        ECQXdisconnect(0, "ALL");
        // The last argument switches autocommit. With true the library sends statements as they
        // are; AutocommitOffBeginsABlock passes false and sees a "begin transaction" first.
        ecqx::add_connection("standin", std::make_unique<StandIn>(log), true);
    }
    void TearDown() override { ECQXdisconnect(0, "ALL"); }
    // The state is taken as exactly five characters, so the length is given instead of looking for
    // a terminator.
    std::string state() const { return std::string(sqlca.sqlstate, 5); }
    Log log;
};

// A host variable group as the generated code passes it.
HostVar var(int type, void *addr, long varcharsize, long elem, long arrsize = 1)
{
    // The indicator fields keep the defaults of HostVar; a test that wants an indicator sets
    // ind_type, ind_addr and ind_offset afterwards.
    HostVar v;
    v.type = type;
    v.addr = addr;
    v.varcharsize = varcharsize;
    v.arrsize = arrsize;
    // The distance in bytes from one array element to the next, which for a single variable is its
    // size.
    v.offset = elem;
    return v;
}

// One round trip. back is filled in where the library writes a value differently from the text it
// read, as with "t", which is sent as "true".
struct Conv {
    int type;
    const char *text;       // from the server
    const char *back;       // what the library sends for the stored value (null: same text)
};

// Each type code: the value a text gives, and the text that value is sent as.
TEST_F(EcqxLib, EveryTypeConvertsBothWays)
{
    // One piece of storage, suitably sized and aligned for every type in the table, so the same
    // address can be used for each case.
    union {
        short s;
        unsigned short us;
        int i;
        unsigned u;
        long l;
        unsigned long ul;
        long long ll;
        unsigned long long ull;
        float f;
        double d;
        char b;
        date dt;
        timestamp ts;
        interval iv;
        decimal dec;
        numeric num;
        char raw[256];
    } store;
    // The numeric cases sit at the limits of each type, where a wrong width or sign shows. For the
    // interval P1Y2M3DT4H5M6.5S, 12 + 2 gives 14 months, and 259200 + 14400 + 300 + 6.5 gives
    // 273906.5 seconds.
    const Conv cases[] = {
        {ECQXt_short, "-32768", nullptr},
        {ECQXt_short, "32767", nullptr},
        {ECQXt_unsigned_short, "65535", nullptr},
        {ECQXt_int, "-2147483648", nullptr},
        {ECQXt_int, "2147483647", nullptr},
        {ECQXt_unsigned_int, "4294967295", nullptr},
        {ECQXt_long, "-9223372036854775808", nullptr},
        {ECQXt_unsigned_long, "18446744073709551615", nullptr},
        {ECQXt_long_long, "9223372036854775807", nullptr},
        {ECQXt_unsigned_long_long, "18446744073709551615", nullptr},
        {ECQXt_float, "3.40282347e+38", nullptr},
        {ECQXt_float, "1.17549435e-38", nullptr},
        {ECQXt_double, "1.7976931348623157e+308", nullptr},
        {ECQXt_double, "-2.2250738585072014e-308", nullptr},
        {ECQXt_double, "NaN", nullptr},
        {ECQXt_double, "-Infinity", nullptr},
        {ECQXt_bool, "t", "true"},
        {ECQXt_bool, "f", "false"},
        {ECQXt_numeric, "12345.678", nullptr},
        {ECQXt_numeric, "-0.00120", nullptr},
        {ECQXt_numeric, "0", nullptr},
        {ECQXt_numeric, "NaN", nullptr},
        {ECQXt_decimal, "-98765.4321", nullptr},
        {ECQXt_decimal, "123456789012345678901234567890", nullptr},
        {ECQXt_date, "2000-01-01", nullptr},
        {ECQXt_date, "2026-12-31", nullptr},
        {ECQXt_date, "1999-12-31", nullptr},
        {ECQXt_date, "0044-03-15 BC", nullptr},
        {ECQXt_timestamp, "2026-12-31 23:59:58.123456", nullptr},
        {ECQXt_timestamp, "1969-07-20 20:17:40", nullptr},
        {ECQXt_timestamp, "0044-03-15 12:00:00.5 BC", "0044-03-15 12:00:00.500000 BC"},
        {ECQXt_interval, "P1Y2M3DT4H5M6.5S", "14 mons 273906.500000 seconds"},
        {ECQXt_interval, "PT-1.000001S", "0 mons -1.000001 seconds"},
        {ECQXt_interval, "P-1M", "-1 mons 0.000000 seconds"},
    };
    for (const Conv &c : cases) {
        SCOPED_TRACE(std::string(ecqx::ecqx_type_name_of(c.type)) + " " + c.text);
        // Clears the bytes of the previous case, so a conversion that stores too little cannot
        // succeed on leftovers.
        memset(&store, 0, sizeof store);
        // A bool is described with its true size of one byte; the other types are given the size
        // of the whole union, which none of them exceeds.
        HostVar v = var(c.type, &store, 0, c.type == ECQXt_bool ? 1 : long(sizeof store));
        ecqx::reset_sqlca(1);
        // The final true says that a null would need an indicator. No case here is null, so it has
        // no effect; the message is printed if a conversion fails.
        ASSERT_TRUE(ecqx::text_to_host(1, v, 0, c.text, int(strlen(c.text)), true)) << sqlca.sqlerrm.sqlerrmc;
        std::string out;
        // Starts as true, so the check below passes only if host_to_text really clears it.
        bool isnull = true;
        ASSERT_TRUE(ecqx::host_to_text(1, v, 0, out, isnull));
        EXPECT_FALSE(isnull);
        EXPECT_EQ(out, c.back != nullptr ? c.back : c.text);
        // Converting into a numeric leaves an allocated digit buffer that the caller must free.
        // The type test matters: for other types the same bytes of the union are no pointer.
        if (c.type == ECQXt_numeric)
            free(store.num.buf);
    }
}

TEST_F(EcqxLib, BinaryValuesOfTheDateTypesAndNumeric)
{
    date dt = 0;
    HostVar v = var(ECQXt_date, &dt, 0, sizeof dt);
    ASSERT_TRUE(ecqx::text_to_host(1, v, 0, "2026-12-31", 10, true));
    // Dates are day counts from 2000-01-01. 27 years of 365 days plus 7 leap days is 9862 for
    // 2027-01-01, and one day less is 9861. Earlier dates are negative, so 1999-12-31 is -1.
    EXPECT_EQ(dt, 9861);
    ASSERT_TRUE(ecqx::text_to_host(1, v, 0, "1999-12-31", 10, true));
    EXPECT_EQ(dt, -1);
    timestamp ts = 0;
    v = var(ECQXt_timestamp, &ts, 0, sizeof ts);
    ASSERT_TRUE(ecqx::text_to_host(1, v, 0, "2000-01-02 00:00:01.5", 21, true));
    // Timestamps are microseconds from 2000-01-01 00:00:00: one day of 86400 seconds plus 1.5
    // seconds is 86401.5 seconds, or 86401500000.
    EXPECT_EQ(ts, 86401500000LL);
    interval iv{};
    v = var(ECQXt_interval, &iv, 0, sizeof iv);
    ASSERT_TRUE(ecqx::text_to_host(1, v, 0, "P1Y2M3DT4H", 10, true));
    // Years are folded into months, 12 + 2 = 14. Days are folded into the time part as 24 hours
    // each, so 3 days and 4 hours become 76 hours in microseconds.
    EXPECT_EQ(iv.month, 14);
    EXPECT_EQ(iv.time, (3LL * 24 + 4) * 3600 * 1000000LL);
    numeric n{};
    v = var(ECQXt_numeric, &n, 0, sizeof n);
    ASSERT_TRUE(ecqx::text_to_host(1, v, 0, "12345.678", 9, true));
    // One decimal digit per element: 1 to 8. weight is the power of ten of the first digit, here 4
    // for 10000, and dscale counts the digits after the point.
    EXPECT_EQ(n.ndigits, 8);
    EXPECT_EQ(n.weight, 4);
    EXPECT_EQ(n.dscale, 3);
    EXPECT_EQ(n.sign, NUMERIC_POS);
    EXPECT_EQ(n.digits[0], 1);
    EXPECT_EQ(n.digits[7], 8);
    // Freed before n is used again, because the next conversion stores a new buffer pointer over
    // this one.
    free(n.buf);
    ASSERT_TRUE(ecqx::text_to_host(1, v, 0, "-0.05", 5, true));
    // Leading zeros are not stored: 0.05 is the single digit 5 with weight -2, that is 5 times 10
    // to the power -2.
    EXPECT_EQ(n.weight, -2);
    EXPECT_EQ(n.ndigits, 1);
    EXPECT_EQ(n.sign, NUMERIC_NEG);
    free(n.buf);
    /* A numeric variable that holds no readable digits is not sent. */
    std::string text;
    bool isnull;
    // -1 is no valid digit count, and 2 claims digits while the zeroed structure has no digit
    // storage. Both must fail before any digit is read.
    for (int ndigits : {-1, 2}) {
        numeric bad{};
        bad.ndigits = ndigits;
        EXPECT_FALSE(ecqx::host_to_text(1, var(ECQXt_numeric, &bad, 0, sizeof bad), 0, text, isnull)) << ndigits;
        EXPECT_EQ(state(), "22P02");
    }
}

// A text that must be refused, and the SQLSTATE it must be refused with.
struct Bad {
    int type;
    const char *text;
    const char *state;
};

// One past each limit and texts of the wrong form: refused with their SQLSTATE, the value named.
TEST_F(EcqxLib, TextsThatDoNotConvert)
{
    char buf[64];
    // Two kinds of failure: 22003 for a well-formed number outside the range of the type, 22P02
    // for a text of the wrong form. "-1" into an unsigned int is out of range and is not wrapped
    // around. A decimal takes 30 digits, as the round trip test shows, so 31 are refused. A
    // timestamp needs its time of day, and an interval "1 day" is not accepted.
    const Bad cases[] = {
        {ECQXt_short, "32768", "22003"},
        {ECQXt_short, "-32769", "22003"},
        {ECQXt_unsigned_short, "65536", "22003"},
        {ECQXt_int, "2147483648", "22003"},
        {ECQXt_int, "-2147483649", "22003"},
        {ECQXt_unsigned_int, "4294967296", "22003"},
        {ECQXt_unsigned_int, "-1", "22003"},
        {ECQXt_long_long, "9223372036854775808", "22003"},
        {ECQXt_unsigned_long_long, "18446744073709551616", "22003"},
        {ECQXt_float, "3.5e38", "22003"},
        {ECQXt_int, "twelve", "22P02"},
        {ECQXt_int, "12abc", "22P02"},
        {ECQXt_double, "1.5x", "22P02"},
        {ECQXt_bool, "maybe", "22P02"},
        {ECQXt_numeric, "1.2.3", "22P02"},
        {ECQXt_decimal, "1234567890123456789012345678901", "22003"},
        {ECQXt_date, "2026-13-01", "22P02"},
        {ECQXt_timestamp, "2026-12-31", "22P02"},
        {ECQXt_interval, "1 day", "22P02"},
    };
    for (const Bad &c : cases) {
        SCOPED_TRACE(std::string(ecqx::ecqx_type_name_of(c.type)) + " " + c.text);
        HostVar v = var(c.type, buf, 0, c.type == ECQXt_decimal ? long(sizeof(decimal)) : 8);
        decimal dec;
        // A decimal gets a variable of its own type; the other cases share the plain buffer, whose
        // content is not looked at.
        if (c.type == ECQXt_decimal)
            v.addr = &dec;
        // Clears the outcome of the previous case, so the code, state and message checked below
        // come from this conversion. The 7 passed to text_to_host is the line number that must
        // turn up in the message.
        ecqx::reset_sqlca(7);
        EXPECT_FALSE(ecqx::text_to_host(7, v, 0, c.text, int(strlen(c.text)), true));
        EXPECT_LT(sqlca.sqlcode, 0);
        EXPECT_EQ(state(), c.state);
        EXPECT_NE(strstr(sqlca.sqlerrm.sqlerrmc, c.text), nullptr) << sqlca.sqlerrm.sqlerrmc;
        EXPECT_NE(strstr(sqlca.sqlerrm.sqlerrmc, "on line 7"), nullptr);
    }
}

// The names messages give a variable's type: the simple ones by their C name, the rest by the library's.
TEST_F(EcqxLib, TypeNamesInMessages)
{
    // The last two are type codes without a name for messages. They still give a printable string,
    // so a message can be built for any of the codes listed.
    const std::pair<int, const char *> names[] = {
        {ECQXt_char, "char"},         {ECQXt_unsigned_long_long, "unsigned long long"},
        {ECQXt_interval, "interval"}, {ECQXt_string, "string"},
        {ECQXt_char_variable, "unknown"}, {ECQXt_descriptor, "unknown"},
    };
    for (const auto &[type, name] : names)
        EXPECT_STREQ(ecqx::ecqx_type_name_of(type), name) << type;
}

// Character variables: what fits is copied whole, one byte more is cut with the length and the warning.
TEST_F(EcqxLib, CharactersAreCutWithIndicatorAndWarning)
{
    // size is the declared size. indicator is the value expected afterwards: 0 if the text fitted,
    // otherwise the full length of the server's text, which tells the program how much room it
    // would have needed. "0123456789" into 5 stores "0123" and reports 10.
    struct Case {
        int type;
        long size;
        const char *text;
        const char *stored;
        int indicator;
    } cases[] = {
        {ECQXt_char, 5, "abcd", "abcd", 0},
        {ECQXt_char, 5, "abcde", "abcd", 5},
        {ECQXt_char, 5, "0123456789", "0123", 10},
        {ECQXt_varchar, 5, "abcde", "abcde", 0},
        {ECQXt_varchar, 5, "abcdef", "abcde", 6},
        {ECQXt_varchar, 5, "", "", 0},
        {ECQXt_char, 1, "a", "a", 0},
        {ECQXt_char, 1, "ab", "a", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " into " + std::to_string(c.size));
        char buf[32];
        // The filler makes stray writes and a missing terminator visible.
        memset(buf, '#', sizeof buf);
        // 99 is not an expected value in any case, so an indicator that is never written fails the
        // check.
        int ind = 99;
        // A varchar is an int length followed by its bytes, so its element is larger than the
        // declared size by one int.
        HostVar v = var(c.type, buf, c.size, c.type == ECQXt_varchar ? long(sizeof(int)) + c.size : c.size);
        v.ind_type = ECQXt_int;
        v.ind_addr = &ind;
        v.ind_offset = sizeof(int);
        // Also clears the warning flags, which matters where a whole text follows a cut one.
        ecqx::reset_sqlca(1);
        ASSERT_TRUE(ecqx::text_to_host(1, v, 0, c.text, int(strlen(c.text)), true));
        if (c.type == ECQXt_varchar) {
            int len;
            // The length is copied out because a char buffer need not be aligned for an int. It is
            // needed at all because "abcde" fills a varchar of 5 completely, leaving no room for a
            // terminator.
            memcpy(&len, buf, sizeof len);
            EXPECT_EQ(std::string(buf + sizeof(int), size_t(len)), c.stored);
        } else if (c.size == 1) {
            // A char of size 1 is a single character and not a string: it gets no terminator, and
            // the byte after it must stay untouched. Larger sizes give up one byte, so size 5
            // holds four characters.
            EXPECT_EQ(buf[0], c.stored[0]);
            EXPECT_EQ(buf[1], '#');
        } else {
            EXPECT_STREQ(buf, c.stored);
        }
        EXPECT_EQ(ind, c.indicator);
        bool cut = c.indicator != 0;
        // A cut sets the general flag in element 0 together with the specific one in element 1. It
        // is a warning and not an error, so sqlcode stays 0.
        EXPECT_EQ(sqlca.sqlwarn[0], cut ? 'W' : '\0');
        EXPECT_EQ(sqlca.sqlwarn[1], cut ? 'W' : '\0');
        EXPECT_EQ(sqlca.sqlcode, 0);
    }
}

// A varchar is sent with its length: up to its size, never beyond.
TEST_F(EcqxLib, VarcharLengthAtItsLimit)
{
    // The layout of a varchar of size 4: the length, then four bytes with no terminator.
    struct {
        int len;
        char arr[4];
    } vc;
    memcpy(vc.arr, "abcd", 4);
    HostVar v = var(ECQXt_varchar, &vc, 4, sizeof vc);
    std::string out;
    bool isnull;
    vc.len = 4;
    ASSERT_TRUE(ecqx::host_to_text(1, v, 0, out, isnull));
    EXPECT_EQ(out, "abcd");
    // One more than the array holds. Sending it would read past the end of arr, so the call fails
    // with 22003, as it does for a negative length.
    vc.len = 5;
    EXPECT_FALSE(ecqx::host_to_text(1, v, 0, out, isnull));
    EXPECT_EQ(state(), "22003");
    vc.len = -1;
    EXPECT_FALSE(ecqx::host_to_text(1, v, 0, out, isnull));
    EXPECT_EQ(state(), "22003");
}

TEST_F(EcqxLib, NullIntoIndicatorAndWithout)
{
    // x starts at 5 to show that a null reported through an indicator leaves the variable as it
    // was.
    int x = 5, ind = 0;
    short sind = 0;
    // One null row for each of the three statements below, used up in that order.
    log.answers = {rows_of({{std::nullopt}}), rows_of({{std::nullopt}}), rows_of({{std::nullopt}})};
    // Each variable takes ten arguments: type, address, size, array size and element offset, then
    // the same five for its indicator. ECQXt_EOIT ends the inputs and ECQXt_EORT ends the outputs.
    // Sizes carry an L or a cast because arguments in a variable list are not converted to long.
    ECQXdo(3, 0, 1, nullptr, 0, ECQXst_normal, "select null", ECQXt_EOIT, ECQXt_int, &x, 1L, 1L, long(sizeof(int)),
           ECQXt_int, &ind, 0L, 1L, long(sizeof(int)), ECQXt_EORT);
    EXPECT_EQ(sqlca.sqlcode, 0);
    EXPECT_EQ(ind, -1);
    EXPECT_EQ(x, 5);
    // The same with a short: the indicator's own type decides how wide the -1 is written.
    ECQXdo(4, 0, 1, nullptr, 0, ECQXst_normal, "select null", ECQXt_EOIT, ECQXt_int, &x, 1L, 1L, long(sizeof(int)),
           ECQXt_short, &sind, 0L, 1L, long(sizeof(short)), ECQXt_EORT);
    EXPECT_EQ(sind, -1);
    // A variable without indicator still passes all five places, with ECQXt_NO_INDICATOR as the
    // type; leaving them out would shift every argument after them.
    ECQXdo(5, 0, 1, nullptr, 0, ECQXst_normal, "select null", ECQXt_EOIT, ECQXt_int, &x, 1L, 1L, long(sizeof(int)),
           ECQXt_NO_INDICATOR, nullptr, 0L, 0L, 0L, ECQXt_EORT);
    EXPECT_LT(sqlca.sqlcode, 0);
    EXPECT_EQ(sqlca.sqlcode, ECQX_MISSING_INDICATOR);
    EXPECT_EQ(state(), "22002");
    EXPECT_STREQ(sqlca.sqlerrm.sqlerrmc, "null value, no indicator parameter on line 5");
}

// Where no indicator is required, a null empties the variable: a varchar's length, a string's first byte, any other whole.
TEST_F(EcqxLib, NullWithoutAnIndicatorEmptiesTheVariableWhenNoneIsRequired)
{
    // Filled in beforehand, so the checks can tell which bytes the null changes and which it
    // leaves.
    struct {
        int len;
        char arr[4];
    } vc = {3, {'a', 'b', 'c', 'd'}};
    char str[4] = "xyz";
    int n = 7;
    // A null pointer as the text stands for an SQL null, and the final false means that no
    // indicator is required. With true the same null is an error, as the previous test shows.
    ASSERT_TRUE(ecqx::text_to_host(1, var(ECQXt_varchar, &vc, 4, sizeof vc), 0, nullptr, 0, false));
    EXPECT_EQ(vc.len, 0);
    EXPECT_EQ(vc.arr[0], 'a');
    ASSERT_TRUE(ecqx::text_to_host(1, var(ECQXt_char, str, 4, 4), 0, nullptr, 0, false));
    EXPECT_EQ(str[0], '\0');
    EXPECT_EQ(str[1], 'y');
    ASSERT_TRUE(ecqx::text_to_host(1, var(ECQXt_int, &n, 0, sizeof n), 0, nullptr, 0, false));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(sqlca.sqlcode, 0);
}

TEST_F(EcqxLib, RowsAgainstWhatTheVariablesHold)
{
    int x = 0;
    int arr[3] = {0, 0, 0};
    // Answers for the five statements in order: two rows, three, four, none, and one row of a
    // single column.
    log.answers = {rows_of({{"1"}, {"2"}}), rows_of({{"1"}, {"2"}, {"3"}}), rows_of({{"1"}, {"2"}, {"3"}, {"4"}}),
                   rows_of({}), rows_of({{"9"}})};
    ECQXdo(1, 0, 1, nullptr, 0, ECQXst_normal, "select k from t", ECQXt_EOIT, ECQXt_int, &x, 1L, 1L,
           long(sizeof(int)), ECQXt_NO_INDICATOR, nullptr, 0L, 0L, 0L, ECQXt_EORT);
    // A single variable holds one row, so a second row is an error and is not silently dropped.
    EXPECT_EQ(sqlca.sqlcode, ECQX_TOO_MANY_MATCHES);
    EXPECT_EQ(state(), "21000");
    // an array of 3 holds 3 rows, not 4
    ECQXdo(2, 0, 1, nullptr, 0, ECQXst_normal, "fetch 3 from c", ECQXt_EOIT, ECQXt_int, arr, 1L, 3L,
           long(sizeof(int)), ECQXt_NO_INDICATOR, nullptr, 0L, 0L, 0L, ECQXt_EORT);
    EXPECT_EQ(sqlca.sqlcode, 0);
    // Element 2 of sqlerrd carries the number of rows processed, here the three that were stored.
    EXPECT_EQ(sqlca.sqlerrd[2], 3);
    EXPECT_EQ(arr[0], 1);
    EXPECT_EQ(arr[2], 3);
    ECQXdo(3, 0, 1, nullptr, 0, ECQXst_normal, "fetch 4 from c", ECQXt_EOIT, ECQXt_int, arr, 1L, 3L,
           long(sizeof(int)), ECQXt_NO_INDICATOR, nullptr, 0L, 0L, 0L, ECQXt_EORT);
    EXPECT_EQ(state(), "21000");
    ECQXdo(4, 0, 1, nullptr, 0, ECQXst_normal, "fetch c", ECQXt_EOIT, ECQXt_int, &x, 1L, 1L, long(sizeof(int)),
           ECQXt_NO_INDICATOR, nullptr, 0L, 0L, 0L, ECQXt_EORT);
    // A query without rows is not a failure: the code is the separate "not found" value with class
    // 02.
    EXPECT_EQ(sqlca.sqlcode, ECQX_NOT_FOUND);
    EXPECT_EQ(state(), "02000");
    // more variables than columns
    ECQXdo(5, 0, 1, nullptr, 0, ECQXst_normal, "select 9", ECQXt_EOIT, ECQXt_int, &x, 1L, 1L, long(sizeof(int)),
           ECQXt_NO_INDICATOR, nullptr, 0L, 0L, 0L, ECQXt_int, &x, 1L, 1L, long(sizeof(int)), ECQXt_NO_INDICATOR,
           nullptr, 0L, 0L, 0L, ECQXt_EORT);
    // Two output variables for one column cannot all be filled, which is reported as 07002.
    EXPECT_EQ(state(), "07002");
}

TEST_F(EcqxLib, ServerErrorsAndAffectedRows)
{
    // The server's state must reach sqlca unchanged, and its message with the line number of the
    // statement appended.
    Canned err;
    err.failed = true;
    err.state = "23505";
    err.message = "duplicate key value violates unique constraint \"t_pkey\"";
    Canned upd;
    upd.affected = 4;
    // Zero affected rows differs from the default -1: the command succeeded but touched nothing,
    // and the library turns that into ECQX_NOT_FOUND.
    Canned none;
    none.affected = 0;
    log.answers = {err, upd, none};
    ECQXdo(10, 0, 1, nullptr, 0, ECQXst_normal, "insert into t values (1)", ECQXt_EOIT, ECQXt_EORT);
    EXPECT_LT(sqlca.sqlcode, 0);
    EXPECT_EQ(state(), "23505");
    EXPECT_STREQ(sqlca.sqlerrm.sqlerrmc, "duplicate key value violates unique constraint \"t_pkey\" on line 10");
    ECQXdo(11, 0, 1, nullptr, 0, ECQXst_normal, "update t set a = 1", ECQXt_EOIT, ECQXt_EORT);
    EXPECT_EQ(sqlca.sqlcode, 0);
    EXPECT_EQ(state(), "00000");
    EXPECT_EQ(sqlca.sqlerrd[2], 4);
    ECQXdo(12, 0, 1, nullptr, 0, ECQXst_normal, "delete from t where false", ECQXt_EOIT, ECQXt_EORT);
    EXPECT_EQ(sqlca.sqlcode, ECQX_NOT_FOUND);
}

TEST_F(EcqxLib, ParametersConstantsCursorNamesAndPreparedTexts)
{
    int k = 42;
    // A negative indicator on an input sends a null, even though the variable beside it holds 42.
    int ind = -1;
    char cur[8] = "cur9";
    ECQXdo(1, 0, 1, nullptr, 0, ECQXst_normal, "select a from t where x = $1  and y = $2 ", ECQXt_int, &k, 1L, 1L,
           long(sizeof(int)), ECQXt_NO_INDICATOR, nullptr, 0L, 0L, 0L, ECQXt_int, &k, 1L, 1L, long(sizeof(int)),
           ECQXt_int, &ind, 0L, 1L, long(sizeof(int)), ECQXt_EOIT, ECQXt_EORT);
    ASSERT_EQ(sqlca.sqlcode, 0);
    // Values of host variables are not written into the text. The placeholders stay, and the
    // values travel separately as parameters.
    EXPECT_EQ(log.sent.back(), "exec select a from t where x = $1  and y = $2 ");
    ASSERT_EQ(log.params.back().size(), 2u);
    EXPECT_EQ(log.params.back()[0], std::optional<std::string>("42"));
    EXPECT_FALSE(log.params.back()[1].has_value());
    // a constant is written in; "$1" inside quotes is left alone
    ECQXdo(2, 0, 1, nullptr, 0, ECQXst_normal, "select '$1', $1 ", ECQXt_const, const_cast<char *>("X'FF'"), 1L, 1L,
           5L, ECQXt_NO_INDICATOR, nullptr, 0L, 0L, 0L, ECQXt_EOIT, ECQXt_EORT);
    // A constant takes the place of its placeholder in the text, so no parameter is left to send.
    EXPECT_EQ(log.sent.back(), "exec select '$1', X'FF' ");
    EXPECT_TRUE(log.params.back().empty());
    // a cursor named by a variable, on a prepared statement whose placeholder follows the parameters before it
    ECQXprepare(3, nullptr, 0, "st", "select b from t where c = $1");
    EXPECT_EQ(log.sent.back(), "prepare st: select b from t where c = $1");
    ECQXdo(4, 0, 1, nullptr, 0, ECQXst_normal, "declare $0 cursor for $1", ECQXt_char, cur, 8L, 1L, 8L,
           ECQXt_NO_INDICATOR, nullptr, 0L, 0L, 0L, ECQXt_char_variable, ECQXprepared_statement(nullptr, "st", 4), 1L,
           1L, 1L, ECQXt_NO_INDICATOR, nullptr, 0L, 0L, 0L, ECQXt_int, &k, 1L, 1L, long(sizeof(int)),
           ECQXt_NO_INDICATOR, nullptr, 0L, 0L, 0L, ECQXt_EOIT, ECQXt_EORT);
    ASSERT_EQ(sqlca.sqlcode, 0) << sqlca.sqlerrm.sqlerrmc;
    // Three inputs go in and one parameter comes out. The cursor name replaces $0 and the prepared
    // text replaces $1; the $1 inside that text is not expanded again but is served by the next
    // input, k.
    EXPECT_EQ(log.sent.back(), "exec declare cur9 cursor for select b from t where c = $1");
    ASSERT_EQ(log.params.back().size(), 1u);
    EXPECT_EQ(log.params.back()[0], std::optional<std::string>("42"));
    // question marks numbered when the program was written with them
    ECQXprepare(5, nullptr, 1, "q", "select 1 where a = ? and b = '?' and c = ?");
    // The third argument, 1, turns numbering on. Marks are counted from left to right, and the one
    // inside quotes is neither replaced nor counted, so the last becomes $2.
    EXPECT_EQ(log.sent.back(), "prepare q: select 1 where a = $1 and b = '?' and c = $2");
    // fewer inputs than placeholders
    ECQXdo(6, 0, 1, nullptr, 0, ECQXst_normal, "select $1 , $2 ", ECQXt_int, &k, 1L, 1L, long(sizeof(int)),
           ECQXt_NO_INDICATOR, nullptr, 0L, 0L, 0L, ECQXt_EOIT, ECQXt_EORT);
    EXPECT_EQ(sqlca.sqlcode, ECQX_TOO_FEW_ARGUMENTS);
}

// A placeholder takes one value: an input array of two or more is refused before anything is sent.
TEST_F(EcqxLib, InputArraysAreRefusedFromTwoElements)
{
    int a[2] = {7, 8};
    // An array size of 0 counts as a single value just like 1, so both send the first element, 7.
    for (long n : {0L, 1L, 2L}) {
        // Remembered before the call, so the refused case can show that the log did not grow.
        size_t sent = log.sent.size();
        ECQXdo(1, 0, 1, nullptr, 0, ECQXst_normal, "select $1 ", ECQXt_int, a, 1L, n, long(sizeof(int)),
               ECQXt_NO_INDICATOR, nullptr, 0L, 0L, 0L, ECQXt_EOIT, ECQXt_EORT);
        if (n < 2) {
            EXPECT_EQ(sqlca.sqlcode, 0) << n;
            ASSERT_EQ(log.params.back().size(), 1u);
            EXPECT_EQ(log.params.back()[0], std::optional<std::string>("7"));
        } else {
            EXPECT_EQ(sqlca.sqlcode, ECQX_UNSUPPORTED);
            EXPECT_EQ(state(), "0A000");
            EXPECT_EQ(log.sent.size(), sent) << "nothing reaches the server";
        }
    }
    // the same for a prepared statement's parameters
    ECQXprepare(2, nullptr, 0, "st", "select $1");
    // With ECQXst_execute the text argument is the name of a prepared statement and not SQL.
    ECQXdo(3, 0, 1, nullptr, 0, ECQXst_execute, "st", ECQXt_int, a, 1L, 2L, long(sizeof(int)), ECQXt_NO_INDICATOR,
           nullptr, 0L, 0L, 0L, ECQXt_EOIT, ECQXt_EORT);
    EXPECT_EQ(sqlca.sqlcode, ECQX_UNSUPPORTED);
}

// A result into a descriptor area, row by row in either layout, and an area's entries as inputs.
TEST_F(EcqxLib, DescriptorAreasInBothLayouts)
{
    // The second row covers the two cases that are easily confused: a null in the first column and
    // an empty string in the second.
    Canned c = rows_of({{std::string("5"), std::string("abc")}, {std::nullopt, std::string("")}}, 2);
    c.types = {23, 1043};
    // The same result twice, once for each layout.
    log.answers = {c, c};
    // Starts as null and is passed by address: the library allocates the area and stores its
    // pointer here. The test frees it at the end.
    sqlda_struct *native = nullptr;
    ECQXdo(1, 0, 1, nullptr, 0, ECQXst_normal, "select a, b from t", ECQXt_EOIT, ECQXt_sqlda, &native, 0L, 0L, 0L,
           ECQXt_NO_INDICATOR, nullptr, 0L, 0L, 0L, ECQXt_EORT);
    ASSERT_EQ(sqlca.sqlcode, 0) << sqlca.sqlerrm.sqlerrmc;
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->sqld, 2);
    EXPECT_EQ(native->sqlvar[0].sqltype, ECQXt_int);
    EXPECT_EQ(*reinterpret_cast<int *>(native->sqlvar[0].sqldata), 5);
    EXPECT_STREQ(native->sqlvar[0].sqlname.data, "c1");
    EXPECT_EQ(native->sqlvar[0].sqlname.length, 2);
    EXPECT_EQ(native->sqlvar[1].sqltype, ECQXt_char);
    // sqllen counts the terminator, so "abc" gives 3 + 1 = 4.
    EXPECT_EQ(native->sqlvar[1].sqllen, 4) << "the value and its terminator";
    EXPECT_STREQ(native->sqlvar[1].sqldata, "abc");
    EXPECT_EQ(*native->sqlvar[1].sqlind, 0);
    // Each row gets an area of its own, linked through desc_next, and the last one ends the chain
    // with null.
    sqlda_struct *second = native->desc_next;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(*second->sqlvar[0].sqlind, -1);
    EXPECT_STREQ(second->sqlvar[1].sqldata, "");
    EXPECT_EQ(second->desc_next, nullptr);

    sqlda_compat *compat = nullptr;
    // The second argument, 1, selects the other layout, in which the column name is a plain string
    // without a length beside it.
    ECQXdo(2, 1, 1, nullptr, 0, ECQXst_normal, "select a, b from t", ECQXt_EOIT, ECQXt_sqlda, &compat, 0L, 0L, 0L,
           ECQXt_NO_INDICATOR, nullptr, 0L, 0L, 0L, ECQXt_EORT);
    ASSERT_EQ(sqlca.sqlcode, 0) << sqlca.sqlerrm.sqlerrmc;
    ASSERT_NE(compat, nullptr);
    EXPECT_EQ(compat->sqld, 2);
    EXPECT_STREQ(compat->sqlvar[1].sqlname, "c2");
    EXPECT_STREQ(compat->sqlvar[1].sqldata, "abc");
    ASSERT_NE(compat->desc_next, nullptr);
    EXPECT_EQ(*compat->desc_next->sqlvar[0].sqlind, -1);

    // The first row's area as input: a char value of exactly sqllen bytes without terminator is taken whole.
    char exact[3] = {'x', 'y', 'z'};
    // The area now points at memory of the test. With sqllen 3 and no zero byte in the data, the
    // library has to stop at the length.
    native->sqlvar[1].sqldata = exact;
    native->sqlvar[1].sqllen = 3;
    ECQXdo(3, 0, 1, nullptr, 0, ECQXst_normal, "select $1 ", ECQXt_sqlda, &native, 0L, 0L, 0L, ECQXt_NO_INDICATOR,
           nullptr, 0L, 0L, 0L, ECQXt_EOIT, ECQXt_EORT);
    ASSERT_EQ(sqlca.sqlcode, 0) << sqlca.sqlerrm.sqlerrmc;
    // A single $1 in the text, but an area yields one parameter for each of its entries: the 5
    // from the fetched row and the new "xyz".
    ASSERT_EQ(log.params.back().size(), 2u);
    EXPECT_EQ(log.params.back()[0], std::optional<std::string>("5"));
    EXPECT_EQ(log.params.back()[1], std::optional<std::string>("xyz"));
    // Entry 0 is made null through its indicator, which is allowed. Entry 1 loses its data while
    // its indicator still says 0, so the error has to come from entry 1.
    short null_ind = -1;
    native->sqlvar[0].sqlind = &null_ind;
    native->sqlvar[1].sqldata = nullptr;
    ECQXdo(4, 0, 1, nullptr, 0, ECQXst_normal, "select $1 ", ECQXt_sqlda, &native, 0L, 0L, 0L, ECQXt_NO_INDICATOR,
           nullptr, 0L, 0L, 0L, ECQXt_EOIT, ECQXt_EORT);
    EXPECT_EQ(sqlca.sqlcode, ECQX_INVALID_DESCRIPTOR_INDEX) << "an entry without data and not null";
    // Each area in a chain is freed separately. The following one is reached through a saved
    // pointer or freed first, because desc_next cannot be read once its owner is gone.
    free(second);
    free(native);
    free(compat->desc_next);
    free(compat);
}

// The host types of the columns, names at the buffer's limit, and a value that does not convert.
TEST_F(EcqxLib, DescriptorAreaTypesNamesAndBadValues)
{
    // The name buffer holds ECQX_SQLDA_NAMELEN bytes including the terminator, so the longest name
    // that fits is one shorter. The two names lie on either side of that limit.
    std::string longest(ECQX_SQLDA_NAMELEN - 1, 'n'), too_long(ECQX_SQLDA_NAMELEN, 'm');
    Canned c = rows_of({{std::string("PT1H"), std::string("2000-01-02"), std::string("x")}}, 3);
    c.names = {longest, too_long, "t"};
    c.types = {1186, 1082, 25};
    // The column is announced with the type that becomes an int, but its text is "abc", so filling
    // the area has to fail.
    Canned bad = rows_of({{std::string("abc")}}, 1);
    bad.types = {23};
    log.answers = {c, bad};
    sqlda_struct *area = nullptr;
    ECQXdo(1, 0, 1, nullptr, 0, ECQXst_normal, "select", ECQXt_EOIT, ECQXt_sqlda, &area, 0L, 0L, 0L,
           ECQXt_NO_INDICATOR, nullptr, 0L, 0L, 0L, ECQXt_EORT);
    ASSERT_EQ(sqlca.sqlcode, 0) << sqlca.sqlerrm.sqlerrmc;
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->sqlvar[0].sqltype, ECQXt_interval);
    // One hour is 3600 seconds, stored as microseconds; the date in the next column is one day
    // after 2000-01-01 and so gives 1.
    EXPECT_EQ(reinterpret_cast<interval *>(area->sqlvar[0].sqldata)->time, 3600LL * 1000000);
    EXPECT_EQ(area->sqlvar[1].sqltype, ECQXt_date);
    EXPECT_EQ(*reinterpret_cast<date *>(area->sqlvar[1].sqldata), 1);
    EXPECT_EQ(area->sqlvar[2].sqltype, ECQXt_char);
    EXPECT_EQ(std::string(area->sqlvar[0].sqlname.data), longest) << "a name that fits is kept whole";
    EXPECT_EQ(area->sqlvar[0].sqlname.length, ECQX_SQLDA_NAMELEN - 1);
    EXPECT_EQ(std::string(area->sqlvar[1].sqlname.data), too_long.substr(0, ECQX_SQLDA_NAMELEN - 1)) << "one more is cut";
    EXPECT_EQ(area->sqlvar[1].sqlname.length, ECQX_SQLDA_NAMELEN - 1);
    free(area);
    // Set back to null after the free, so the last check shows that the failed statement handed
    // out no area.
    area = nullptr;
    ECQXdo(2, 0, 1, nullptr, 0, ECQXst_normal, "select", ECQXt_EOIT, ECQXt_sqlda, &area, 0L, 0L, 0L,
           ECQXt_NO_INDICATOR, nullptr, 0L, 0L, 0L, ECQXt_EORT);
    EXPECT_EQ(sqlca.sqlcode, ECQX_DATA_FORMAT) << "a value that does not convert fails the statement";
    EXPECT_EQ(area, nullptr) << "and leaves no area";
}

TEST_F(EcqxLib, PreparedStatementsByName)
{
    int k = 7;
    ASSERT_TRUE(ECQXprepare(1, nullptr, 0, "ins", "insert into t values ($1)"));
    // The library keeps the text of each statement by name, which is what lets a cursor be
    // declared on it later.
    EXPECT_STREQ(ECQXprepared_statement(nullptr, "ins", 1), "insert into t values ($1)");
    ECQXdo(2, 0, 1, nullptr, 0, ECQXst_execute, "ins", ECQXt_int, &k, 1L, 1L, long(sizeof(int)), ECQXt_NO_INDICATOR,
           nullptr, 0L, 0L, 0L, ECQXt_EOIT, ECQXt_EORT);
    EXPECT_EQ(sqlca.sqlcode, 0);
    EXPECT_EQ(log.sent.back(), "execute ins");
    EXPECT_EQ(log.params.back()[0], std::optional<std::string>("7"));
    // preparing the name again replaces the statement
    ASSERT_TRUE(ECQXprepare(3, nullptr, 0, "ins", "insert into t values ($1 + 1)"));
    // The last entry is the new prepare, so the deallocate stands just before it. The old
    // statement has to go first, since the name is still taken on the server.
    EXPECT_EQ(log.sent[log.sent.size() - 2], "deallocate ins");
    ASSERT_TRUE(ECQXdeallocate(4, 0, nullptr, "ins"));
    ECQXdo(5, 0, 1, nullptr, 0, ECQXst_execute, "ins", ECQXt_EOIT, ECQXt_EORT);
    EXPECT_EQ(sqlca.sqlcode, ECQX_INVALID_STMT);
    EXPECT_EQ(state(), "26000");
    // The lookup returns null and also records the error in sqlca, so a caller can check either.
    EXPECT_EQ(ECQXprepared_statement(nullptr, "ins", 6), nullptr);
    EXPECT_EQ(state(), "26000");
    EXPECT_FALSE(ECQXdeallocate(7, 0, nullptr, "ins"));
    EXPECT_EQ(state(), "26000");
    // a cursor on a freed statement
    ECQXdo(8, 0, 1, nullptr, 0, ECQXst_normal, "declare c cursor for $1", ECQXt_char_variable,
           ECQXprepared_statement(nullptr, "ins", 8), 1L, 1L, 1L, ECQXt_NO_INDICATOR, nullptr, 0L, 0L, 0L, ECQXt_EOIT,
           ECQXt_EORT);
    // The lookup runs while the arguments are being prepared and yields null, so ECQXdo is called
    // with a variable that has no address. It must report the missing statement and not read
    // through the pointer.
    EXPECT_EQ(state(), "26000");
    ASSERT_TRUE(ECQXprepare(9, nullptr, 0, "a", "select 1"));
    ASSERT_TRUE(ECQXprepare(9, nullptr, 0, "b", "select 2"));
    // Removes both statements in one call; neither name is found afterwards.
    ASSERT_TRUE(ECQXdeallocate_all(10, 0, nullptr));
    EXPECT_EQ(ECQXprepared_statement(nullptr, "a", 11), nullptr);
    EXPECT_EQ(ECQXprepared_statement(nullptr, "b", 11), nullptr);
}

TEST_F(EcqxLib, ConnectionsByNameAndNone)
{
    // A second log shows which connection a statement went to.
    Log other;
    // The connection added last becomes the current one, so the next statement without a name goes
    // to it and not to "standin".
    ecqx::add_connection("second", std::make_unique<StandIn>(other), true);
    ECQXdo(1, 0, 1, nullptr, 0, ECQXst_normal, "select 1", ECQXt_EOIT, ECQXt_EORT);
    EXPECT_EQ(other.sent.size(), 1u);
    // A name in the fourth argument picks the connection for this one statement; null means the
    // current one.
    ECQXdo(2, 0, 1, "standin", 0, ECQXst_normal, "select 2", ECQXt_EOIT, ECQXt_EORT);
    EXPECT_EQ(log.sent.back(), "exec select 2");
    ASSERT_TRUE(ECQXsetconn(3, "standin"));
    ECQXdo(4, 0, 1, nullptr, 0, ECQXst_normal, "select 4", ECQXt_EOIT, ECQXt_EORT);
    EXPECT_EQ(log.sent.back(), "exec select 4");
    EXPECT_FALSE(ECQXsetconn(5, "nosuch"));
    EXPECT_EQ(state(), "08003");
    ECQXdo(6, 0, 1, "nosuch", 0, ECQXst_normal, "select 6", ECQXt_EOIT, ECQXt_EORT);
    EXPECT_EQ(sqlca.sqlcode, ECQX_NO_CONN);
    // "CURRENT" closes the connection that ECQXsetconn chose above, which is "standin".
    ASSERT_TRUE(ECQXdisconnect(7, "CURRENT"));
    // the current one gone, the remaining one serves
    ECQXdo(8, 0, 1, nullptr, 0, ECQXst_normal, "select 8", ECQXt_EOIT, ECQXt_EORT);
    EXPECT_EQ(other.sent.back(), "exec select 8");
    ASSERT_TRUE(ECQXdisconnect(9, "ALL"));
    ECQXdo(10, 0, 1, nullptr, 0, ECQXst_normal, "select 10", ECQXt_EOIT, ECQXt_EORT);
    EXPECT_EQ(sqlca.sqlcode, ECQX_NO_CONN);
    EXPECT_EQ(state(), "08003");
    // Transaction calls look up the connection in the same way and fail with the same state when
    // there is none.
    EXPECT_FALSE(ECQXtrans(11, nullptr, "commit"));
    EXPECT_EQ(state(), "08003");
}

TEST_F(EcqxLib, AutocommitOffBeginsABlock)
{
    // The new connection becomes current, so all statements below land in this log and the
    // fixture's own log stays empty.
    Log manual;
    ecqx::add_connection("manual", std::make_unique<StandIn>(manual), false);
    ECQXdo(1, 0, 1, nullptr, 0, ECQXst_normal, "insert into t values (1)", ECQXt_EOIT, ECQXt_EORT);
    ECQXdo(2, 0, 1, nullptr, 0, ECQXst_normal, "insert into t values (2)", ECQXt_EOIT, ECQXt_EORT);
    // Three entries for two statements: the block is begun before the first insert, and the second
    // finds in_transaction true and adds nothing.
    ASSERT_EQ(manual.sent.size(), 3u);
    EXPECT_EQ(manual.sent[0], "exec begin transaction");
    EXPECT_EQ(manual.sent[1], "exec insert into t values (1)");
    EXPECT_EQ(manual.sent[2], "exec insert into t values (2)");
    manual.in_tx = false;
    ECQXtrans(3, nullptr, "commit");
    EXPECT_EQ(manual.sent.back(), "exec commit");
    // with autocommit on, no block is begun
    ASSERT_TRUE(ECQXsetcommit(4, "on", nullptr));
    ECQXdo(5, 0, 1, nullptr, 0, ECQXst_normal, "insert into t values (3)", ECQXt_EOIT, ECQXt_EORT);
    EXPECT_EQ(manual.sent.back(), "exec insert into t values (3)");
    EXPECT_EQ(manual.sent[manual.sent.size() - 2], "exec commit");
    EXPECT_EQ(log.sent.size(), 0u);
}

TEST_F(EcqxLib, DescriptorsOverAResult)
{
    // What describing a statement returns: names and types of the columns, but no rows.
    Canned described;
    described.names = {"a", "b"};
    described.types = {23, 25};
    Canned row = described;
    row.rows = {{std::string("5"), std::nullopt}};
    // The empty answer is for the prepare, which takes one from the queue too. Allocating a
    // descriptor sends nothing and needs none.
    log.answers = {Canned{}, described, row};
    ASSERT_TRUE(ECQXprepare(1, nullptr, 0, "sel", "select a, b from t"));
    ASSERT_TRUE(ECQXallocate_desc(2, "d"));
    EXPECT_EQ(ECQXdescribe(3, 0, 0, nullptr, "sel", ECQXt_descriptor, "d", 0L, 0L, 0L, ECQXt_NO_INDICATOR, nullptr, 0L,
                           0L, 0L, ECQXt_EORT),
              1);
    ASSERT_EQ(sqlca.sqlcode, 0) << sqlca.sqlerrm.sqlerrmc;
    int count = 0, type = 0, ind = 0, data = 0;
    char name[16];
    ECQXget_desc_header(4, "d", &count);
    EXPECT_EQ(count, 2);
    // Each item is followed by one five-part variable group without an indicator group, and
    // ECQXd_EODT ends the list. Columns are numbered from 1, so 2 is "b".
    ECQXget_desc(5, "d", 2, ECQXd_name, ECQXt_char, name, 16L, 1L, 16L, ECQXd_type, ECQXt_int, &type, 1L, 1L,
                 long(sizeof(int)), ECQXd_EODT);
    EXPECT_STREQ(name, "b");
    // The type item holds the SQL standard's code and not the server's number, so 25 is
    // translated.
    EXPECT_EQ(type, SQL3_CHARACTER_VARYING);
    EXPECT_EQ(ECQXdo(6, 0, 1, nullptr, 0, ECQXst_normal, "fetch c", ECQXt_EOIT, ECQXt_descriptor, "d", 0L, 0L, 0L,
                     ECQXt_NO_INDICATOR, nullptr, 0L, 0L, 0L, ECQXt_EORT),
              1);
    // The fetch has replaced the plain description in "d", so the items now carry data.
    ECQXget_desc(7, "d", 1, ECQXd_data, ECQXt_int, &data, 1L, 1L, long(sizeof(int)), ECQXd_EODT);
    EXPECT_EQ(data, 5);
    // The null in the second column is read through the indicator item as -1.
    ECQXget_desc(8, "d", 2, ECQXd_indicator, ECQXt_int, &ind, 1L, 1L, long(sizeof(int)), ECQXd_EODT);
    EXPECT_EQ(ind, -1);
    // index 3 of 2, and 0
    EXPECT_FALSE(ECQXget_desc(9, "d", 3, ECQXd_data, ECQXt_int, &data, 1L, 1L, long(sizeof(int)), ECQXd_EODT));
    EXPECT_EQ(state(), "07009");
    EXPECT_FALSE(ECQXget_desc(9, "d", 0, ECQXd_data, ECQXt_int, &data, 1L, 1L, long(sizeof(int)), ECQXd_EODT));
    EXPECT_EQ(state(), "07009");
    // input values set into a descriptor become parameters
    int v1 = 11;
    ASSERT_TRUE(ECQXallocate_desc(10, "in"));
    // The header count says how many items the descriptor has, and with that how many parameters
    // it supplies.
    ECQXset_desc_header(11, "in", 1);
    ECQXset_desc(12, "in", 1, ECQXd_data, ECQXt_int, &v1, 1L, 1L, long(sizeof(int)), ECQXd_EODT);
    ECQXdo(13, 0, 1, nullptr, 0, ECQXst_normal, "select $1 ", ECQXt_descriptor, "in", 0L, 0L, 0L,
           ECQXt_NO_INDICATOR, nullptr, 0L, 0L, 0L, ECQXt_EOIT, ECQXt_EORT);
    EXPECT_EQ(log.params.back()[0], std::optional<std::string>("11"));
    // item numbers up to 65535, the most parameters a statement takes
    EXPECT_TRUE(ECQXset_desc(12, "in", 65535, ECQXd_data, ECQXt_int, &v1, 1L, 1L, long(sizeof(int)), ECQXd_EODT));
    // The limits on both sides: items run from 1 to 65535, so 65536 and 0 are refused with 07009.
    EXPECT_FALSE(ECQXset_desc(12, "in", 65536, ECQXd_data, ECQXt_int, &v1, 1L, 1L, long(sizeof(int)), ECQXd_EODT));
    EXPECT_EQ(state(), "07009");
    EXPECT_FALSE(ECQXset_desc(12, "in", 0, ECQXd_data, ECQXt_int, &v1, 1L, 1L, long(sizeof(int)), ECQXd_EODT));
    EXPECT_EQ(state(), "07009");
    ASSERT_TRUE(ECQXdeallocate_desc(14, "d"));
    // A released name is unknown from then on and gives 33000, both for reading it and for
    // releasing it again.
    EXPECT_FALSE(ECQXget_desc_header(15, "d", &count));
    EXPECT_EQ(state(), "33000");
    EXPECT_FALSE(ECQXdeallocate_desc(16, "d"));
    ECQXdescribe(17, 0, 0, nullptr, "nosuch", ECQXt_descriptor, "in", 0L, 0L, 0L, ECQXt_NO_INDICATOR, nullptr, 0L,
                 0L, 0L, ECQXt_EORT);
    EXPECT_EQ(state(), "26000");
}

// A numeric column's precision and scale come from its type modifier; other columns have neither.
TEST_F(EcqxLib, DescriptorPrecisionAndScaleOfNumeric)
{
    Canned described;
    described.names = {"n", "plain", "i"};
    described.types = {1700, 1700, 23};
    // The modifier packs the precision into the upper 16 bits and the scale into the lower, plus
    // 4. For numeric(10,3) that is 655363 + 4 = 655367; taking off the 4 and splitting gives 10
    // and 3 again. -1 means that no precision was declared.
    described.mods = {((10 << 16) | 3) + 4, -1, -1};
    log.answers = {Canned{}, described};
    ASSERT_TRUE(ECQXprepare(1, nullptr, 0, "sel", "select n, plain, i from t"));
    ASSERT_TRUE(ECQXallocate_desc(2, "d"));
    ASSERT_EQ(ECQXdescribe(3, 0, 0, nullptr, "sel", ECQXt_descriptor, "d", 0L, 0L, 0L, ECQXt_NO_INDICATOR, nullptr, 0L,
                           0L, 0L, ECQXt_EORT),
              1);
    const int expected[][2] = {{10, 3}, {0, 0}, {0, 0}};
    for (int col = 1; col <= 3; col++) {
        // Started at -1, so the expected 0 for columns without a modifier has to be written by the
        // call.
        int precision = -1, scale = -1;
        ECQXget_desc(4, "d", col, ECQXd_precision, ECQXt_int, &precision, 1L, 1L, long(sizeof(int)), ECQXd_scale,
                     ECQXt_int, &scale, 1L, 1L, long(sizeof(int)), ECQXd_EODT);
        EXPECT_EQ(precision, expected[col - 1][0]) << col;
        EXPECT_EQ(scale, expected[col - 1][1]) << col;
    }
    ASSERT_TRUE(ECQXdeallocate_desc(5, "d"));
}

// One connection per thread: each thread's calls go to the connection it made, each has its own sqlca.
TEST_F(EcqxLib, ThreadsWithAConnectionEach)
{
    constexpr int kCalls = 2000;
    // Each thread touches just the log and the flag with its own index, so the test needs no lock;
    // the main thread reads them after the joins.
    Log logs[2];
    bool own_outcome[2] = {true, true};
    auto work = [&](int t) {
        std::string name = "thread" + std::to_string(t);
        // Called inside the thread, because the statements below name no connection and must find
        // the one their own thread added.
        ecqx::add_connection(name.c_str(), std::make_unique<StandIn>(logs[t]), true);
        for (int i = 0; i < kCalls; i++) {
            if (t == 0) {
                // Thread 0 provokes an error in every round. If sqlca were shared, thread 1 would
                // now and then see this state instead of its own success. The failed call must
                // also leave the current connection in place, since the next statement relies on
                // it.
                ECQXsetconn(1, "nosuch");
                own_outcome[t] = own_outcome[t] && std::string(sqlca.sqlstate, 5) == "08003";
            }
            ECQXdo(2, 0, 1, nullptr, 0, ECQXst_normal, "select 1", ECQXt_EOIT, ECQXt_EORT);
            // Joined with the earlier rounds, so one wrong outcome among the 2000 keeps the flag
            // false to the end.
            own_outcome[t] = own_outcome[t] && sqlca.sqlcode == 0;
        }
    };
    std::thread a(work, 0), b(work, 1);
    a.join();
    b.join();
    // An exact count: a statement sent over the wrong connection would make one log too long and
    // the other too short. The failing ECQXsetconn calls send nothing.
    EXPECT_EQ(logs[0].sent.size(), size_t(kCalls));
    EXPECT_EQ(logs[1].sent.size(), size_t(kCalls));
    EXPECT_TRUE(own_outcome[0]);
    EXPECT_TRUE(own_outcome[1]);
    EXPECT_EQ(log.sent.size(), 0u);
}

TEST_F(EcqxLib, RegisteredVariablesAndSqlcaReset)
{
    int x = 0, y = 0;
    // Addresses are registered under a number and read back by it; a number that was not
    // registered gives null.
    ECQXset_var(0, &x, 1);
    ECQXset_var(1, &y, 1);
    EXPECT_EQ(ECQXget_var(0), &x);
    EXPECT_EQ(ECQXget_var(1), &y);
    EXPECT_EQ(ECQXget_var(2), nullptr);
    // Fails on purpose, so the reset below has a code, a state and a message to clear.
    ECQXsetconn(2, "nosuch");
    EXPECT_LT(sqlca.sqlcode, 0);
    ECQX_informix_reset_sqlca();
    EXPECT_EQ(sqlca.sqlcode, 0);
    EXPECT_EQ(state(), "00000");
    // The message length is cleared as well, so no old text is taken for a current one.
    EXPECT_EQ(sqlca.sqlerrm.sqlerrml, 0);
}

} // namespace
