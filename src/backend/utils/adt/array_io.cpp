/*
 * The text and binary forms shared by every array type. The element type's
 * own I/O functions convert the elements; this file handles braces,
 * delimiters, quoting, null markers, dimension decorations and the binary
 * framing.
 */
#include "corvex.h"

#include "libzq/zqformat.h"
#include "miscadmin.h"
#include "port/strcase.h"
#include "utils/array.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

/* The element cache with the I/O function of one direction; 42883 naming the type when it has none. */
static ArrayElementCache *element_io_cache(FunctionCallFrame *fcinfo, Oid element_type, IOFuncSelector which,
                                           const char *missing_message, const char *routine = __builtin_FUNCTION())
{
    // missing_message is used as a format string, so it must hold exactly one %s, which receives
    // the element type's name. The check follows the lookup because a missing function shows up as
    // an invalid typiofunc.
    ArrayElementCache *cache = array_io_cache(fcinfo, element_type, which);
    if (!OidIsValid(cache->typiofunc))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_UNDEFINED_FUNCTION), errmsg(missing_message, format_type_be(element_type))));
    return cache;
}

static void malformed(const char *str, const char *routine = __builtin_FUNCTION())
{
    // routine defaults to the name of the calling function, because __builtin_FUNCTION() in a
    // default argument is evaluated at the call site. Errors raised through this helper and its
    // siblings thus name the parsing routine, not the helper.
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION), errmsg("malformed array literal: \"%s\"", str)));
}

static void too_many_dims(int ndim, const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                errmsg("number of array dimensions (%d) exceeds the maximum allowed (%d)", ndim, MAXDIM)));
}

static void dims_mismatch(const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                errmsg("multidimensional arrays must have array expressions with matching dimensions")));
}

// Where ArrayCount stands in the brace list. The state decides which characters may come next;
// ReadArrayStr keeps no such state and leans on that check having been made.
enum ArrayParseState {
    ARRAY_NO_LEVEL,
    ARRAY_LEVEL_STARTED,
    ARRAY_ELEM_STARTED,
    ARRAY_QUOTED_ELEM_STARTED,
    // The closing quote has been read. Blanks aside, just a delimiter or '}' may follow, so
    // '{"a"b}' is malformed.
    ARRAY_QUOTED_ELEM_COMPLETED,
    // A delimiter after an element calls for another element, which is why '{1,}' is refused.
    ARRAY_ELEM_DELIMITED,
    ARRAY_LEVEL_COMPLETED,
    // After a finished sublist and its delimiter only '{' fits, so '{{1},2}' is refused.
    ARRAY_LEVEL_DELIMITED
};

/*
 * The shape of a brace list: returns the number of dimensions (0 for the
 * empty list) and fills dim[]. Validates the syntax fully, so that the
 * second pass can trust it.
 */
static int ArrayCount(const char *str, int *dim, char typdelim)
{
    int nest_level = 0;
    int ndim = 0;
    int leaf_depth = 0; /* depth of the lists that hold elements, once seen */
    int nelems[MAXDIM], nelems_last[MAXDIM];
    bool in_quotes = false;
    bool eoArray = false;
    bool empty_array = true;
    ArrayParseState parse_state = ARRAY_NO_LEVEL;

    // Counts start at 1 since a list has one more item than delimiters. A zero in nelems_last
    // means no list of that level has closed yet, so there is nothing to compare with.
    for (int i = 0; i < MAXDIM; ++i) {
        dim[i] = nelems_last[i] = 0;
        nelems[i] = 1;
    }

    const char *ptr = str;
    while (!eoArray) {
        bool itemdone = false;
        while (!itemdone) {
            // Tested before the character is handled: '{}' never enters an element state and stays
            // empty, while '{""}' does and counts as one element, the empty string.
            if (parse_state == ARRAY_ELEM_STARTED || parse_state == ARRAY_QUOTED_ELEM_STARTED)
                empty_array = false;
            switch (*ptr) {
            case '\0':
                malformed(str);
                break;
            case '\\':
                // A backslash starts an unquoted element if none is open, and takes the following
                // character with it, so an escaped brace, quote or delimiter is not seen as
                // syntax. Inside quotes the state is left as it is.
                if (parse_state != ARRAY_LEVEL_STARTED && parse_state != ARRAY_ELEM_STARTED &&
                    parse_state != ARRAY_QUOTED_ELEM_STARTED && parse_state != ARRAY_ELEM_DELIMITED)
                    malformed(str);
                if (parse_state != ARRAY_QUOTED_ELEM_STARTED)
                    parse_state = ARRAY_ELEM_STARTED;
                if (*(ptr + 1))
                    ptr++;
                else
                    malformed(str);
                break;
            case '"':
                // A quote can open an element but cannot turn up in the middle of an unquoted one:
                // '{a"b"}' is malformed.
                if (parse_state != ARRAY_LEVEL_STARTED && parse_state != ARRAY_QUOTED_ELEM_STARTED &&
                    parse_state != ARRAY_ELEM_DELIMITED)
                    malformed(str);
                in_quotes = !in_quotes;
                parse_state = in_quotes ? ARRAY_QUOTED_ELEM_STARTED : ARRAY_QUOTED_ELEM_COMPLETED;
                break;
            case '{':
                if (!in_quotes) {
                    if (parse_state != ARRAY_NO_LEVEL && parse_state != ARRAY_LEVEL_STARTED &&
                        parse_state != ARRAY_LEVEL_DELIMITED)
                        malformed(str);
                    parse_state = ARRAY_LEVEL_STARTED;
                    if (nest_level >= MAXDIM)
                        too_many_dims(nest_level + 1);
                    nest_level++;
                    /* Lists nested deeper than where elements already stood. */
                    if (leaf_depth != 0 && nest_level > leaf_depth)
                        dims_mismatch();
                    if (nest_level > ndim)
                        ndim = nest_level;
                }
                break;
            case '}':
                if (!in_quotes) {
                    // The last alternative admits '{}' at the outermost level; an empty inner
                    // list, as in '{{},{}}', is malformed.
                    if (parse_state != ARRAY_ELEM_STARTED && parse_state != ARRAY_QUOTED_ELEM_COMPLETED &&
                        parse_state != ARRAY_LEVEL_COMPLETED &&
                        !(nest_level == 1 && parse_state == ARRAY_LEVEL_STARTED))
                        malformed(str);
                    if (parse_state == ARRAY_ELEM_STARTED || parse_state == ARRAY_QUOTED_ELEM_COMPLETED) {
                        /* A list of elements: every one must sit at the same depth. */
                        if (leaf_depth != 0 && leaf_depth != nest_level)
                            dims_mismatch();
                        if (nest_level < ndim)
                            dims_mismatch();
                        leaf_depth = nest_level;
                    }
                    parse_state = ARRAY_LEVEL_COMPLETED;
                    if (nest_level == 0)
                        malformed(str);
                    nest_level--;
                    // nest_level was lowered first, so it now indexes the list just closed. For
                    // '{{1,2},{3,4}}' the first inner list leaves nelems_last[1] = 2, the second
                    // also counts 2 and passes, and the outer one ends with nelems_last[0] = 2,
                    // giving dimensions 2 and 2. '{{1,2},{3}}' fails here with 1 against 2.
                    if (nelems_last[nest_level] != 0 && nelems[nest_level] != nelems_last[nest_level])
                        dims_mismatch();
                    nelems_last[nest_level] = nelems[nest_level];
                    nelems[nest_level] = 1;
                    if (nest_level == 0)
                        eoArray = itemdone = true;
                }
                break;
            default:
                // Blanks outside quotes change no state, so they pass wherever they stand, even
                // inside an unquoted element.
                if (!in_quotes) {
                    if (*ptr == typdelim) {
                        if (parse_state != ARRAY_ELEM_STARTED && parse_state != ARRAY_QUOTED_ELEM_COMPLETED &&
                            parse_state != ARRAY_LEVEL_COMPLETED)
                            malformed(str);
                        parse_state = parse_state == ARRAY_LEVEL_COMPLETED ? ARRAY_LEVEL_DELIMITED : ARRAY_ELEM_DELIMITED;
                        itemdone = true;
                        nelems[nest_level - 1]++;
                    } else if (!array_isspace(*ptr)) {
                        if (parse_state != ARRAY_LEVEL_STARTED && parse_state != ARRAY_ELEM_STARTED &&
                            parse_state != ARRAY_ELEM_DELIMITED)
                            malformed(str);
                        parse_state = ARRAY_ELEM_STARTED;
                    }
                }
                break;
            }
            if (!itemdone)
                ptr++;
        }
        ptr++;
    }

    while (*ptr) {
        if (!array_isspace(*ptr++))
            malformed(str);
    }

    if (empty_array)
        return 0;
    for (int i = 0; i < ndim; ++i)
        dim[i] = nelems_last[i];
    return ndim;
}

/*
 * Reads the elements of a brace list already checked by ArrayCount,
 * dequoting each in place within arrayStr, and converts them with the
 * element input function.
 */
static void ReadArrayStr(char *arrayStr, const char *origStr, int nitems, int ndim, const int *dim,
                         ResolvedFunction *inputproc, Oid typioparam, int32 typmod, char typdelim, Datum *values,
                         bool *nulls)
{
    int indx[MAXDIM] = {0}, prod[MAXDIM];
    // The slot of an element comes from indx and prod, with the last subscript running fastest: in
    // a 2 by 3 array the products are 3 and 1, so subscripts 1 and 2 land in slot 1 * 3 + 2 = 5.
    mda_get_prod(ndim, dim, prod);
    for (int i = 0; i < nitems; i++)
        nulls[i] = true;

    char *srcptr = arrayStr;
    int nest_level = 0;
    bool eoArray = false;
    while (!eoArray) {
        /* one element's text and input call per round */
        CHECK_FOR_INTERRUPTS();
        bool itemdone = false;
        bool leadingspace = true;
        bool hasquoting = false;
        char *itemstart = srcptr;
        // Reading and writing share one buffer. dstptr starts level with srcptr and falls behind
        // as braces, quotes, backslashes and leading blanks are skipped, so it never overwrites
        // unread text. dstendptr marks the end of the wanted text; blanks written beyond it are
        // cut off by the terminator.
        char *dstptr = srcptr;
        char *dstendptr = srcptr;
        bool in_quotes = false;
        int i = -1;

        while (!itemdone) {
            switch (*srcptr) {
            case '\0':
                malformed(origStr);
                break;
            case '\\':
                // An escaped character is copied whatever it is and counts as wanted text, so an
                // escaped trailing blank survives. It also sets hasquoting, so \NULL is the string
                // and not a null.
                srcptr++;
                if (*srcptr == '\0')
                    malformed(origStr);
                *dstptr++ = *srcptr++;
                leadingspace = false;
                dstendptr = dstptr;
                hasquoting = true;
                break;
            case '"':
                in_quotes = !in_quotes;
                // Text in quotes is copied as it stands, and the closing quote moves dstendptr up
                // to it, so blanks at either end inside the quotes survive. Blanks after the
                // closing quote are not counted.
                if (in_quotes)
                    leadingspace = false;
                else
                    dstendptr = dstptr;
                hasquoting = true;
                srcptr++;
                break;
            case '{':
                if (!in_quotes) {
                    if (nest_level >= ndim)
                        malformed(origStr);
                    nest_level++;
                    // Entering a list restarts its subscript. That also undoes the step a
                    // delimiter between sublists made to the last subscript.
                    indx[nest_level - 1] = 0;
                    srcptr++;
                } else {
                    *dstptr++ = *srcptr++;
                }
                break;
            case '}':
                if (!in_quotes) {
                    if (nest_level == 0)
                        malformed(origStr);
                    // The slot is taken at the first '}' or delimiter after the element, before
                    // the subscripts move. Further braces or a delimiter, as after the 2 in
                    // '{{1,2},{3,4}}', find i already set and leave it alone; 2 gets slot 1 and 4
                    // gets slot 3.
                    if (i == -1)
                        i = ArrayGetOffset0(ndim, indx, prod);
                    indx[nest_level - 1] = 0;
                    nest_level--;
                    if (nest_level == 0)
                        eoArray = itemdone = true;
                    else
                        indx[nest_level - 1]++;
                    srcptr++;
                } else {
                    *dstptr++ = *srcptr++;
                }
                break;
            default:
                if (in_quotes) {
                    *dstptr++ = *srcptr++;
                } else if (*srcptr == typdelim) {
                    if (i == -1)
                        i = ArrayGetOffset0(ndim, indx, prod);
                    itemdone = true;
                    indx[ndim - 1]++;
                    srcptr++;
                } else if (array_isspace(*srcptr)) {
                    /* Blanks inside an item are kept, outer ones dropped. */
                    if (leadingspace)
                        srcptr++;
                    else
                        *dstptr++ = *srcptr++;
                } else {
                    *dstptr++ = *srcptr++;
                    leadingspace = false;
                    dstendptr = dstptr;
                }
                break;
            }
        }

        *dstendptr = '\0';
        if (i < 0 || i >= nitems)
            malformed(origStr);

        // A bare NULL in any letter case is a null, provided Array_nulls is on; quoted or escaped
        // it is the four-letter string. The input function is still called, with a null string,
        // and its result is stored though nulls[i] marks the slot.
        if (Array_nulls && !hasquoting && dstendptr - itemstart == 4 && qx_strcasecmp(itemstart, "NULL") == 0) {
            values[i] = InputFunctionCall(inputproc, nullptr, typioparam, typmod);
            nulls[i] = true;
        } else {
            values[i] = InputFunctionCall(inputproc, itemstart, typioparam, typmod);
            nulls[i] = false;
        }
    }
}

/* Reads the run of digits and signs of a dimension bound; 22P02 when it is empty. */
static int read_dim_value(char **pp, const char *routine = __builtin_FUNCTION())
{
    // The whole run of digits and signs is passed over even where the number stops earlier: '1-2'
    // yields 1 and leaves *pp after the 2.
    char *p = *pp;
    char *start = p;
    while (isdigit((unsigned char) *p) || *p == '-' || *p == '+')
        p++;
    if (p == start)
        ereport_as(routine, ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION), errmsg("missing dimension value")));
    // The terminator confines strtol to this bound; the character has to go back because the
    // caller reads it next, as ':' or ']'.
    char save = *p;
    *p = '\0';
    /* atoi's reading (a leading number, else 0), but a bound past int4 is refused, not wrapped. */
    errno = 0;
    long value = strtol(start, nullptr, 10);
    *p = save;
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        ereport_as(routine, ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("integer out of range")));
    *pp = p;
    return (int) value;
}

static void must_start_with_brace(const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                errmsg("array value must start with \"{\" or dimension information")));
}

Datum array_in(QX_FUNCTION_ARGS)
{
    const char *string = QX_GETARG_CSTRING(0);
    Oid element_type = QX_GETARG_OID(1);
    int32 typmod = QX_GETARG_INT32(2);
    ArrayElementCache *cache = element_io_cache(fcinfo, element_type, IOFunc_input, "no input function available for type %s");

    // A copy is needed because read_dim_value and ReadArrayStr write into the text. The caller's
    // string stays whole and is what ReadArrayStr quotes in its errors.
    char *string_save = pstrdup(string);
    int ndim = 0;
    int dim[MAXDIM], lBound[MAXDIM];
    char *p = string_save;
    // Reads decorations such as '[2:4][3]=': the first gives lower bound 2 and length 4 - 2 + 1 =
    // 3, the second has no colon, so its single number is the upper bound and the lower bound is
    // 1. Blanks may stand before each bracket.
    for (;;) {
        while (array_isspace(*p))
            p++;
        if (*p != '[')
            break;
        p++;
        if (ndim >= MAXDIM)
            too_many_dims(ndim + 1);
        int ub = read_dim_value(&p);
        if (*p == ':') {
            p++;
            lBound[ndim] = ub;
            ub = read_dim_value(&p);
        } else {
            lBound[ndim] = 1;
        }
        if (*p != ']')
            ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                            errmsg("missing \"]\" in array dimensions")));
        p++;
        // This also refuses '[0]', whose upper bound 0 lies below the implied lower bound 1.
        if (ub < lBound[ndim])
            ereport(ERROR, (errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR),
                            errmsg("upper bound cannot be less than lower bound")));
        /* The length must fit: a span beyond int32 is no array we could hold. */
        int64 len = (int64) ub - lBound[ndim] + 1;
        if (len > INT32_MAX)
            ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                            errmsg("array size exceeds the maximum allowed (%d)", (int) MaxArraySize)));
        dim[ndim] = (int) len;
        ndim++;
    }

    if (ndim == 0) {
        if (*p != '{')
            must_start_with_brace();
        // With no decoration the braces alone give the shape, and each lower bound is 1. In both
        // branches p is left on the '{', which is where ReadArrayStr has to start.
        ndim = ArrayCount(p, dim, cache->typdelim);
        for (int i = 0; i < ndim; i++)
            lBound[i] = 1;
    } else {
        if (*p != '=')
            ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION), errmsg("missing assignment operator")));
        p++;
        while (array_isspace(*p))
            p++;
        if (*p != '{')
            must_start_with_brace();
        int dim2[MAXDIM];
        int ndim_braces = ArrayCount(p, dim2, cache->typdelim);
        // The braces must confirm the decoration. '{}' counts as 0 dimensions, so it fits no
        // decoration, and '[1:2]={5}' fails below on its length of 1.
        if (ndim_braces != ndim)
            ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                            errmsg("array dimensions incompatible with array literal")));
        for (int i = 0; i < ndim; ++i)
            if (dim[i] != dim2[i])
                ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                                errmsg("array dimensions incompatible with array literal")));
    }

    int nitems = ArrayGetNItems(ndim, dim);
    // '{}' arrives with ndim 0 and no items, and becomes an empty array without ReadArrayStr,
    // which counts on at least one dimension.
    if (nitems == 0) {
        pfree(string_save);
        return PointerGetDatum(construct_empty_array(element_type));
    }

    Datum *values = (Datum *) palloc((Size) nitems * sizeof(Datum));
    bool *nulls = (bool *) palloc((Size) nitems * sizeof(bool));
    ReadArrayStr(p, string, nitems, ndim, dim, &cache->proc, cache->typioparam, typmod, cache->typdelim, values,
                 nulls);
    ArrayValue *result = construct_md_array(values, nulls, ndim, dim, lBound, element_type, cache->typlen,
                                            cache->typbyval, cache->typalign);
    // Elements passed by reference can go now that the array is built, which holds only as long as
    // the result keeps its own copies. Null slots are skipped, as they hold no element to free.
    if (!cache->typbyval)
        for (int i = 0; i < nitems; i++)
            if (!nulls[i])
                pfree(DatumGetPointer(values[i]));
    pfree(values);
    pfree(nulls);
    pfree(string_save);
    return PointerGetDatum(result);
}

/* Whether an element's text must be quoted to read back as the same element. */
static bool needs_quotes(const char *s, char typdelim, int *escapes)
{
    // An empty element would vanish without quotes, and the word NULL in any case would read back
    // as a null. *escapes counts the quotes and backslashes that array_out will prefix with a
    // backslash, so a"b needs 3 + 1 + 2 = 6 characters.
    bool needquote = s[0] == '\0' || qx_strcasecmp(s, "NULL") == 0;
    *escapes = 0;
    for (const char *t = s; *t; t++) {
        char ch = *t;
        if (ch == '"' || ch == '\\') {
            needquote = true;
            (*escapes)++;
        } else if (ch == '{' || ch == '}' || ch == typdelim || array_isspace(ch)) {
            needquote = true;
        }
    }
    return needquote;
}

Datum array_out(QX_FUNCTION_ARGS)
{
    ArrayValue *v = DatumGetArrayTypeP(QX_GETARG_DATUM(0));
    Oid element_type = ARR_ELEMTYPE(v);
    ArrayElementCache *cache = element_io_cache(fcinfo, element_type, IOFunc_output, "no output function available for type %s");
    int ndim = ARR_NDIM(v);
    const int *dims = ARR_DIMS(v);
    const int *lb = ARR_LBOUND(v);
    int nitems = ArrayGetNItems(ndim, dims);
    if (nitems == 0)
        QX_RETURN_CSTRING(pstrdup("{}"));

    bool needdims = false;
    // One lower bound other than 1 makes all dimensions be written out, since array_in accepts a
    // decoration for all of them or for none.
    for (int i = 0; i < ndim; i++)
        if (lb[i] != 1)
            needdims = true;

    char **values = (char **) palloc((Size) nitems * sizeof(char *));
    bool *needquotes = (bool *) palloc((Size) nitems * sizeof(bool));
    // The first pass converts the elements and adds up the space; the second writes into a buffer
    // of that size without checking. Any character the writing loop can produce has to be counted
    // here too.
    Size overall_length = 1; /* the terminator */
    char *p = ARR_DATA_PTR(v);
    const bits8 *bitmap = ARR_NULLBITMAP(v);
    for (int i = 0; i < nitems; i++) {
        CHECK_FOR_INTERRUPTS();
        if (array_get_isnull(bitmap, i)) {
            values[i] = nullptr;
            needquotes[i] = false;
            overall_length += 4;
        } else {
            Datum itemvalue = ArrayCast(p, cache->typbyval, cache->typlen);
            values[i] = OutputFunctionCall(&cache->proc, itemvalue);
            // p moves just for elements that are present: a null takes no space in the data area
            // and has its mark in the bitmap alone.
            p = array_seek(p, i, nullptr, 1, cache->typlen, cache->typbyval, cache->typalign);
            int escapes;
            needquotes[i] = needs_quotes(values[i], cache->typdelim, &escapes);
            overall_length += strlen(values[i]) + (Size) escapes + (needquotes[i] ? 2 : 0);
        }
        overall_length += 1; /* the delimiter (or closing brace) after it */
    }

    char dims_str[(MAXDIM * 2 + 1) * 12 + 2];
    dims_str[0] = '\0';
    if (needdims) {
        char *ptr = dims_str;
        for (int i = 0; i < ndim; i++)
            ptr += snprintf(ptr, sizeof(dims_str) - (size_t) (ptr - dims_str), "[%d:%d]", lb[i], lb[i] + dims[i] - 1);
        *ptr++ = '=';
        *ptr = '\0';
    }
    /* One brace pair around the whole and one around every list of the inner levels. */
    Size braces = 1;
    // A 2 by 3 array has 1 + 2 = 3 pairs. For '{{1,2,3},{4,5,6}}' the sum is 1 + 6 + 6 + 2 * 3 =
    // 19, while 17 characters and a terminator are written.
    for (int i = 0, prod = 1; i < ndim - 1; i++) {
        prod *= dims[i];
        braces += (Size) prod;
    }
    overall_length += strlen(dims_str) + 2 * braces;

    char *retval = (char *) palloc(overall_length);
    char *ptr = retval;
    if (needdims) {
        strcpy(ptr, dims_str);
        ptr += strlen(dims_str);
    }
    *ptr++ = '{';
    int indx[MAXDIM] = {0};
    int k = 0;
    int j = 0;
    for (;;) {
        // j is the dimension whose subscript advanced last, so the lists below it have just been
        // closed and are opened again. At the first element j is 0 and all inner lists open; the
        // outermost brace is already written.
        for (int i = j; i < ndim - 1; i++)
            *ptr++ = '{';
        if (values[k] == nullptr) {
            memcpy(ptr, "NULL", 4);
            ptr += 4;
        } else if (needquotes[k]) {
            *ptr++ = '"';
            for (const char *tmp = values[k]; *tmp; tmp++) {
                if (*tmp == '"' || *tmp == '\\')
                    *ptr++ = '\\';
                *ptr++ = *tmp;
            }
            *ptr++ = '"';
            pfree(values[k]);
        } else {
            size_t len = strlen(values[k]);
            memcpy(ptr, values[k], len);
            ptr += len;
            pfree(values[k]);
        }
        k++;
        int i;
        // Counts up like an odometer from the last dimension. A subscript that wraps to 0 ends its
        // list and writes '}'; the first that does not wrap writes a delimiter and stops. In a 2
        // by 3 array the third element gives '},' and then '{' with j = 0. When all wrap, i
        // reaches -1 and the output is complete.
        for (i = ndim - 1; i >= 0; i--) {
            indx[i] = (indx[i] + 1) % dims[i];
            if (indx[i]) {
                *ptr++ = cache->typdelim;
                break;
            }
            *ptr++ = '}';
        }
        if (i < 0)
            break;
        j = i;
    }
    *ptr = '\0';
    /* One delimiter fewer than elements was written, and the terminator. */
    Assert((Size) (ptr - retval) == overall_length - 2);
    pfree(values);
    pfree(needquotes);
    QX_RETURN_CSTRING(retval);
}

static void insufficient_data(const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION), errmsg("insufficient data left in message")));
}

/* Reads nitems framed elements, each handed to the receive function in place. */
static void ReadArrayBinary(StringInfo buf, int nitems, ResolvedFunction *receiveproc, Oid typioparam,
                            int32 typmod, Datum *values, bool *nulls)
{
    for (int i = 0; i < nitems; i++) {
        CHECK_FOR_INTERRUPTS();
        int itemlen = (int) zq_getmsgint(buf, 4);
        // -1 is the one negative length allowed and stands for a null; a length beyond the bytes
        // left is refused before elem_buf is pointed at them.
        if (itemlen < -1 || itemlen > (buf->len - buf->cursor))
            insufficient_data();
        if (itemlen == -1) {
            values[i] = ReceiveFunctionCall(receiveproc, nullptr, typioparam, typmod);
            nulls[i] = true;
            continue;
        }
        StringInfoData elem_buf;
        // elem_buf borrows the message's bytes instead of copying them. Its len covers this
        // element alone and its cursor starts at 0, while the outer cursor moves past the element
        // before the receive function runs.
        elem_buf.data = &buf->data[buf->cursor];
        elem_buf.capacity = itemlen + 1;
        elem_buf.len = itemlen;
        elem_buf.cursor = 0;
        buf->cursor += itemlen;
        /* The receive function may expect a terminator; the byte is restored at once. */
        char csave = buf->data[buf->cursor];
        buf->data[buf->cursor] = '\0';
        values[i] = ReceiveFunctionCall(receiveproc, &elem_buf, typioparam, typmod);
        nulls[i] = false;
        buf->data[buf->cursor] = csave;
        // The receive function must use up exactly itemlen bytes. Elements are numbered from 1 in
        // the message.
        if (elem_buf.cursor != itemlen)
            ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                            errmsg("improper binary format in array element %d", i + 1)));
    }
}

Datum array_recv(QX_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QX_GETARG_POINTER(0);
    Oid spec_element_type = QX_GETARG_OID(1);
    int32 typmod = QX_GETARG_INT32(2);

    // The header is read in the order array_send writes it: number of dimensions, null flag,
    // element type, then a length and a lower bound for each dimension. ndim is checked before the
    // loop because dim and lBound hold MAXDIM entries.
    int ndim = (int) zq_getmsgint(buf, 4);
    if (ndim < 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION), errmsg("invalid number of dimensions: %d", ndim)));
    if (ndim > MAXDIM)
        too_many_dims(ndim);
    uint32 flags = zq_getmsgint(buf, 4);
    // flags is unsigned, so this leaves 0 and 1. The value is not used after that; nulls are
    // recognised by the element lengths.
    if (flags > 1)
        ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION), errmsg("invalid array flags")));
    Oid element_type = (Oid) zq_getmsgint(buf, sizeof(Oid));
    if (element_type != spec_element_type)
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg("wrong element type")));

    int dim[MAXDIM], lBound[MAXDIM];
    for (int i = 0; i < ndim; i++) {
        dim[i] = (int) zq_getmsgint(buf, 4);
        lBound[i] = (int) zq_getmsgint(buf, 4);
        /* A negative length has an upper bound below its lower one. */
        if (dim[i] < 0)
            ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("integer out of range")));
    }
    ArrayCheckBounds(ndim, dim, lBound);
    int nitems = ArrayGetNItems(ndim, dim);

    // Looked up before the empty case, so a type without a receive function is refused even for an
    // array with no elements.
    ArrayElementCache *cache = element_io_cache(fcinfo, element_type, IOFunc_receive, "no binary input function available for type %s");
    if (nitems == 0)
        return PointerGetDatum(construct_empty_array(element_type));

    Datum *values = (Datum *) palloc((Size) nitems * sizeof(Datum));
    bool *nulls = (bool *) palloc((Size) nitems * sizeof(bool));
    ReadArrayBinary(buf, nitems, &cache->proc, cache->typioparam, typmod, values, nulls);
    ArrayValue *result = construct_md_array(values, nulls, ndim, dim, lBound, element_type, cache->typlen,
                                            cache->typbyval, cache->typalign);
    if (!cache->typbyval)
        for (int i = 0; i < nitems; i++)
            if (!nulls[i])
                pfree(DatumGetPointer(values[i]));
    pfree(values);
    pfree(nulls);
    return PointerGetDatum(result);
}

Datum array_send(QX_FUNCTION_ARGS)
{
    ArrayValue *v = DatumGetArrayTypeP(QX_GETARG_DATUM(0));
    Oid element_type = ARR_ELEMTYPE(v);
    ArrayElementCache *cache = element_io_cache(fcinfo, element_type, IOFunc_send, "no binary output function available for type %s");
    int ndim = ARR_NDIM(v);
    const int *dim = ARR_DIMS(v);
    int nitems = ArrayGetNItems(ndim, dim);

    StringInfoData buf;
    zq_begintypsend(&buf);
    zq_sendint(&buf, ndim, 4);
    zq_sendint(&buf, ARR_HASNULL(v) ? 1 : 0, 4);
    zq_sendint(&buf, (int) element_type, sizeof(Oid));
    for (int i = 0; i < ndim; i++) {
        zq_sendint(&buf, ARR_DIMS(v)[i], 4);
        zq_sendint(&buf, ARR_LBOUND(v)[i], 4);
    }
    char *p = ARR_DATA_PTR(v);
    const bits8 *bitmap = ARR_NULLBITMAP(v);
    for (int i = 0; i < nitems; i++) {
        CHECK_FOR_INTERRUPTS();
        // A null is sent as length -1 with no bytes after it, the mark ReadArrayBinary looks for;
        // p stays put because the data area holds nothing for it.
        if (array_get_isnull(bitmap, i)) {
            zq_sendint(&buf, -1, 4);
            continue;
        }
        Datum itemvalue = ArrayCast(p, cache->typbyval, cache->typlen);
        p = array_seek(p, i, nullptr, 1, cache->typlen, cache->typbyval, cache->typalign);
        bytea *outputbytes = SendFunctionCall(&cache->proc, itemvalue);
        // The length sent leaves out the varlena header, since just the payload follows it.
        zq_sendint(&buf, (int) (VARSIZE(outputbytes) - VARHDRSZ), 4);
        zq_sendbytes(&buf, VARDATA(outputbytes), (int) (VARSIZE(outputbytes) - VARHDRSZ));
        pfree(outputbytes);
    }
    return PointerGetDatum(zq_endtypsend(&buf));
}
