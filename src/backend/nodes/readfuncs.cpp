/*
 * The node text form, reader: the field readers that the per-kind readers
 * use, bitmap sets and datums, and the per-kind readers that depart from the
 * field rules. The ordinary per-kind readers and the label dispatch are
 * generated from the node descriptions (readfuncs.gen.cpp).
 */
#include "corvex.h"

#include "nodes/readfuncs.h"
#include "nodes/readfuncs_gen.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

const char *read_field_value(int *length)
{
    (void) qx_strtok(length);   /* the entry's ":name", not checked */
    return qx_strtok(length);
}

/*
 * A token as a NUL-terminated copy on the stack, so that number parsing never
 * looks past its end; a missing token is the empty string.
 */
struct FieldToken {
    char buf[64];
    int length;
    const char *start;
    FieldToken()
    {
        start = read_field_value(&length);
        if (start == nullptr)
            length = 0;
        int n = length < (int) sizeof(buf) - 1 ? length : (int) sizeof(buf) - 1;
        if (n > 0)
            memcpy(buf, start, n);
        buf[n] = '\0';
    }
};

int32 read_int_field()
{
    FieldToken t;
    return (int32) strtol(t.buf, nullptr, 10);
}

uint32 read_uint_field()
{
    FieldToken t;
    return (uint32) strtoul(t.buf, nullptr, 10);
}

int64 read_int64_field()
{
    FieldToken t;
    return (int64) strtoll(t.buf, nullptr, 10);
}

double read_double_field()
{
    FieldToken t;
    return strtod(t.buf, nullptr);
}

bool read_bool_field()
{
    FieldToken t;
    return t.buf[0] == 't';
}

char read_char_field()
{
    FieldToken t;
    /* The writer escapes a special character with a backslash; "<>" is NUL. */
    if (t.length >= 2 && t.buf[0] == '\\')
        return t.buf[1];
    return t.buf[0];
}

char *read_string_field()
{
    int length;
    const char *token = read_field_value(&length);
    if (token == nullptr || length == 0)
        return nullptr;
    return debackslash(token, length);
}

int32 read_location_field()
{
    int length;
    (void) read_field_value(&length);
    /* A stored offset into some earlier source text means nothing now. */
    return -1;
}

void *read_node_field()
{
    int length;
    (void) qx_strtok(&length);   /* the entry's name */
    return nodeRead(nullptr, 0);
}

Bitmapset *read_bitmapset_field()
{
    int length;
    (void) qx_strtok(&length);   /* the entry's name */
    return _readBitmapset();
}

Datum read_datum_field(bool isnull, bool typbyval)
{
    int length;
    (void) qx_strtok(&length);   /* the entry's name */
    if (isnull) {
        (void) qx_strtok(&length);   /* "<>" */
        return (Datum) 0;
    }
    return readDatum(typbyval);
}

int64 read_array_element(bool as_flag, bool *present)
{
    int length;
    const char *token = qx_strtok(&length);
    *present = token != nullptr;
    if (token == nullptr)
        return 0;
    if (as_flag)
        return token[0] == 't' ? 1 : 0;
    char buf[32];
    int n = length < (int) sizeof(buf) - 1 ? length : (int) sizeof(buf) - 1;
    memcpy(buf, token, n);
    buf[n] = '\0';
    return (int64) strtoll(buf, nullptr, 10);
}

Bitmapset *_readBitmapset()
{
    int length;
    const char *token = qx_strtok(&length);
    if (token == nullptr)
        elog(ERROR, "incomplete Bitmapset structure");
    if (length != 1 || token[0] != '(')
        elog(ERROR, "unrecognized token: \"%.*s\"", length, token);
    token = qx_strtok(&length);
    if (token == nullptr)
        elog(ERROR, "incomplete Bitmapset structure");
    if (length != 1 || token[0] != 'b')
        elog(ERROR, "unrecognized token: \"%.*s\"", length, token);
    Bitmapset *result = nullptr;
    for (;;) {
        token = qx_strtok(&length);
        if (token == nullptr)
            elog(ERROR, "unterminated Bitmapset structure");
        if (length == 1 && token[0] == ')')
            return result;
        char *end;
        errno = 0;
        long val = strtol(token, &end, 10);
        if (length == 0 || end != token + length || errno == ERANGE || val < INT_MIN || val > INT_MAX)
            elog(ERROR, "unrecognized integer: \"%.*s\"", length, token);
        result = bms_add_member(result, (int) val);
    }
}

/* One byte of a datum: the token's leading decimal number. */
static char datum_byte(const char *token, int length)
{
    if (token == nullptr)
        return 0;
    char buf[32];
    int n = length < (int) sizeof(buf) - 1 ? length : (int) sizeof(buf) - 1;
    memcpy(buf, token, n);
    buf[n] = '\0';
    return (char) strtol(buf, nullptr, 10);
}

Datum readDatum(bool typbyval)
{
    int tok_len;
    const char *token = qx_strtok(&tok_len);
    char buf[32];
    int n = token == nullptr ? 0 : (tok_len < (int) sizeof(buf) - 1 ? tok_len : (int) sizeof(buf) - 1);
    if (n > 0)
        memcpy(buf, token, n);
    buf[n] = '\0';
    unsigned long length = (uint32) strtoul(buf, nullptr, 10);

    token = qx_strtok(&tok_len);
    if (token == nullptr || token[0] != '[')
        elog(ERROR, "expected \"[\" to start datum, but got \"%s\"; length = %lu",
             token ? token : "[NULL]", length);

    Datum result = 0;
    if (typbyval) {
        if (length > sizeof(Datum))
            elog(ERROR, "byval datum but length = %lu", length);
        /* The word's bytes come most significant first on every host. */
        for (int i = 0; i < (int) sizeof(Datum); i++) {
            token = qx_strtok(&tok_len);
            result = (result << 8) | (uint8) datum_byte(token, tok_len);
        }
    } else if (length > 0) {
        /*
         * Each byte takes at least one character of the text: a length the
         * rest of the text cannot hold ends at the end of the input, so say
         * so before allocating a block of that size.
         */
        int rest;
        const char *probe = qx_strtok(&rest);
        if (probe == nullptr || strlen(probe) < length)
            elog(ERROR, "expected \"]\" to end datum, but got \"%s\"; length = %lu", "[NULL]", length);
        char *s = (char *) palloc(length);
        s[0] = datum_byte(probe, rest);
        for (unsigned long i = 1; i < length; i++) {
            token = qx_strtok(&tok_len);
            s[i] = datum_byte(token, tok_len);
        }
        result = PointerGetDatum(s);
    }

    token = qx_strtok(&tok_len);
    if (token == nullptr || token[0] != ']')
        elog(ERROR, "expected \"]\" to end datum, but got \"%s\"; length = %lu",
             token ? token : "[NULL]", length);
    return result;
}

/* The reader of Const's own order: the flags first, the value last. */
Const *_readConst()
{
    Const *local_node = makeNode(Const);
    local_node->consttype = read_uint_field();
    local_node->consttypmod = read_int_field();
    local_node->constcollid = read_uint_field();
    local_node->constlen = read_int_field();
    local_node->constbyval = read_bool_field();
    local_node->constisnull = read_bool_field();
    local_node->location = read_location_field();
    local_node->constvalue = read_datum_field(local_node->constisnull, local_node->constbyval);
    return local_node;
}

/* BoolExpr's operator is written as a word. */
BoolExpr *_readBoolExpr()
{
    BoolExpr *local_node = makeNode(BoolExpr);
    int length;
    const char *token = read_field_value(&length);
    if (token != nullptr && strncmp(token, "and", 3) == 0)
        local_node->boolop = BOOL_AND;
    else if (token != nullptr && strncmp(token, "or", 2) == 0)
        local_node->boolop = BOOL_OR;
    else if (token != nullptr && strncmp(token, "not", 3) == 0)
        local_node->boolop = BOOL_NOT;
    else
        elog(ERROR, "unrecognized boolop \"%.*s\"", length, token ? token : "");
    local_node->args = (List *) read_node_field();
    local_node->location = read_location_field();
    return local_node;
}

/*
 * A range-table entry: names, kind, the kind's own fields, then the fields
 * every kind has, as _outRangeTblEntry writes them. The fields of the other
 * kinds stay as the zeroed node has them.
 */
RangeTblEntry *_readRangeTblEntry()
{
    RangeTblEntry *local_node = makeNode(RangeTblEntry);
    local_node->alias = (Alias *) read_node_field();
    local_node->eref = (Alias *) read_node_field();
    local_node->rtekind = (RangeEntryKind) read_int_field();
    switch (local_node->rtekind) {
    case RE_RELATION:
        local_node->relid = (Oid) read_uint_field();
        local_node->relkind = read_char_field();
        break;
    case RE_SUBQUERY:
        local_node->subquery = (Query *) read_node_field();
        local_node->security_barrier = read_bool_field();
        break;
    case RE_JOIN:
        local_node->jointype = (JoinKind) read_int_field();
        local_node->joinaliasvars = (List *) read_node_field();
        break;
    case RE_FUNCTION:
        local_node->funcexpr = (Node *) read_node_field();
        local_node->funccoltypes = (List *) read_node_field();
        local_node->funccoltypmods = (List *) read_node_field();
        local_node->funccolcollations = (List *) read_node_field();
        break;
    case RE_VALUES:
        local_node->values_lists = (List *) read_node_field();
        local_node->values_collations = (List *) read_node_field();
        break;
    case RE_CTE:
        local_node->ctename = read_string_field();
        local_node->ctelevelsup = read_uint_field();
        local_node->self_reference = read_bool_field();
        local_node->ctecoltypes = (List *) read_node_field();
        local_node->ctecoltypmods = (List *) read_node_field();
        local_node->ctecolcollations = (List *) read_node_field();
        break;
    default:
        elog(ERROR, "unrecognized RTE kind: %d", (int) local_node->rtekind);
    }
    local_node->inh = read_bool_field();
    local_node->inFromCl = read_bool_field();
    local_node->requiredPerms = read_uint_field();
    local_node->checkAsUser = (Oid) read_uint_field();
    local_node->selectedCols = read_bitmapset_field();
    local_node->modifiedCols = read_bitmapset_field();
    return local_node;
}
