/*
 * An in-memory catalog of function, language, type, operator and
 * operator-family rows for processes that have not made their catalog
 * caches. The built-in type rows come from the catalog data; tests add the
 * others. The getters (lsyscache.cpp) read it only in such processes.
 *
 * TODO(standin:catalog): a process without catalog heaps (before bootstrap
 * has built a cluster) needs these rows; they go once every process has a
 * cluster's catalogs.
 */
#include "corvex.h"

#include "catalog/standin_type_rows.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/syscache.h"

#include <map>
#include <string>
#include <tuple>


namespace {

struct StandinCatalog {
    std::map<Oid, QxProcRow> procs;
    std::map<Oid, QxLanguageRow> languages;
    std::map<Oid, QxTypeRow> types;
    std::map<Oid, Oid> operators;
    std::map<Oid, std::string> operator_names;
    std::map<Oid, Oid> relation_types; /* relation -> its row type */

    StandinCatalog()
    {
        for (const QxTypeRow &t : standin_builtin_types)
            types[t.oid] = t;
    }
};

StandinCatalog &catalog()
{
    static StandinCatalog instance;
    return instance;
}

const QxTypeRow *find_type(Oid typid)
{
    auto it = catalog().types.find(typid);
    return it == catalog().types.end() ? nullptr : &it->second;
}

} // namespace

const QxProcRow *SearchProcRow(Oid funcid)
{
    auto it = catalog().procs.find(funcid);
    return it == catalog().procs.end() ? nullptr : &it->second;
}
void ReleaseProcRow(const QxProcRow *) {}
const QxLanguageRow *SearchLanguageRow(Oid langid)
{
    auto it = catalog().languages.find(langid);
    return it == catalog().languages.end() ? nullptr : &it->second;
}
void ReleaseLanguageRow(const QxLanguageRow *) {}

void standin_catalog_put_proc(const QxProcRow &row) { catalog().procs[row.oid] = row; }
void standin_catalog_remove_proc(Oid funcid) { catalog().procs.erase(funcid); }
void standin_catalog_put_language(const QxLanguageRow &row) { catalog().languages[row.oid] = row; }
void standin_catalog_put_type(const QxTypeRow &row) { catalog().types[row.oid] = row; }
void standin_catalog_put_operator(Oid opno, Oid oprcode, const char *oprname)
{
    catalog().operators[opno] = oprcode;
    if (oprname != nullptr)
        catalog().operator_names[opno] = oprname;
}
void standin_catalog_put_relation(Oid relid, Oid reltype) { catalog().relation_types[relid] = reltype; }

const QxTypeRow *SearchTypeRow(Oid typid)
{
    return find_type(typid);
}

Oid standin_get_range_subtype(Oid rangeOid)
{
    const QxTypeRow *t = find_type(rangeOid);
    return t && t->typtype == TYPTYPE_RANGE ? t->rngsubtype : InvalidOid;
}
Oid standin_get_opcode(Oid opno)
{
    auto it = catalog().operators.find(opno);
    return it == catalog().operators.end() ? InvalidOid : it->second;
}
char *standin_get_opname(Oid opno)
{
    auto it = catalog().operator_names.find(opno);
    return it == catalog().operator_names.end() ? nullptr : pstrdup(it->second.c_str());
}
Oid standin_get_rel_type_id(Oid relid)
{
    auto it = catalog().relation_types.find(relid);
    return it == catalog().relation_types.end() ? InvalidOid : it->second;
}
namespace {
struct OpfamilyMember {
    int strategy;
    Oid lefttype, righttype;
};
std::map<std::pair<Oid, Oid>, OpfamilyMember> &opfamily_members()
{
    static std::map<std::pair<Oid, Oid>, OpfamilyMember> rows;
    return rows;
}
std::map<std::tuple<Oid, Oid, Oid, int16>, Oid> &opfamily_procs()
{
    static std::map<std::tuple<Oid, Oid, Oid, int16>, Oid> rows;
    return rows;
}
} // namespace

bool standin_get_op_opfamily_properties(Oid opno, Oid opfamily, int *strategy, Oid *lefttype, Oid *righttype)
{
    auto it = opfamily_members().find({opno, opfamily});
    if (it == opfamily_members().end())
        return false;
    *strategy = it->second.strategy;
    *lefttype = it->second.lefttype;
    *righttype = it->second.righttype;
    return true;
}
Oid standin_get_opfamily_member(Oid opfamily, Oid lefttype, Oid righttype, int16 strategy)
{
    for (const auto &[key, member] : opfamily_members())
        if (key.second == opfamily && member.strategy == strategy && member.lefttype == lefttype &&
            member.righttype == righttype)
            return key.first;
    return InvalidOid;
}
Oid standin_get_opfamily_proc(Oid opfamily, Oid lefttype, Oid righttype, int16 procnum)
{
    auto it = opfamily_procs().find({opfamily, lefttype, righttype, procnum});
    return it == opfamily_procs().end() ? InvalidOid : it->second;
}
void standin_catalog_put_opfamily_member(Oid opfamily, Oid opno, int strategy, Oid lefttype, Oid righttype)
{
    opfamily_members()[{opno, opfamily}] = {strategy, lefttype, righttype};
}
void standin_catalog_put_opfamily_proc(Oid opfamily, Oid lefttype, Oid righttype, int16 procnum, Oid proc)
{
    opfamily_procs()[{opfamily, lefttype, righttype, procnum}] = proc;
}
