/*
 * Catalog lookups of types and relations.
 *
 * TODO(standin): the catalog subsystem replaces the table below with the
 * type and relation caches; the routines keep their contracts.
 */
#include "corvex.h"

#include <vector>

#include "utils/lsyscache.h"

namespace {

/* The built-in types the node layer and its tests use. */
std::vector<StandinTypeRow> &type_table()
{
    static std::vector<StandinTypeRow> rows = {
        {BOOLOID, "boolean", TYPTYPE_BASE, 1, true, 0, 1000, 0},
        {INT8OID, "bigint", TYPTYPE_BASE, 8, true, 0, 1016, 0},
        {INT2OID, "smallint", TYPTYPE_BASE, 2, true, 0, 1005, 0},
        {INT4OID, "integer", TYPTYPE_BASE, 4, true, 0, 1007, 0},
        {TEXTOID, "text", TYPTYPE_BASE, -1, false, 0, 1009, 0},
        {OIDOID, "oid", TYPTYPE_BASE, 4, true, 0, 1028, 0},
        {XMLOID, "xml", TYPTYPE_BASE, -1, false, 0, 143, 0},
        {700, "real", TYPTYPE_BASE, 4, true, 0, 1021, 0},
        {701, "double precision", TYPTYPE_BASE, 8, true, 0, 1022, 0},
        {705, "unknown", TYPTYPE_PSEUDO, -2, false, 0, 0, 0},
        {1043, "character varying", TYPTYPE_BASE, -1, false, 0, 1015, 0},
        {RECORDOID, "record", TYPTYPE_PSEUDO, -1, false, 0, 2287, 0},
        {2275, "cstring", TYPTYPE_PSEUDO, -2, false, 0, 1263, 0},
        {1000, "boolean[]", TYPTYPE_BASE, -1, false, BOOLOID, 0, 0},
        {1016, "bigint[]", TYPTYPE_BASE, -1, false, INT8OID, 0, 0},
        {1005, "smallint[]", TYPTYPE_BASE, -1, false, INT2OID, 0, 0},
        {1007, "integer[]", TYPTYPE_BASE, -1, false, INT4OID, 0, 0},
        {1009, "text[]", TYPTYPE_BASE, -1, false, TEXTOID, 0, 0},
        {1028, "oid[]", TYPTYPE_BASE, -1, false, OIDOID, 0, 0},
        {143, "xml[]", TYPTYPE_BASE, -1, false, XMLOID, 0, 0},
        {1021, "real[]", TYPTYPE_BASE, -1, false, 700, 0, 0},
        {1022, "double precision[]", TYPTYPE_BASE, -1, false, 701, 0, 0},
        {1015, "character varying[]", TYPTYPE_BASE, -1, false, 1043, 0, 0},
        {2287, "record[]", TYPTYPE_PSEUDO, -1, false, RECORDOID, 0, 0},
        {1263, "cstring[]", TYPTYPE_BASE, -1, false, 2275, 0, 0},
    };
    return rows;
}

struct RelationRow {
    Oid relid;
    Oid reltype;
};

std::vector<RelationRow> &relation_table()
{
    static std::vector<RelationRow> rows;
    return rows;
}

} // namespace

const StandinTypeRow *standin_catalog_type(Oid typid)
{
    for (const StandinTypeRow &row : type_table())
        if (row.oid == typid)
            return &row;
    return nullptr;
}

void standin_catalog_add_type(const StandinTypeRow &row)
{
    for (StandinTypeRow &old : type_table()) {
        if (old.oid == row.oid) {
            old = row;
            return;
        }
    }
    type_table().push_back(row);
}

void standin_catalog_add_relation(Oid relid, Oid reltype)
{
    for (RelationRow &old : relation_table()) {
        if (old.relid == relid) {
            old.reltype = reltype;
            return;
        }
    }
    relation_table().push_back({relid, reltype});
}

Oid get_array_type(Oid typid)
{
    const StandinTypeRow *row = standin_catalog_type(typid);
    return row ? row->typarray : InvalidOid;
}

Oid get_base_element_type(Oid typid)
{
    const StandinTypeRow *row = standin_catalog_type(typid);
    /* Look through domains (a domain over a domain included). */
    while (row != nullptr && row->typtype == TYPTYPE_DOMAIN)
        row = standin_catalog_type(row->typbasetype);
    if (row == nullptr || row->typlen != -1)
        return InvalidOid;
    return row->typelem;
}

Oid get_rel_type_id(Oid relid)
{
    for (const RelationRow &row : relation_table())
        if (row.relid == relid)
            return row.reltype;
    return InvalidOid;
}

bool type_is_rowtype(Oid typid)
{
    if (typid == RECORDOID)
        return true;
    const StandinTypeRow *row = standin_catalog_type(typid);
    return row != nullptr && row->typtype == TYPTYPE_COMPOSITE;
}

void get_typlenbyval(Oid typid, int16 *typlen, bool *typbyval)
{
    const StandinTypeRow *row = standin_catalog_type(typid);
    if (row == nullptr)
        elog(ERROR, "cache lookup failed for type %u", typid);
    *typlen = row->typlen;
    *typbyval = row->typbyval;
}
