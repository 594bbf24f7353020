/*
 * Lock calls on database objects.
 *
 * TODO(standin:lmgr): the extension lock tag taken through LockAcquire and
 * released through LockRelease; until the lock table exists, extension is
 * not serialised between processes.
 */
#include "corvex.h"

#include "lib/stringinfo.h"
#include "storage/lmgr.h"

void LockRelationForExtension(Relation, LockMode) {}

void UnlockRelationForExtension(Relation, LockMode) {}

void DescribeLockTag(StringInfoData *buffer, const LockTag *tag)
{
    switch (tag->kind) {
    case LOCKTAG_RELATION:
        appendStringInfo(buffer, "relation %u of database %u", tag->id2, tag->id1);
        break;
    case LOCKTAG_RELATION_EXTEND:
        appendStringInfo(buffer, "extension of relation %u of database %u", tag->id2, tag->id1);
        break;
    case LOCKTAG_PAGE:
        appendStringInfo(buffer, "page %u of relation %u of database %u", tag->id3, tag->id2, tag->id1);
        break;
    case LOCKTAG_TUPLE:
        appendStringInfo(buffer, "tuple (%u,%u) of relation %u of database %u", tag->id3, (uint32) tag->id4,
                         tag->id2, tag->id1);
        break;
    case LOCKTAG_TRANSACTION:
        appendStringInfo(buffer, "transaction %u", tag->id1);
        break;
    case LOCKTAG_VIRTUALTRANSACTION:
        appendStringInfo(buffer, "virtual transaction %d/%u", (int) tag->id1, tag->id2);
        break;
    case LOCKTAG_OBJECT:
        appendStringInfo(buffer, "object %u of class %u of database %u", tag->id3, tag->id2, tag->id1);
        break;
    case LOCKTAG_USERLOCK:
        appendStringInfo(buffer, "user lock [%u,%u,%u]", tag->id1, tag->id2, tag->id3);
        break;
    case LOCKTAG_ADVISORY:
        appendStringInfo(buffer, "advisory lock [%u,%u,%u,%u]", tag->id1, tag->id2, tag->id3, (uint32) tag->id4);
        break;
    default:
        appendStringInfo(buffer, "unrecognized locktag type %d", (int) tag->kind);
        break;
    }
}
