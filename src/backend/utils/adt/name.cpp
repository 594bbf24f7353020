/*
 * The name type: a fixed 64-byte, NUL-padded identifier as stored in catalog
 * rows.
 */
#include "corvex.h"

#define QX_GETARG_NAME(n) DatumGetName(QX_GETARG_DATUM(n))

#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "commands/dbcommands.h"
#include "libzq/zqformat.h"
#include "miscadmin.h"
#include "mb/qx_wchar.h"
#include "utils/array.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"
#include "utils/name.h"
#include "utils/syscache.h"

/*
 * A new zero-filled name in CurrentMemoryContext holding the string, clipped
 * to NAMEDATALEN - 1 bytes on a character boundary of the database encoding.
 */
Datum namein(QX_FUNCTION_ARGS)
{
    const char *s = QX_GETARG_CSTRING(0);
    int32 len = qx_mbcliplen(s, (int32) strlen(s), NAMEDATALEN - 1);
    NameData *result = palloc0_object<NameData>();
    memcpy(NameStr(*result), s, len);
    return NameGetDatum(result);
}

int namestrcpy(Name name, const char *str)
{
    if (name == nullptr || str == nullptr)
        return -1;
    /* NUL-padded, as names are stored and compared whole in catalog rows. */
    size_t len = strnlen(str, NAMEDATALEN - 1);
    memset(NameStr(*name), 0, NAMEDATALEN);
    memcpy(NameStr(*name), str, len);
    return 0;
}

Datum nameout(QX_FUNCTION_ARGS)
{
    const NameData *s = QX_GETARG_NAME(0);
    QX_RETURN_CSTRING(pnstrdup(NameStr(*s), strnlen(NameStr(*s), NAMEDATALEN)));
}

Datum namerecv(QX_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QX_GETARG_POINTER(0);
    int nbytes;
    char *str = zq_getmsgtext(buf, buf->len - buf->cursor, &nbytes);
    if (nbytes >= NAMEDATALEN)
        ereport(ERROR, (errcode(ERRCODE_NAME_TOO_LONG), errmsg("identifier too long"),
                        errdetail("Identifier must be less than %d characters.", NAMEDATALEN)));
    NameData *result = palloc0_object<NameData>();
    memcpy(NameStr(*result), str, (size_t) nbytes);
    pfree(str);
    return NameGetDatum(result);
}

Datum namesend(QX_FUNCTION_ARGS)
{
    const NameData *s = QX_GETARG_NAME(0);
    StringInfoData buf;
    zq_begintypsend(&buf);
    zq_sendtext(&buf, NameStr(*s), (int) strnlen(NameStr(*s), NAMEDATALEN));
    QX_RETURN_POINTER(zq_endtypsend(&buf));
}

namespace {

/* Names compare bytewise, without collation, over at most the whole 64 bytes. */
inline int name_compare(FunctionCallFrame *fcinfo)
{
    return strncmp(NameStr(*QX_GETARG_NAME(0)), NameStr(*QX_GETARG_NAME(1)), NAMEDATALEN);
}

} // namespace

Datum nameeq(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(name_compare(fcinfo) == 0); }
Datum namene(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(name_compare(fcinfo) != 0); }
Datum namelt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(name_compare(fcinfo) < 0); }
Datum namele(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(name_compare(fcinfo) <= 0); }
Datum namegt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(name_compare(fcinfo) > 0); }
Datum namege(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(name_compare(fcinfo) >= 0); }

int namecpy(Name n1, const NameData *n2)
{
    if (n1 == nullptr || n2 == nullptr)
        return -1;
    memcpy(NameStr(*n1), NameStr(*n2), NAMEDATALEN);
    return 0;
}

int namestrcmp(const NameData *name, const char *str)
{
    if (name == nullptr && str == nullptr)
        return 0;
    if (name == nullptr)
        return -1;
    if (str == nullptr)
        return 1;
    return strncmp(NameStr(*name), str, NAMEDATALEN);
}

/* ---- names of the session: users and the schema search path ---- */

static Datum name_of(const char *s) { return DirectFunctionCall1(namein, CStringGetDatum(s)); }

Datum current_user(FunctionCallFrame *) { return name_of(GetUserNameFromId(GetUserId())); }

Datum session_user(FunctionCallFrame *) { return name_of(GetUserNameFromId(GetSessionUserId())); }

Datum current_database(FunctionCallFrame *) { return name_of(get_database_name(MyDatabaseId)); }

/* A role's name; a role that does not exist (a dropped owner, say) reads as its number. */
Datum qx_get_userbyid(QX_FUNCTION_ARGS)
{
    Oid roleid = QX_GETARG_OID(0);
    char *name = name_by_oid(ROLE_BY_OID, roleid, Anum_qx_authid_rolname);
    return name_of(name != nullptr ? name : psprintf("unknown (OID=%u)", roleid));
}

/* The first schema of the search path without the implicit ones; null when there is none or it is gone. */
Datum current_schema(QX_FUNCTION_ARGS)
{
    List *path = fetch_search_path(false);
    char *nspname = path == NIL ? nullptr : get_namespace_name(linitial_oid(path));
    list_free(path);
    if (nspname == nullptr)
        QX_RETURN_NULL();
    return name_of(nspname);
}

/* The schemas of the search path (with the implicit ones when asked) that still exist. */
Datum current_schemas(QX_FUNCTION_ARGS)
{
    List *path = fetch_search_path(QX_GETARG_BOOL(0));
    Datum *names = palloc_array<Datum>(Max(list_length(path), 1));
    int n = 0;
    ListItem *l;
    foreach (l, path)
        if (char *nspname = get_namespace_name(lfirst_oid(l)))
            names[n++] = name_of(nspname);
    list_free(path);
    QX_RETURN_POINTER(construct_array(names, n, NAMEOID, NAMEDATALEN, false, 'c'));
}
