/*
 * Single catalog facts by identifier.
 */
#include "corvex.h"

#include "utils/lsyscache.h"

namespace {

struct BuiltinTypeLength {
    Oid oid;
    int16 typlen;
    bool typbyval;
};

/*
 * TODO(standin): read the type's row through the catalog cache once the
 * type catalog exists; until then the built-in types' rows are known here.
 */
constexpr BuiltinTypeLength builtin_type_lengths[] = {
    {16, 1, true},      /* bool */
    {17, -1, false},    /* bytea */
    {18, 1, true},      /* char */
    {19, 64, false},    /* name */
    {21, 2, true},      /* int2 */
    {22, -1, false},    /* int2vector */
    {23, 4, true},      /* int4 */
    {24, 4, true},      /* regproc */
    {25, -1, false},    /* text */
    {26, 4, true},      /* oid */
    {27, 6, false},     /* tid */
    {28, 4, true},      /* xid */
    {29, 4, true},      /* cid */
    {30, -1, false},    /* oidvector */
    {194, -1, false},   /* qx_node_tree */
    {700, 4, true},     /* float4 */
    {1002, -1, false},  /* _char */
    {1007, -1, false},  /* _int4 */
    {1009, -1, false},  /* _text */
    {1028, -1, false},  /* _oid */
    {1034, -1, false},  /* _aclitem */
    {2205, 4, true},    /* regclass */
    {2206, 4, true},    /* regtype */
    {2275, -2, false},  /* cstring */
};

} // namespace

void get_typlenbyval(Oid typid, int16 *typlen, bool *typbyval)
{
    for (const BuiltinTypeLength &t : builtin_type_lengths) {
        if (t.oid == typid) {
            *typlen = t.typlen;
            *typbyval = t.typbyval;
            return;
        }
    }
    elog(ERROR, "cache lookup failed for type %u", typid);
}
