#include "catalog/qx_constraint.h"

#include "utils/elog.h"

namespace {
[[noreturn]] void not_yet(const char *what)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not supported yet", what)));
    __builtin_unreachable();
}
} // namespace

/* TODO(standin:catalog): the constraint rows are written in the next commit. */
Oid CreateConstraintEntry(const char *, Oid, char, bool, bool, bool, Oid, const int16 *, int, Oid, Oid, Oid,
                          const int16 *, const Oid *, const Oid *, const Oid *, int, char, char, char, const Oid *,
                          Node *, const char *, const char *, bool, int, bool)
{
    not_yet("creating a constraint");
}

bool ConstraintNameIsUsed(ConstraintOwnerKind, Oid, Oid, const char *) { not_yet("constraint name lookup"); }

char *ChooseConstraintName(const char *, const char *, const char *, Oid, List *) { not_yet("constraint naming"); }

void RemoveConstraintById(Oid) { not_yet("removing a constraint"); }

void RenameConstraintById(Oid, const char *) { not_yet("renaming a constraint"); }

void AlterConstraintNamespaces(Oid, Oid, Oid, bool) { not_yet("moving constraints"); }

Oid get_relation_constraint_oid(Oid, const char *, bool) { not_yet("constraint lookup"); }

Oid get_domain_constraint_oid(Oid, const char *, bool) { not_yet("constraint lookup"); }

bool check_functional_grouping(Oid, Index, Index, List *, List **) { not_yet("functional grouping"); }
