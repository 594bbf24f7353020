// qx_proc rows a test adds to template1's real catalog inside its
// transaction: functions of schema qx_catalog, internal, C (a module of the
// test build) or SQL, with the columns the function manager and the result
// type routines read.
#pragma once

#include "support/template1_checks.h"

#include "catalog/qx_oids.h"
#include "utils/array.h"
#include "utils/oid.h"
#include "utils/varlena.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

constexpr Oid kInternalLanguage = 12, kCLanguage = 13, kSqlLanguage = 14;

struct ProcRowSpec {
    Oid oid = InvalidOid;
    std::string name;           // proname; empty: "test_proc_<oid>"
    Oid language = kInternalLanguage;
    const char *prosrc = nullptr; // null: the column is null
    const char *probin = nullptr; // null: the column is null
    std::vector<Oid> argtypes;
    Oid rettype = INT4OID;
    bool strict = true;
    bool retset = false;
    bool secdef = false;
    Oid owner = BOOTSTRAP_SUPERUSERID;
    // Nullable array columns; null leaves the column null.
    ArrayType *allargtypes = nullptr;
    ArrayType *argmodes = nullptr;
    ArrayType *argnames = nullptr;
    ArrayType *config = nullptr;
};

// A copy of the catalog row with the named columns replaced (ERROR for a column the catalog lacks).
inline HeapTuple WithCatalogColumns(HeapTuple tup, TupleDesc desc,
                                    const std::vector<std::pair<const char *, Datum>> &columns)
{
    std::vector<Datum> values(size_t(desc->natts), 0);
    std::vector<char> nulls(size_t(desc->natts), 0), replace(size_t(desc->natts), 0);
    for (const auto &[column, value] : columns) {
        int i = 0;
        while (i < desc->natts && std::string_view(NameStr(desc->attrs[i]->attname)) != column)
            i++;
        if (i == desc->natts)
            elog(ERROR, "catalog has no column \"%s\"", column);
        values[size_t(i)] = value;
        replace[size_t(i)] = 1;
    }
    HeapTuple copy = heap_modify_tuple(tup, desc, values.data(), reinterpret_cast<bool *>(nulls.data()),
                                       reinterpret_cast<bool *>(replace.data()));
    if (desc->tdhasoid)
        HeapTupleSetOid(copy, HeapTupleGetOid(tup));
    copy->t_self = tup->t_self;
    return copy;
}

// The qx_proc row of spec, not inserted.
inline HeapTuple FormProcTuple(const ProcRowSpec &spec)
{
    std::string name = spec.name.empty() ? "test_proc_" + std::to_string(spec.oid) : spec.name;
    HeapTuple tup = FormCatalogTuple(
        ProcedureRelationId,
        {{"proname", CatalogNameValue(name.c_str())},
         {"pronamespace", ObjectIdGetDatum(QX_CATALOG_NAMESPACE)},
         {"proowner", ObjectIdGetDatum(spec.owner)},
         {"prolang", ObjectIdGetDatum(spec.language)},
         {"procost", Float4GetDatum(1)},
         {"prosecdef", BoolGetDatum(spec.secdef)},
         {"proisstrict", BoolGetDatum(spec.strict)},
         {"proretset", BoolGetDatum(spec.retset)},
         {"provolatile", CharGetDatum('v')},
         {"pronargs", Int16GetDatum(int16(spec.argtypes.size()))},
         {"prorettype", ObjectIdGetDatum(spec.rettype)},
         {"proargtypes", PointerGetDatum(buildoidvector(spec.argtypes.data(), int(spec.argtypes.size())))}},
        spec.oid);
    // The nullable columns that are given.
    std::vector<std::pair<const char *, Datum>> given;
    if (spec.prosrc != nullptr)
        given.emplace_back("prosrc", PointerGetDatum(cstring_to_text(spec.prosrc)));
    if (spec.probin != nullptr)
        given.emplace_back("probin", PointerGetDatum(cstring_to_text(spec.probin)));
    for (const auto &[column, array] : {std::pair<const char *, ArrayType *>{"proallargtypes", spec.allargtypes},
                                        {"proargmodes", spec.argmodes},
                                        {"proargnames", spec.argnames},
                                        {"proconfig", spec.config}})
        if (array != nullptr)
            given.emplace_back(column, PointerGetDatum(array));
    return WithCatalogColumns(tup, RelationGetDescr(CatalogRelation(ProcedureRelationId)), given);
}

// Inserts the row of spec with its index entries and makes it visible to the next command; its OID.
inline Oid InsertProcRow(const ProcRowSpec &spec)
{
    Oid oid = InsertCatalogTuple(ProcedureRelationId, FormProcTuple(spec));
    CommandCounterIncrement();
    return oid;
}

// A text[] of the items (proconfig, proargnames).
inline ArrayType *TextArrayOf(const std::vector<std::string> &items)
{
    std::vector<Datum> elems;
    for (const std::string &s : items)
        elems.push_back(PointerGetDatum(cstring_to_text_with_len(s.data(), int(s.size()))));
    return construct_array(elems.data(), int(elems.size()), TEXTOID, -1, false, 'i');
}
