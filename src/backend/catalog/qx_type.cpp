#include "catalog/qx_type_fn.h"

#include "utils/elog.h"

Oid binary_upgrade_next_qx_type_oid = InvalidOid;

namespace {
[[noreturn]] void not_yet(const char *what)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not supported yet", what)));
    __builtin_unreachable();
}
} // namespace

/* TODO(standin:catalog): the type rows are written in the next commit. */
Oid TypeShellMake(const char *, Oid, Oid) { not_yet("creating a shell type"); }

Oid TypeCreate(Oid, const char *, Oid, Oid, char, Oid, int16, char, char, bool, char, Oid, Oid, Oid, Oid, Oid, Oid,
               Oid, Oid, bool, Oid, Oid, const char *, const char *, bool, char, char, int32, int32, bool, Oid)
{
    not_yet("creating a type");
}

void GenerateTypeDependencies(Oid, Oid, Oid, char, Oid, Oid, Oid, Oid, Oid, Oid, Oid, Oid, Oid, bool, Oid, Oid, Node *,
                              bool)
{
    not_yet("recording type dependencies");
}

void RenameTypeInternal(Oid, const char *, Oid) { not_yet("renaming a type"); }

char *makeArrayTypeName(const char *, Oid) { not_yet("naming an array type"); }

bool moveArrayTypeName(Oid, const char *, Oid) { not_yet("moving an array type name"); }
