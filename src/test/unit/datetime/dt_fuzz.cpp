// Inputs and the input-function call shared by the fuzz runs.
#include "dt_fuzz.h"

#include "corvex.h"

#include "fmgr.h"
#include "test_support.h"
#include "utils/fmgrprotos.h"

namespace dtfuzz {

namespace {

// Holds the shared material of the fuzz runs: starting texts, fragments to splice into them, and
// one guarded call of a date/time input function. A caller picks an index below function_count and
// passes it with a text to run_one, which parses the text, prints the value with the matching
// output function and reports whether both steps worked.
struct InputFunction {
    QxFunction in;
    QxFunction out;
};

// The position in this table is the `which` of run_one, so reordering or inserting entries changes
// the function that a stored fuzz input or a seeded run reaches.
const InputFunction functions[] = {
    {date_in, date_out},       {time_in, time_out},           {timetz_in, timetz_out},
    {timestamp_in, timestamp_out}, {timestamptz_in, timestamptz_out}, {interval_in, interval_out},
    {abstimein, abstimeout},   {reltimein, reltimeout},       {tintervalin, tintervalout},
};

} // namespace

const std::vector<std::string> &seed_inputs()
{
    static const std::vector<std::string> seeds = {
        "2001-02-03 04:05:06.789-08", "February 3, 2001", "01/02/03", "J2451545.5", "20010203T040506",
        "epoch", "infinity", "-infinity", "now", "today", "allballs", "04:05:06 PST", "12:30 PM",
        "2001-02-03 04:05 America/New_York", "Wed Dec 17 07:37:16.5 1997 PST", "1997-12-17T07:37:16.5-08:00",
        "17.12.1997 07:37:16.5 PST", "0044-03-15 BC", "1 year 2 mons 3 days 04:05:06", "@ 1 hour 30 minutes ago",
        "P1Y2M3DT4H5M6S", "P0001-02-03T04:05:06", "-1 2:03:04", "1-2", "1.5 weeks", "[\"epoch\" \"infinity\"]",
        "j2451545+08", "2001.032", "040506-08", "24:00:00", "5874897-12-31", "294276-12-31 23:59:59.999999",
    };
    return seeds;
}

// Besides separators and words it has numbers at and beyond the int32 limits, to push mutated
// fields toward overflow.
const std::vector<std::string> &dictionary()
{
    static const std::vector<std::string> words = {
        " ", "-", "+", ":", ".", "/", "T", "P", "j", "BC", "AD", "am", "pm", "PST", "dst", "ago", "@", "\"",
        "[", "]", "Europe/London", "Etc/GMT+5", "year", "mons", "days", "hours", "microseconds", "current",
        "invalid", "99999999999", "-2147483648", "2147483647", "e300", "0.9999999", "Feb", "sept", "thursday",
        ",", "'", "_", "1e5", "nan", "--", "::", "..",
    };
    return words;
}

int function_count()
{
    return static_cast<int>(std::size(functions));
}

// The index is not checked, so `which` must lie from 0 to function_count() - 1. An error from the
// output function also gives false, and then *context keeps its old content.
bool run_one(const std::string &text, int which, std::string *context)
{
    const InputFunction &f = functions[which];
    bool ok = false;
    // One context per call keeps memory from piling up over tens of thousands of inputs. The
    // printed text is copied into *context before this context ends.
    ScratchContext scratch("fuzz");
    auto err = catch_error([&] {
        Datum v = DirectFunctionCall3(f.in, CStringGetDatum(text.c_str()), ObjectIdGetDatum(InvalidOid),
                                      Int32GetDatum(-1));
        char *printed = DatumGetCString(DirectFunctionCall1(f.out, v));
        *context = printed;
        ok = true;
    });
    // A more severe level ends the process, which makes the fuzz run stop at that input.
    if (err && err->level != ERROR)
        abort(); /* only ERROR reports may come back */
    return ok;
}

} // namespace dtfuzz
