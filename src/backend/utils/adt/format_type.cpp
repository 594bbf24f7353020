/*
 * Type names for display: the SQL spelling of built-in types with grammar
 * keywords, quoted catalog names for the rest, modifiers through the type's
 * modifier-output function.
 */
#include "corvex.h"

#include "mb/qx_wchar.h"
#include "catalog/bootstrap_tables.h"
#include "catalog/namespace.h"
#include "utils/numeric.h"
#include "utils/catcache.h"
#include "utils/fmgrprotos.h"
#include "utils/syscache.h"
#include "utils/format_type.h"
#include "utils/lsyscache.h"
#include "utils/oid.h"
#include "utils/ruleutils.h"
#include "utils/varlena.h"

#include <cstring>

/* The name decorated with the modifier's text. */
static char *printTypmod(const char *typname, int32 typmod, Oid typmodout)
{
    // A type without a modifier output function shows the bare number, so "foo" with modifier 5
    // becomes "foo(5)".
    if (!OidIsValid(typmodout))
        return psprintf("%s(%d)", typname, (int) typmod);
    // The function's text is glued on with nothing between, so its parentheses have to be part of
    // what it returns.
    char *tmstr = DatumGetCString(OidFunctionCall1(typmodout, Int32GetDatum(typmod)));
    return psprintf("%s%s", typname, tmstr);
}

// Resolves an array type to its element, picks the SQL spelling or the catalog name, adds the
// modifier and last the brackets. With allow_invalid an unknown OID yields placeholder text;
// without it the failed lookup is an error.
static char *format_type_internal(Oid type_oid, int32 typemod, bool typemod_given, bool allow_invalid)
{
    // A negative modifier counts as none here, yet typemod_given stays true, and the bit and
    // character case below relies on that difference.
    bool with_typemod = typemod_given && typemod >= 0;
    if (type_oid == InvalidOid && allow_invalid)
        return pstrdup("-");

    const QxTypeRow *row = SearchTypeRow(type_oid);
    if (row == nullptr) {
        if (allow_invalid)
            return pstrdup("???");
        elog(ERROR, "cache lookup failed for type %u", type_oid);
    }

    /* Fixed-length types with an element type (name, oidvector) are not shown as arrays. */
    bool is_array = false;
    Oid array_base_type = row->typelem;
    if (OidIsValid(array_base_type) && row->typstorage != 'p') {
        const QxTypeRow *elem = SearchTypeRow(array_base_type);
        if (elem == nullptr) {
            if (allow_invalid)
                return pstrdup("???[]");
            elog(ERROR, "cache lookup failed for type %u", type_oid);
        }
        // From here row and type_oid describe the element, so the switch, the schema test and the
        // modifier function work on it; is_array alone remembers the array.
        row = elem;
        type_oid = array_base_type;
        is_array = true;
    }

    const char *special = nullptr;
    bool decorate = false;
    switch (type_oid) {
    case BITOID:
    case BPCHAROID:
        if (with_typemod) {
            special = type_oid == BITOID ? "bit" : "character";
            decorate = true;
        } else if (!typemod_given) {
            /* Bare bpchar and bit keep their catalog names when asked with -1. */
            special = type_oid == BITOID ? "bit" : "character";
        }
        break;
    case BOOLOID:
        special = "boolean";
        break;
    case FLOAT4OID:
        special = "real";
        break;
    case FLOAT8OID:
        special = "double precision";
        break;
    case INT2OID:
        special = "smallint";
        break;
    case INT4OID:
        special = "integer";
        break;
    case INT8OID:
        special = "bigint";
        break;
    case NUMERICOID:
        special = "numeric";
        decorate = with_typemod;
        break;
    case INTERVALOID:
        special = "interval";
        decorate = with_typemod;
        break;
    case TIMEOID:
        // With a modifier its text follows this word directly, so the zone wording is left to the
        // modifier function; without one the full phrase is spelled here.
        special = with_typemod ? "time" : "time without time zone";
        decorate = with_typemod;
        break;
    case TIMETZOID:
        special = with_typemod ? "time" : "time with time zone";
        decorate = with_typemod;
        break;
    case TIMESTAMPOID:
        special = with_typemod ? "timestamp" : "timestamp without time zone";
        decorate = with_typemod;
        break;
    case TIMESTAMPTZOID:
        special = with_typemod ? "timestamp" : "timestamp with time zone";
        decorate = with_typemod;
        break;
    case VARBITOID:
        special = "bit varying";
        decorate = with_typemod;
        break;
    case VARCHAROID:
        special = "character varying";
        decorate = with_typemod;
        break;
    default:
        break;
    }

    char *buf;
    if (special != nullptr) {
        buf = decorate ? printTypmod(special, typemod, get_typmodout(type_oid)) : pstrdup(special);
    } else {
        // A null schema gives an unqualified name; the prefix appears when the type is not visible
        // by name alone.
        const char *nspname = TypeIsVisible(type_oid) ? nullptr : get_namespace_name(row->typnamespace);
        const char *name = quote_qualified_identifier(nspname, row->typname);
        buf = with_typemod ? printTypmod(name, typemod, get_typmodout(type_oid)) : pstrdup(name);
    }
    // The brackets follow the modifier text, in the order name, modifier, [].
    if (is_array)
        buf = psprintf("%s[]", buf);
    return buf;
}

char *format_type_be(Oid type_oid)
{
    return format_type_internal(type_oid, -1, false, false);
}

// Passes typemod_given even for -1, so bit and character types then appear under their catalog
// names, unlike in format_type_be.
char *format_type_with_typemod(Oid type_oid, int32 typemod)
{
    return format_type_internal(type_oid, typemod, true, false);
}

// A null type gives null. A null modifier is passed on as not given, which for bit and character
// types differs from -1.
Datum format_type(QX_FUNCTION_ARGS)
{
    if (QX_ARGISNULL(0))
        QX_RETURN_NULL();
    Oid type_oid = QX_GETARG_OID(0);
    char *result = QX_ARGISNULL(1) ? format_type_internal(type_oid, -1, false, true)
                                   : format_type_internal(type_oid, QX_GETARG_INT32(1), true, true);
    return PointerGetDatum(cstring_to_text(result));
}

// No elements give an empty text, and an unknown type appears as placeholder text instead of
// failing the whole list.
Datum oidvectortypes(QX_FUNCTION_ARGS)
{
    const oidvector *oidArray = (const oidvector *) QX_GETARG_POINTER(0);
    StringInfoData buf;
    initStringInfo(&buf);
    for (int num = 0; num < oidArray->dim1; num++) {
        if (num > 0)
            appendStringInfoString(&buf, ", ");
        appendStringInfoString(&buf, format_type_internal(oidArray->values[num], -1, false, true));
    }
    return PointerGetDatum(cstring_to_text_with_len(buf.data, buf.len));
}

// Gives an upper bound in bytes, or -1 when the modifier sets no limit or the type is not one of
// those handled here.
int32 type_maximum_size(Oid type_oid, int32 typemod)
{
    if (typemod < 0)
        return -1;
    switch (type_oid) {
    case BPCHAROID:
    case VARCHAROID:
        /* The modifier counts characters plus the header. */
        return (typemod - VARHDRSZ) * qx_database_encoding_max_length() + VARHDRSZ;
    case BITOID:
    case VARBITOID:
        // Bits are rounded up to whole bytes and two int32 fields are added: 10 bits take 2 + 8 =
        // 10 bytes.
        return (typemod + 7) / 8 + 2 * (int32) sizeof(int32);
    case NUMERICOID:
        return numeric_maximum_size(typemod);
    default:
        return -1;
    }
}
