/*
 * EXPLAIN's emitters: properties, lists and groups written in text, XML,
 * JSON or YAML. Callers name a property once; quoting, separators and
 * nesting are decided here.
 */
#include "corvex.h"

#include "commands/explain.h"
#include "nodes/list.h"
#include "utils/json.h"
#include "utils/xml.h"

#include <cstdio>

namespace {

// Each nesting level is two spaces wide, so indent 3 gives six spaces. YAML depends on that width,
// because "- " also takes two columns.
void appendIndent(ExplainContext *es) { appendStringInfoSpaces(es->output, es->indent * 2); }

/* YAML values are quoted the way JSON quotes strings. */
void escape_yaml(StringInfo buf, const char *str) { escape_json(buf, str); }

/* Before every JSON member: a comma after the previous one, then a new line. */
void ExplainJSONLineEnding(ExplainContext *es)
{
    Assert(es->format == EXPLAIN_FORMAT_JSON);
    // The head of groupingStack belongs to the innermost open group: 0 means nothing has been
    // written in it yet, 1 means the next member needs a separator. The entry is changed in place,
    // so the stack must not be empty. ExplainBeginOutput pushes the first entry.
    if (linitial_int(es->groupingStack) != 0)
        appendStringInfoChar(es->output, ',');
    else
        linitial_int(es->groupingStack) = 1;
    appendStringInfoChar(es->output, '\n');
}

/* Before every YAML member: the first continues the current line, later ones start a new one. */
void ExplainYAMLLineStarting(ExplainContext *es)
{
    Assert(es->format == EXPLAIN_FORMAT_YAML);
    if (linitial_int(es->groupingStack) == 0) {
        linitial_int(es->groupingStack) = 1;
    } else {
        // No break is written after a member, so each later one has to end the previous line
        // itself. The indent then lines it up with the first member, which followed "- " on the
        // same line.
        appendStringInfoChar(es->output, '\n');
        appendIndent(es);
    }
}

// The value arrives already formatted as text. Text and XML end their own line, while JSON and
// YAML leave it open because the next member or the closing bracket supplies the break. The
// numeric flag matters only to those two.
void ExplainProperty(const char *qlabel, const char *value, bool numeric, ExplainContext *es)
{
    switch (es->format) {
    case EXPLAIN_FORMAT_TEXT:
        appendIndent(es);
        appendStringInfo(es->output, "%s: %s\n", qlabel, value);
        break;
    case EXPLAIN_FORMAT_XML: {
        appendIndent(es);
        // X_NOWHITESPACE keeps tag, value and closing tag on one line, so no stray whitespace
        // becomes part of the element's content. The indent and the newline are therefore written
        // here instead.
        ExplainXMLTag(qlabel, X_OPENING | X_NOWHITESPACE, es);
        char *str = escape_xml(value);
        appendStringInfoString(es->output, str);
        pfree(str);
        ExplainXMLTag(qlabel, X_CLOSING | X_NOWHITESPACE, es);
        appendStringInfoChar(es->output, '\n');
        break;
    }
    case EXPLAIN_FORMAT_JSON:
        ExplainJSONLineEnding(es);
        appendIndent(es);
        escape_json(es->output, qlabel);
        appendStringInfoString(es->output, ": ");
        // A numeric value is copied verbatim and must already be a legal JSON number. The integer
        // 42 comes out as 42, while the text "42" keeps its quotes.
        if (numeric)
            appendStringInfoString(es->output, value);
        else
            escape_json(es->output, value);
        break;
    case EXPLAIN_FORMAT_YAML:
        ExplainYAMLLineStarting(es);
        appendStringInfo(es->output, "%s: ", qlabel);
        if (numeric)
            appendStringInfoString(es->output, value);
        else
            escape_yaml(es->output, value);
        break;
    }
}

/* A character that may stand in an XML name here; the rest become "-" so every document is well-formed. */
bool xml_name_char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}

} // namespace

// Resets the whole context, so options such as the format must be set after this call, and a
// context already in use loses its pointer to earlier output.
void ExplainInitState(ExplainContext *es)
{
    *es = ExplainContext{};
    es->costs = true;
    es->output = makeStringInfo();
}

// Without X_CLOSING or X_CLOSE_IMMEDIATE the result is a plain opening tag; X_OPENING itself is
// never tested. Opening and closing calls must pass the same name, since both map it alike: "Sort
// Key" becomes Sort-Key in each.
void ExplainXMLTag(const char *tagname, int flags, ExplainContext *es)
{
    if ((flags & X_NOWHITESPACE) == 0)
        appendIndent(es);
    appendStringInfoCharMacro(es->output, '<');
    if ((flags & X_CLOSING) != 0)
        appendStringInfoCharMacro(es->output, '/');
    for (const char *s = tagname; *s != '\0'; s++)
        appendStringInfoCharMacro(es->output, xml_name_char(*s) ? *s : '-');
    if ((flags & X_CLOSE_IMMEDIATE) != 0)
        appendStringInfoString(es->output, " /");
    appendStringInfoCharMacro(es->output, '>');
    if ((flags & X_NOWHITESPACE) == 0)
        appendStringInfoCharMacro(es->output, '\n');
}

void ExplainPropertyText(const char *qlabel, const char *value, ExplainContext *es)
{
    ExplainProperty(qlabel, value, false, es);
}

void ExplainPropertyInteger(const char *qlabel, int value, ExplainContext *es)
{
    char buf[32];
    snprintf(buf, sizeof(buf), "%d", value);
    ExplainProperty(qlabel, buf, true, es);
}

void ExplainPropertyLong(const char *qlabel, long value, ExplainContext *es)
{
    // A 64-bit long needs at most 20 characters including the sign, plus the terminator, so 32
    // bytes are enough.
    char buf[32];
    snprintf(buf, sizeof(buf), "%ld", value);
    ExplainProperty(qlabel, buf, true, es);
}

void ExplainPropertyFloat(const char *qlabel, double value, int ndigits, ExplainContext *es)
{
    char buf[256];
    // ndigits counts the digits after the decimal point: 0.12345 with ndigits 3 is written as
    // 0.123.
    snprintf(buf, sizeof(buf), "%.*f", ndigits, value);
    ExplainProperty(qlabel, buf, true, es);
}

// Every element of data must be a NUL-terminated string, as the cells are cast without a check.
// The whole list counts as one member of the enclosing group, so the grouping stack is touched
// once, not per item.
void ExplainPropertyList(const char *qlabel, List *data, ExplainContext *es)
{
    ListItem *lc;
    bool first = true;
    switch (es->format) {
    case EXPLAIN_FORMAT_TEXT:
        appendIndent(es);
        appendStringInfo(es->output, "%s: ", qlabel);
        foreach (lc, data) {
            if (!first)
                appendStringInfoString(es->output, ", ");
            appendStringInfoString(es->output, (const char *) lfirst(lc));
            first = false;
        }
        appendStringInfoChar(es->output, '\n');
        break;
    case EXPLAIN_FORMAT_XML:
        ExplainXMLTag(qlabel, X_OPENING, es);
        foreach (lc, data) {
            // es->indent stays unchanged for the items, so the extra level is added by hand: at
            // indent 1 each item starts after four spaces.
            appendStringInfoSpaces(es->output, es->indent * 2 + 2);
            appendStringInfoString(es->output, "<Item>");
            char *str = escape_xml((const char *) lfirst(lc));
            appendStringInfoString(es->output, str);
            pfree(str);
            appendStringInfoString(es->output, "</Item>\n");
        }
        ExplainXMLTag(qlabel, X_CLOSING, es);
        break;
    case EXPLAIN_FORMAT_JSON:
        ExplainJSONLineEnding(es);
        appendIndent(es);
        escape_json(es->output, qlabel);
        appendStringInfoString(es->output, ": [");
        foreach (lc, data) {
            if (!first)
                appendStringInfoString(es->output, ", ");
            escape_json(es->output, (const char *) lfirst(lc));
            first = false;
        }
        appendStringInfoChar(es->output, ']');
        break;
    case EXPLAIN_FORMAT_YAML:
        ExplainYAMLLineStarting(es);
        appendStringInfo(es->output, "%s: ", qlabel);
        foreach (lc, data) {
            // The break comes before each item and none follows the last, because the next YAML
            // member begins its own line.
            appendStringInfoChar(es->output, '\n');
            appendStringInfoSpaces(es->output, es->indent * 2 + 2);
            appendStringInfoString(es->output, "- ");
            escape_yaml(es->output, (const char *) lfirst(lc));
        }
        break;
    }
}

// labelname is this group's own key in its parent, while labeled says whether its children carry
// keys, which picks the JSON bracket. A "Plans" array has a label but passes labeled as false.
// Text writes nothing and leaves indent alone.
void ExplainOpenGroup(const char *objtype, const char *labelname, bool labeled, ExplainContext *es)
{
    switch (es->format) {
    case EXPLAIN_FORMAT_TEXT:
        break;
    case EXPLAIN_FORMAT_XML:
        ExplainXMLTag(objtype, X_OPENING, es);
        es->indent++;
        break;
    case EXPLAIN_FORMAT_JSON:
        ExplainJSONLineEnding(es);
        appendIndent(es);
        if (labelname != nullptr) {
            escape_json(es->output, labelname);
            appendStringInfoString(es->output, ": ");
        }
        appendStringInfoChar(es->output, labeled ? '{' : '[');
        // The separator above had to consult the parent's entry, so the new group's 0 is pushed
        // only after it.
        es->groupingStack = lcons_int(0, es->groupingStack);
        es->indent++;
        break;
    case EXPLAIN_FORMAT_YAML:
        ExplainYAMLLineStarting(es);
        if (labelname != nullptr) {
            appendStringInfo(es->output, "%s: ", labelname);
            // Starting at 1 makes the first child go to a new, deeper line below "label: ". The
            // unlabeled case starts at 0 so that its first child follows "- " directly.
            es->groupingStack = lcons_int(1, es->groupingStack);
        } else {
            appendStringInfoString(es->output, "- ");
            es->groupingStack = lcons_int(0, es->groupingStack);
        }
        es->indent++;
        break;
    }
}

// Must mirror the matching ExplainOpenGroup, with the same objtype and labeled, or the XML tags or
// JSON brackets will not pair up.
void ExplainCloseGroup(const char *objtype, const char *, bool labeled, ExplainContext *es)
{
    switch (es->format) {
    case EXPLAIN_FORMAT_TEXT:
        break;
    case EXPLAIN_FORMAT_XML:
        // The indent drops first so that the closing tag lines up with its opening one.
        es->indent--;
        ExplainXMLTag(objtype, X_CLOSING, es);
        break;
    case EXPLAIN_FORMAT_JSON:
        es->indent--;
        appendStringInfoChar(es->output, '\n');
        appendIndent(es);
        appendStringInfoChar(es->output, labeled ? '}' : ']');
        // Popping uncovers the parent's entry, already set to 1 when this group was opened, so a
        // following sibling gets its comma.
        es->groupingStack = list_delete_first(es->groupingStack);
        break;
    case EXPLAIN_FORMAT_YAML:
        es->indent--;
        // YAML has no closing mark; the smaller indent of the next line ends the group.
        es->groupingStack = list_delete_first(es->groupingStack);
        break;
    }
}

// Writes a childless entry, so neither indent nor the stack depth changes. JSON and YAML give
// objtype as a string value, XML as a self-closed tag such as <Name />.
void ExplainDummyGroup(const char *objtype, const char *labelname, ExplainContext *es)
{
    switch (es->format) {
    case EXPLAIN_FORMAT_TEXT:
        break;
    case EXPLAIN_FORMAT_XML:
        ExplainXMLTag(objtype, X_CLOSE_IMMEDIATE, es);
        break;
    case EXPLAIN_FORMAT_JSON:
        ExplainJSONLineEnding(es);
        appendIndent(es);
        if (labelname != nullptr) {
            escape_json(es->output, labelname);
            appendStringInfoString(es->output, ": ");
        }
        escape_json(es->output, objtype);
        break;
    case EXPLAIN_FORMAT_YAML:
        ExplainYAMLLineStarting(es);
        if (labelname != nullptr) {
            escape_yaml(es->output, labelname);
            appendStringInfoString(es->output, ": ");
        } else {
            appendStringInfoString(es->output, "- ");
        }
        escape_yaml(es->output, objtype);
        break;
    }
}

// For JSON and YAML this must run before any property or group, since it pushes the outermost
// stack entry. YAML leaves indent at its current level because its top-level items need no
// enclosing bracket.
void ExplainBeginOutput(ExplainContext *es)
{
    switch (es->format) {
    case EXPLAIN_FORMAT_TEXT:
        break;
    case EXPLAIN_FORMAT_XML:
        appendStringInfo(es->output, "<explain xmlns=\"%s\">\n", EXPLAIN_XML_NAMESPACE);
        es->indent++;
        break;
    case EXPLAIN_FORMAT_JSON:
        appendStringInfoChar(es->output, '[');
        es->groupingStack = lcons_int(0, es->groupingStack);
        es->indent++;
        break;
    case EXPLAIN_FORMAT_YAML:
        es->groupingStack = lcons_int(0, es->groupingStack);
        break;
    }
}

// Call it once all groups are closed, so that the entry popped here is the one ExplainBeginOutput
// pushed and indent returns to its starting value.
void ExplainEndOutput(ExplainContext *es)
{
    switch (es->format) {
    case EXPLAIN_FORMAT_TEXT:
        break;
    case EXPLAIN_FORMAT_XML:
        es->indent--;
        appendStringInfoString(es->output, "</explain>");
        break;
    case EXPLAIN_FORMAT_JSON:
        es->indent--;
        appendStringInfoString(es->output, "\n]");
        es->groupingStack = list_delete_first(es->groupingStack);
        break;
    case EXPLAIN_FORMAT_YAML:
        es->groupingStack = list_delete_first(es->groupingStack);
        break;
    }
}

void ExplainSeparatePlans(ExplainContext *es)
{
    // The other formats need nothing here: tags or the grouping stack already keep plans apart.
    if (es->format == EXPLAIN_FORMAT_TEXT)
        appendStringInfoChar(es->output, '\n');
}
