/*
 * Input of domain values: the base type's input or receive function, then
 * the domain's constraints (NOT NULL first, then the CHECKs of each level
 * from the base-most domain up), with the domain's own type modifier.
 */
#include "corvex.h"

#include "utils/domains.h"

#include "commands/typecmds.h"
#include "executor/executor.h"
#include "lib/stringinfo.h"
#include "nodes/execnodes.h"
#include "utils/fmgrprotos.h"
#include "utils/format_type.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"

namespace {

struct DomainCheckCache {
    Oid domain_type; /* 0 while not valid */
    Oid typiofunc;
    Oid typioparam;
    int32 typtypmod;
    ResolvedFunction proc;
    List *constraint_list;
    ExprContext *econtext;
    MemoryContext mcxt;
};

void domain_state_setup(DomainCheckCache *cache, Oid domainType, bool binary, MemoryContext mcxt)
{
    cache->domain_type = InvalidOid;
    cache->typtypmod = -1;
    Oid baseType = getBaseTypeAndTypmod(domainType, &cache->typtypmod);
    if (baseType == domainType)
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("type %s is not a domain", format_type_be(domainType))));
    if (binary)
        getTypeBinaryInputInfo(baseType, &cache->typiofunc, &cache->typioparam);
    else
        getTypeInputInfo(baseType, &cache->typiofunc, &cache->typioparam);
    fmgr_info_cxt(cache->typiofunc, &cache->proc, mcxt);
    MemoryContext old = MemoryContextSwitchTo(mcxt);
    cache->constraint_list = GetDomainConstraints(domainType);
    MemoryContextSwitchTo(old);
    cache->econtext = nullptr;
    cache->mcxt = mcxt;
    cache->domain_type = domainType;
}

void domain_check_input(Datum value, bool isnull, DomainCheckCache *cache)
{
    for (ListItem *l = list_head(cache->constraint_list); l != nullptr; l = lnext(l)) {
        auto *con = (DomainCheckEntry *) lfirst(l);
        switch (con->constraintType) {
        case DOM_CONSTRAINT_NOTNULL:
            if (isnull)
                ereport(ERROR, (errcode(ERRCODE_NOT_NULL_VIOLATION),
                                errmsg("domain %s does not allow null values", format_type_be(cache->domain_type))));
            break;
        case DOM_CONSTRAINT_CHECK: {
            if (cache->econtext == nullptr) {
                MemoryContext old = MemoryContextSwitchTo(cache->mcxt);
                cache->econtext = CreateStandaloneExprContext();
                MemoryContextSwitchTo(old);
            }
            cache->econtext->domainValue = value;
            cache->econtext->domainIsNull = isnull;
            bool conIsNull;
            Datum conResult = ExecEvalExprSwitchContext(con->check, cache->econtext, &conIsNull, nullptr);
            if (!conIsNull && !DatumGetBool(conResult))
                ereport(ERROR, (errcode(ERRCODE_CHECK_VIOLATION),
                                errmsg("value for domain %s violates check constraint \"%s\"",
                                       format_type_be(cache->domain_type), con->name)));
            break;
        }
        default:
            elog(ERROR, "unrecognized constraint type: %d", (int) con->constraintType);
        }
    }
    if (cache->econtext != nullptr)
        ReScanExprContext(cache->econtext);
}

/* The cache in the function's slot, set up for domainType. */
DomainCheckCache *function_cache(FunctionCallFrame *fcinfo, Oid domainType, bool binary)
{
    ResolvedFunction *flinfo = fcinfo->function;
    auto *cache = flinfo != nullptr ? (DomainCheckCache *) flinfo->extra : nullptr;
    MemoryContext mcxt = flinfo != nullptr ? flinfo->context : CurrentMemoryContext;
    if (cache == nullptr) {
        cache = (DomainCheckCache *) MemoryContextAllocZero(mcxt, sizeof(DomainCheckCache));
        domain_state_setup(cache, domainType, binary, mcxt);
        if (flinfo != nullptr)
            flinfo->extra = cache;
    } else if (cache->domain_type != domainType) {
        domain_state_setup(cache, domainType, binary, cache->mcxt);
    }
    return cache;
}

} // namespace

Datum domain_in(QX_FUNCTION_ARGS)
{
    char *string = QX_ARGISNULL(0) ? nullptr : QX_GETARG_CSTRING(0);
    if (QX_ARGISNULL(1))
        QX_RETURN_NULL();
    DomainCheckCache *cache = function_cache(fcinfo, QX_GETARG_OID(1), false);
    Datum value = InputFunctionCall(&cache->proc, string, cache->typioparam, cache->typtypmod);
    domain_check_input(value, string == nullptr, cache);
    if (string == nullptr)
        QX_RETURN_NULL();
    QX_RETURN_DATUM(value);
}

Datum domain_recv(QX_FUNCTION_ARGS)
{
    auto buf = QX_ARGISNULL(0) ? nullptr : (StringInfo) QX_GETARG_POINTER(0);
    if (QX_ARGISNULL(1))
        QX_RETURN_NULL();
    DomainCheckCache *cache = function_cache(fcinfo, QX_GETARG_OID(1), true);
    Datum value = ReceiveFunctionCall(&cache->proc, buf, cache->typioparam, cache->typtypmod);
    domain_check_input(value, buf == nullptr, cache);
    if (buf == nullptr)
        QX_RETURN_NULL();
    QX_RETURN_DATUM(value);
}

void domain_check(Datum value, bool isnull, Oid domainType, void **extra, MemoryContext mcxt)
{
    if (mcxt == nullptr)
        mcxt = CurrentMemoryContext;
    DomainCheckCache *cache = extra != nullptr ? (DomainCheckCache *) *extra : nullptr;
    if (cache == nullptr) {
        cache = (DomainCheckCache *) MemoryContextAllocZero(mcxt, sizeof(DomainCheckCache));
        domain_state_setup(cache, domainType, true, mcxt);
        if (extra != nullptr)
            *extra = cache;
    } else if (cache->domain_type != domainType) {
        domain_state_setup(cache, domainType, true, cache->mcxt);
    }
    domain_check_input(value, isnull, cache);
}
