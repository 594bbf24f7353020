/*
 * The node text form, writer: nodeToString and the shapes that every
 * per-kind writer uses (tokens, lists, bitmap sets, values, datums), plus the
 * per-kind writers that depart from the field rules. The ordinary per-kind
 * writers are generated from the node descriptions (outfuncs.gen.cpp).
 *
 * The text is stored in catalog columns, so every detail here is a stored
 * format that later builds must keep reading.
 */
#include "corvex.h"

#include "miscadmin.h"
#include "nodes/outfuncs.h"
#include "nodes/outfuncs_gen.h"
#include "utils/datum.h"

static bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

void _outToken(StringInfo str, const char *s)
{
    if (s == nullptr || *s == '\0') {
        appendStringInfoString(str, "<>");
        return;
    }
    /* Keep a token from reading back as a number, a String value or "<>". */
    if (*s == '<' || *s == '"' || is_digit(*s) ||
        ((*s == '+' || *s == '-') && (is_digit(s[1]) || s[1] == '.')))
        appendStringInfoChar(str, '\\');
    for (; *s != '\0'; s++) {
        char c = *s;
        if (c == ' ' || c == '\n' || c == '\t' || c == '(' || c == ')' || c == '{' || c == '}' ||
            c == '\\')
            appendStringInfoChar(str, '\\');
        appendStringInfoChar(str, c);
    }
}

void _outChar(StringInfo str, char c)
{
    /*
     * Written bare, a NUL would end the whole text and a blank, a bracket or
     * a backslash would split or join tokens; those are escaped (the NUL is
     * "<>") so that every character reads back. Any other character, the
     * usual letter among them, is the bare character.
     */
    switch (c) {
    case '\0':
        appendStringInfoString(str, "<>");
        return;
    case ' ':
    case '\t':
    case '\n':
    case '(':
    case ')':
    case '{':
    case '}':
    case '\\':
        appendStringInfoChar(str, '\\');
        break;
    default:
        break;
    }
    appendStringInfoChar(str, c);
}

void _outList(StringInfo str, const List *list)
{
    if (list == NIL) {
        appendStringInfoString(str, "<>");
        return;
    }
    appendStringInfoChar(str, '(');
    switch (list->type) {
    case T_List:
        for (const ListItem *cell = list->head; cell != nullptr; cell = cell->next) {
            _outNode(str, lfirst(cell));
            if (cell->next != nullptr)
                appendStringInfoChar(str, ' ');
        }
        break;
    case T_IntList:
        appendStringInfoChar(str, 'i');
        for (const ListItem *cell = list->head; cell != nullptr; cell = cell->next)
            appendStringInfo(str, " %d", (int) lfirst_int(cell));
        break;
    case T_OidList:
        appendStringInfoChar(str, 'o');
        for (const ListItem *cell = list->head; cell != nullptr; cell = cell->next)
            appendStringInfo(str, " %u", (unsigned int) lfirst_oid(cell));
        break;
    default:
        elog(ERROR, "unrecognized list node type: %d", (int) list->type);
    }
    appendStringInfoChar(str, ')');
}

void _outBitmapset(StringInfo str, const Bitmapset *bms)
{
    appendStringInfoString(str, "(b");
    Bitmapset *tmp = bms_copy(bms);
    int x;
    while ((x = bms_first_member(tmp)) >= 0)
        appendStringInfo(str, " %d", x);
    bms_free(tmp);
    appendStringInfoChar(str, ')');
}

void _outValue(StringInfo str, const Value *value)
{
    switch (value->type) {
    case T_Integer:
        appendStringInfo(str, INT64_FORMAT, value->val.ival);
        break;
    case T_Float:
    case T_BitString:
        /* The text exactly as the scanner kept it. */
        appendStringInfoString(str, value->val.str);
        break;
    case T_String:
        appendStringInfoChar(str, '"');
        _outToken(str, value->val.str);
        appendStringInfoChar(str, '"');
        break;
    default:
        elog(ERROR, "unrecognized node type: %d", (int) value->type);
    }
}

void _outDatum(StringInfo str, Datum value, int typlen, bool typbyval)
{
    Size length = datumGetSize(value, typbyval, typlen);
    if (typbyval) {
        /* The word's value, most significant byte first, whatever the host's order. */
        appendStringInfo(str, "%u [ ", (unsigned int) length);
        for (int i = (int) sizeof(Datum) - 1; i >= 0; i--)
            appendStringInfo(str, "%d ", (int) (signed char) ((value >> (8 * i)) & 0xff));
        appendStringInfoChar(str, ']');
        return;
    }
    const char *s = (const char *) DatumGetPointer(value);
    if (s == nullptr) {
        appendStringInfoString(str, "0 [ ]");
        return;
    }
    appendStringInfo(str, "%u [ ", (unsigned int) length);
    for (Size i = 0; i < length; i++)
        appendStringInfo(str, "%d ", (int) (signed char) s[i]);
    appendStringInfoChar(str, ']');
}

void _outNode(StringInfo str, const void *obj)
{
    if (obj == nullptr) {
        appendStringInfoString(str, "<>");
        return;
    }
    /* A tree too deep for the stack fails cleanly here. */
    check_stack_depth();
    switch (nodeTag(obj)) {
    case T_List:
    case T_IntList:
    case T_OidList:
        _outList(str, (const List *) obj);
        return;
    case T_Integer:
    case T_Float:
    case T_String:
    case T_BitString:
        _outValue(str, (const Value *) obj);
        return;
    default:
        break;
    }
    appendStringInfoChar(str, '{');
    if (!_outNodeFields(str, obj))
        elog(WARNING, "could not dump unrecognized node type: %d", (int) nodeTag(obj));
    appendStringInfoChar(str, '}');
}

char *nodeToString(const void *obj)
{
    StringInfoData str;
    initStringInfo(&str);
    _outNode(&str, obj);
    return str.data;
}

/*
 * Const writes its value last, after the flags that say how to read it, and
 * "<>" in its place when the constant is NULL.
 */
void _outConst(StringInfo str, const Const *node)
{
    appendStringInfoString(str, "CONST");
    appendStringInfo(str, " :consttype %u", (unsigned int) node->consttype);
    appendStringInfo(str, " :consttypmod %d", (int) node->consttypmod);
    appendStringInfo(str, " :constcollid %u", (unsigned int) node->constcollid);
    appendStringInfo(str, " :constlen %d", (int) node->constlen);
    appendStringInfo(str, " :constbyval %s", node->constbyval ? "true" : "false");
    appendStringInfo(str, " :constisnull %s", node->constisnull ? "true" : "false");
    appendStringInfo(str, " :location %d", (int) node->location);
    appendStringInfoString(str, " :constvalue ");
    if (node->constisnull)
        appendStringInfoString(str, "<>");
    else
        _outDatum(str, node->constvalue, node->constlen, node->constbyval);
}

/* BoolExpr writes its operator as a word. */
void _outBoolExpr(StringInfo str, const BoolExpr *node)
{
    const char *opstr = nullptr;
    switch (node->boolop) {
    case BOOL_AND:
        opstr = "and";
        break;
    case BOOL_OR:
        opstr = "or";
        break;
    case BOOL_NOT:
        opstr = "not";
        break;
    }
    appendStringInfoString(str, "BOOLEXPR :boolop ");
    _outToken(str, opstr);
    appendStringInfoString(str, " :args ");
    _outNode(str, node->args);
    appendStringInfo(str, " :location %d", (int) node->location);
}
