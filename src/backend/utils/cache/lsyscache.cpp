/*
 * Type lookups that need a type's alignment, delimiter and I/O functions.
 *
 * TODO(standin:catalog): read typalign, typdelim, typinput, typoutput,
 * typreceive, typsend and typmodout from the type's catalog row once the type rows
 * carry them; until then the built-in types' values are listed here and
 * tests add their own.
 */
#include "corvex.h"

#include "utils/lsyscache.h"

#include <map>

namespace {

struct TypeIoRow {
    char typalign;
    char typdelim;
    Oid input, output, receive, send;
    Oid typmodout = InvalidOid;
};

std::map<Oid, TypeIoRow> &type_io_rows()
{
    static std::map<Oid, TypeIoRow> rows = {
        {BOOLOID, {'c', ',', 1242, 1243, 2436, 2437}},
        {BYTEAOID, {'i', ',', 1244, 31, 2412, 2413}},
        {CHAROID, {'c', ',', 1245, 33, 2434, 2435}},
        {NAMEOID, {'c', ',', 34, 35, 2422, 2423}},
        {INT8OID, {'d', ',', 460, 461, 2408, 2409}},
        {INT2OID, {'s', ',', 38, 39, 2404, 2405}},
        {INT4OID, {'i', ',', 42, 43, 2406, 2407}},
        {TEXTOID, {'i', ',', 46, 47, 2414, 2415}},
        {OIDOID, {'i', ',', 1798, 1799, 2418, 2419}},
        {OIDVECTOROID, {'i', ',', 54, 55, 2420, 2421}},
        {UNKNOWNOID, {'c', ',', 109, 110, 2416, 2417}},
        {CSTRINGOID, {'c', ',', 2292, 2293, 2500, 2501}},
        {BPCHAROID, {'i', ',', 1044, 1045, 2430, 2431, 2914}},
        {VARCHAROID, {'i', ',', 1046, 1047, 2432, 2433, 2916}},
    };
    return rows;
}

} // namespace

void standin_catalog_put_type_io(Oid typid, char typalign, char typdelim, Oid input, Oid output, Oid receive,
                                 Oid send, Oid typmodout)
{
    type_io_rows()[typid] = {typalign, typdelim, input, output, receive, send, typmodout};
}

Oid get_typmodout(Oid typid)
{
    auto it = type_io_rows().find(typid);
    return it == type_io_rows().end() ? InvalidOid : it->second.typmodout;
}

/* Array types share the array I/O functions and align as strictly as their elements. */
static TypeIoRow find_type_io(Oid typid)
{
    auto it = type_io_rows().find(typid);
    if (it != type_io_rows().end())
        return it->second;
    Oid elem = get_element_type(typid);
    if (OidIsValid(elem)) {
        TypeIoRow e = find_type_io(elem);
        return {e.typalign == 'd' ? 'd' : 'i', ',', 750, 751, 2400, 2401};
    }
    int16 typlen;
    bool typbyval;
    get_typlenbyval(typid, &typlen, &typbyval);
    char align = typlen == 1 || typlen == -2 ? 'c' : typlen == 2 ? 's' : typlen == 8 ? 'd' : 'i';
    return {align, ',', InvalidOid, InvalidOid, InvalidOid, InvalidOid};
}

void get_typlenbyvalalign(Oid typid, int16 *typlen, bool *typbyval, char *typalign)
{
    get_typlenbyval(typid, typlen, typbyval);
    *typalign = find_type_io(typid).typalign;
}

void get_type_io_data(Oid typid, IOFuncSelector which_func, int16 *typlen, bool *typbyval, char *typalign,
                      char *typdelim, Oid *typioparam, Oid *func)
{
    get_typlenbyval(typid, typlen, typbyval);
    TypeIoRow row = find_type_io(typid);
    *typalign = row.typalign;
    *typdelim = row.typdelim;
    /* The I/O parameter of an array type is its element type. */
    Oid elem = get_element_type(typid);
    *typioparam = OidIsValid(elem) ? elem : typid;
    switch (which_func) {
    case IOFunc_input:
        *func = row.input;
        break;
    case IOFunc_output:
        *func = row.output;
        break;
    case IOFunc_receive:
        *func = row.receive;
        break;
    case IOFunc_send:
        *func = row.send;
        break;
    }
}

void getTypeInputInfo(Oid type, Oid *typInput, Oid *typIOParam)
{
    int16 typlen;
    bool typbyval;
    char typalign, typdelim;
    get_type_io_data(type, IOFunc_input, &typlen, &typbyval, &typalign, &typdelim, typIOParam, typInput);
    if (!OidIsValid(*typInput))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("no input function available for type %s", format_type_be(type))));
}
