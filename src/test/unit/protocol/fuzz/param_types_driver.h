// One fuzz step over the parameter types and values of the extended query
// protocol: bytes become a client's Parse (statement, parameter count and
// type OIDs), Bind (format codes, parameter count, lengths, values, result
// formats), Describe, Execute and Sync, sometimes inside a transaction block
// that an error leaves failed; the main loop's message handling of a
// template1 backend answers them. Every answer must be success or a
// user-facing error: an internal error (XX000) is a finding. Shared by the
// seeded mutation tests and the libFuzzer target.
#pragma once

#include "corvex.h"

#include "support/raw_protocol.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace param_types_fuzz {

// Reads the input a byte at a time; past its end every read is 0.
class ByteSource {
  public:
    ByteSource(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint32_t u32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++)
            v = (v << 8) | u8();
        return v;
    }
    template <typename T, size_t N> const T &pick(const T (&from)[N]) { return from[u8() % N]; }

  private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

// Type OIDs worth meeting: 0 (left to the server), plain and array types and
// unknown (the first RealTypes entries), pseudo and polymorphic types, holes
// between OIDs, the extremes; other OIDs come from the input itself.
constexpr int RealTypes = 20;
constexpr uint32_t TypeOids[] = {0,    16,   17,   18,   19,   20,   21,   23,   25,   26,   700,
                                 701,  705,  1007, 1009, 1043, 1082, 1114, 1186, 1700, 2249, 2275,
                                 2276, 2277, 2278, 2279, 2281, 2283, 1,    32,   99,   65535, 4294967295u};

const char *const Statements[] = {
    "SELECT $1",        "SELECT $1::text",     "SELECT 1",     "",
    "SELECT $1, $2",    "SELECT $1 = $2",      "SELECT $3",    "SELECT $1 IS NULL",
    "SELECT $1 || 'x'", "SELECT $2::int4 + 1", "SELECT 1 / 0", "COMMIT",
};

const char *const TextValues[] = {"1", "-1", "0", "t", "abc", "{1,2}", "2026-12-28", "1 day", "NaN", "", "\\x00",
                                  "(1,2)"};

// The message stream the input stands for, one entry per message.
inline std::vector<std::string> messages(const uint8_t *data, size_t size)
{
    ByteSource in(data, size);
    std::vector<std::string> out;
    uint8_t flags = in.u8();
    /* Some streams run in a block that a failing statement leaves aborted. */
    if (flags & 1)
        out.push_back(MessageBuilder().str("BEGIN").message('Q'));
    if ((flags & 3) == 3)
        out.push_back(MessageBuilder().str("SELECT 1 / 0").message('Q'));

    /* A named statement outlives the step (and a failed block): later steps bind it again. */
    const char *name = (flags & 4) ? "s" : "";
    int ntypes = in.u8() % 4;
    MessageBuilder parse;
    parse.str(name).str(in.pick(Statements)).int16(ntypes);
    for (int i = 0; i < ntypes; i++)
        parse.int32((int32_t) ((in.u8() & 15) != 0 ? in.pick(TypeOids) : in.u32()));
    out.push_back(parse.message('P'));

    /* The parameter count mostly matches what a statement may need; format codes sometimes disagree. */
    int nparams = (in.u8() & 7) != 0 ? ntypes : in.u8() % 5;
    uint8_t formatChoice = in.u8() % 8;
    int nformats = formatChoice < 3 ? 0 : formatChoice < 6 ? 1 : formatChoice == 6 ? nparams : in.u8() % 4;
    MessageBuilder bind;
    bind.str("").str(name).int16(nformats);
    std::vector<int> formats;
    for (int i = 0; i < nformats; i++) {
        uint8_t f = in.u8();
        formats.push_back(f < 250 ? (f & 3) == 0 : (int16_t) in.u32());
        bind.int16(formats.back());
    }
    bind.int16(nparams);
    for (int i = 0; i < nparams; i++) {
        uint8_t kind = in.u8();
        bool binary = nformats == 1 ? formats[0] == 1 : i < nformats && formats[(size_t) i] == 1;
        std::string value;
        if (!binary && (kind & 4) == 0) {
            value = in.pick(TextValues);
        } else {
            int len = in.u8() % 12;
            for (int b = 0; b < len; b++)
                value.push_back((char) in.u8());
        }
        if ((kind & 3) == 0) {
            bind.int32(-1);
        } else {
            /* Now and then the length claims more or fewer bytes than follow. */
            int32_t claimed = (kind & 0xF0) == 0xF0 ? (int32_t) in.u8() - 8 : (int32_t) value.size();
            bind.int32(claimed).bytes(value);
        }
    }
    int nresults = in.u8() % 3;
    bind.int16(nresults);
    for (int i = 0; i < nresults; i++) {
        uint8_t f = in.u8();
        bind.int16(f < 250 ? (f & 3) == 0 : (int16_t) in.u32());
    }
    out.push_back(bind.message('B'));

    out.push_back(MessageBuilder().int8('S').str(name).message('D'));
    out.push_back(MessageBuilder().int8('P').str("").message('D'));
    out.push_back(MessageBuilder().str("").int32(in.u8() % 3).message('E'));
    out.push_back(MessageBuilder().message('S'));
    if (flags & 8)
        out.push_back(MessageBuilder().int8('S').str("s").message('C'));
    /* Leaves the session outside any block for the next step. */
    out.push_back(MessageBuilder().str("ROLLBACK").message('Q'));
    return out;
}

// What one stream came to: whether it returned a row, whether something
// was refused, and the internal errors among its answers ("" when none).
struct StepResult {
    bool executed = false;
    bool refused = false;
    std::string problem;
};

// Serves the stream through the main loop's message handling in this
// backend (a template1 backend with a transaction open).
inline StepResult step(const std::vector<std::string> &stream)
{
    StepResult result;
    for (const std::string &line : serve_messages(stream)) {
        if (line.rfind("E XX000", 0) == 0)
            result.problem += (result.problem.empty() ? "" : "; ") + line;
        else if (line.rfind("E ", 0) == 0 && line.rfind("E 25P01", 0) != 0)
            result.refused = true;
        else if (line.rfind("D ", 0) == 0)
            result.executed = true;
    }
    return result;
}

} // namespace param_types_fuzz
