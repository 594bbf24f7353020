/*
 * Type definition commands.
 *
 * TODO(standin:catalog): read the domain's constraint rows (and those of the
 * domains it is based on) and prepare their CHECK expressions; until domains
 * exist no type has constraints.
 */
#include "corvex.h"

#include "commands/typecmds.h"

List *GetDomainConstraints(Oid)
{
    return NIL;
}
