// A function's variables ("datums") and the names visible at a point of
// its body: built by the compiler for the parameters and by the parser for
// the declarations, and looked up by both and by the SQL binding.
#include "corvex.h"

#include "plqxsql.h"

#include "utils/elog.h"
#include "utils/format_type.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"

#include <cstring>

// Each variable becomes an entry of func->datums whose index is its dno, so other structures refer
// to it by number; entries are only appended here, which keeps the numbers stable. Names form a
// separate chain of PlNsItem, newest first, where a Label item closes the names of its block. A
// lookup walks that chain outward and returns an item whose itemno leads back to the datum.
PlDatum *plqx_new_datum(PlFunction *func, PlDatumKind kind, const char *name, int lineno)
{
    MemoryContext old = MemoryContextSwitchTo(func->fn_cxt);
    // Doubling needs maxdatums above zero and datums already allocated. The array holds pointers,
    // so a PlDatum pointer taken earlier stays valid when the array moves.
    if (func->ndatums == func->maxdatums) {
        func->maxdatums *= 2;
        func->datums = static_cast<PlDatum **>(repalloc(func->datums, sizeof(PlDatum *) * size_t(func->maxdatums)));
    }
    auto *d = static_cast<PlDatum *>(palloc0(sizeof(PlDatum)));
    d->kind = kind;
    d->dno = func->ndatums;
    d->refname = pstrdup(name);
    d->lineno = lineno;
    d->isnull = true;
    d->recparent = -1;
    d->declared.typmod = -1;
    func->datums[func->ndatums++] = d;
    MemoryContextSwitchTo(old);
    return d;
}

int plqx_build_variable(PlFunction *func, const char *name, int lineno, PlTypeSpec type)
{
    bool is_rec = OidIsValid(type.type) && type_is_rowtype(type.type);
    PlDatum *d = plqx_new_datum(func, is_rec ? PlDatumKind::Rec : PlDatumKind::Var, name, lineno);
    d->declared = PlTypeSpec{type.type, type.typmod, InvalidOid};
    // An invalid type skips these checks and leaves a Var with typlen 0 and no collation. RECORD
    // is the one pseudo-type let through.
    if (OidIsValid(type.type)) {
        char typtype = get_typtype(type.type);
        if (typtype == TYPTYPE_PSEUDO && type.type != RECORDOID)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("variable \"%s\" has pseudo-type %s", name, format_type_be(type.type))));
        if (typtype == '\0')
            elog(ERROR, "cache lookup failed for type %u", type.type);
        get_typlenbyval(type.type, &d->typlen, &d->typbyval);
        d->declared.collation = OidIsValid(type.collation) ? type.collation : get_typcollation(type.type);
    }
    return d->dno;
}

int plqx_recfield(PlFunction *func, int recno, const char *field)
{
    for (int i = 0; i < func->ndatums; i++) {
        PlDatum *d = func->datums[i];
        if (d->kind == PlDatumKind::RecField && d->recparent == recno && strcmp(d->fieldname, field) == 0)
            return i;
    }
    PlDatum *d = plqx_new_datum(func, PlDatumKind::RecField, field, 0);
    d->recparent = recno;
    d->fieldname = MemoryContextStrdup(func->fn_cxt, field);
    return d->dno;
}

PlNsItem *plqx_ns_add(PlNsItem *ns, PlNsKind kind, int itemno, const char *name)
{
    // Allocated in the caller's current memory context, not in fn_cxt as datums are. Older items
    // stay unchanged, so a saved head keeps seeing just the names added before it.
    auto *item = static_cast<PlNsItem *>(palloc(sizeof(PlNsItem)));
    item->kind = kind;
    item->itemno = itemno;
    item->name = pstrdup(name);
    item->prev = ns;
    return item;
}

PlNsItem *plqx_ns_lookup(PlNsItem *ns, const char *name1, const char *name2, int *names_used)
{
    /* block by block from the innermost: its own names first, then label.name */
    PlNsItem *scope = ns;
    while (scope != nullptr) {
        PlNsItem *item = scope;
        for (; item != nullptr && item->kind != PlNsKind::Label; item = item->prev) {
            if (strcmp(item->name, name1) == 0) {
                *names_used = 1;
                return item;
            }
        }
        if (item == nullptr)
            break;
        /* item is the scope's label */
        if (name2 != nullptr && item->name[0] != '\0' && strcmp(item->name, name1) == 0) {
            // With the chain x, label b, x, label a, looking up a.x passes the inner x and returns
            // the outer one with names_used 2. A variable named a in an inner block would win
            // first, with names_used 1. If the label matches but holds no name2, the search goes
            // on outward.
            for (PlNsItem *in = scope; in != item; in = in->prev) {
                if (strcmp(in->name, name2) == 0) {
                    *names_used = 2;
                    return in;
                }
            }
        }
        scope = item->prev;
    }
    *names_used = 0;
    return nullptr;
}
