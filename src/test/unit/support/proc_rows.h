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
    TupleDesc desc = RelationGetDescr(CatalogRelation(ProcedureRelationId));
    std::vector<Datum> values(size_t(desc->natts), 0);
    std::vector<char> nulls(size_t(desc->natts), 0), replace(size_t(desc->natts), 0);
    auto set = [&](const char *column, Datum value) {
        for (int i = 0; i < desc->natts; i++)
            if (std::string(NameStr(desc->attrs[i]->attname)) == column) {
                values[size_t(i)] = value;
                replace[size_t(i)] = 1;
                return;
            }
        elog(ERROR, "catalog has no column \"%s\"", column);
    };
    if (spec.prosrc != nullptr)
        set("prosrc", PointerGetDatum(cstring_to_text(spec.prosrc)));
    if (spec.probin != nullptr)
        set("probin", PointerGetDatum(cstring_to_text(spec.probin)));
    if (spec.allargtypes != nullptr)
        set("proallargtypes", PointerGetDatum(spec.allargtypes));
    if (spec.argmodes != nullptr)
        set("proargmodes", PointerGetDatum(spec.argmodes));
    if (spec.argnames != nullptr)
        set("proargnames", PointerGetDatum(spec.argnames));
    if (spec.config != nullptr)
        set("proconfig", PointerGetDatum(spec.config));
    HeapTuple full = heap_modify_tuple(tup, desc, values.data(), reinterpret_cast<bool *>(nulls.data()),
                                       reinterpret_cast<bool *>(replace.data()));
    HeapTupleSetOid(full, spec.oid);
    return full;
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
