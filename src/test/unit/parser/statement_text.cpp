// The statements and statement parts that have no text form of their own,
// written field by field in the text form's layout (" :field value" in
// declaration order), so the golden trees read like the written nodes. The
// fields come from the node descriptions (src/include/nodes/defs), through
// the generated nodes/fieldtext_gen.h.
#include "parse_support.h"

#include "lib/stringinfo.h"
#include "nodes/fieldtext_gen.h"
#include "nodes/outfuncs.h"

#include <string>

namespace {

struct FieldWriter {
    std::string s;

    void begin(const char *label) { s = std::string("{") + label; }
    void node(const char *name, const void *value)
    {
        s += std::string(" :") + name + " " + tree_text((const Node *) value);
    }
    void string(const char *name, const char *value)
    {
        StringInfoData buf;
        initStringInfo(&buf);
        _outToken(&buf, value);
        s += std::string(" :") + name + " " + buf.data;
        pfree(buf.data);
    }
    void character(const char *name, char value)
    {
        StringInfoData buf;
        initStringInfo(&buf);
        _outChar(&buf, value);
        s += std::string(" :") + name + " " + buf.data;
        pfree(buf.data);
    }
    void boolean(const char *name, bool value) { s += std::string(" :") + name + (value ? " true" : " false"); }
    void integer(const char *name, long long value) { s += std::string(" :") + name + " " + std::to_string(value); }
};

} // namespace

// The text of a node without a text form of its own, or an empty string.
std::string statement_text(const Node *node)
{
    FieldWriter w;
    if (!nodefieldtext::write_fields(w, node))
        return std::string();
    return w.s + "}";
}
