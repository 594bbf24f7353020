/*
 * Range-table entries: column names.
 */
#include "corvex.h"

#include "nodes/value.h"
#include "parser/parse_relation.h"
#include "parser/parsetree.h"

char *get_rte_attribute_name(RangeTblEntry *rte, int attnum)
{
    if (attnum == 0)
        return (char *) "*";

    /* A column alias given by the user wins when the list is long enough. */
    if (rte->alias != nullptr && attnum > 0 && attnum <= list_length(rte->alias->colnames))
        return strVal(list_nth(rte->alias->colnames, attnum - 1));

    /*
     * TODO(standin:catalog): for relation entries, the catalog's column name
     * (system columns included) comes from the attribute catalog; until it
     * exists the reference names that parse analysis stores in eref serve.
     */
    if (rte->eref != nullptr && attnum > 0 && attnum <= list_length(rte->eref->colnames))
        return strVal(list_nth(rte->eref->colnames, attnum - 1));

    elog(ERROR, "invalid attnum %d for rangetable entry %s", attnum,
         rte->eref != nullptr ? rte->eref->aliasname : "(unnamed)");
}

/* TODO(standin:parser): range-table entries and name resolution; bodies follow. */
#define PST_STANDIN(what) \
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not supported yet", what)))

RangeTblEntry *addRangeTableEntry(ParseState *, RangeVar *, Alias *, bool, bool) { PST_STANDIN("addRangeTableEntry"); }
RangeTblEntry *addRangeTableEntryForRelation(ParseState *, RelationData *, Alias *, bool, bool) { PST_STANDIN("addRangeTableEntryForRelation"); }
RangeTblEntry *addRangeTableEntryForSubquery(ParseState *, Query *, Alias *, bool) { PST_STANDIN("addRangeTableEntryForSubquery"); }
RangeTblEntry *addRangeTableEntryForFunction(ParseState *, char *, Node *, RangeFunction *, bool) { PST_STANDIN("addRangeTableEntryForFunction"); }
RangeTblEntry *addRangeTableEntryForValues(ParseState *, List *, List *, Alias *, bool) { PST_STANDIN("addRangeTableEntryForValues"); }
RangeTblEntry *addRangeTableEntryForJoin(ParseState *, List *, JoinKind, List *, Alias *, bool) { PST_STANDIN("addRangeTableEntryForJoin"); }
RangeTblEntry *addRangeTableEntryForCTE(ParseState *, CommonTableExpr *, Index, RangeVar *, bool) { PST_STANDIN("addRangeTableEntryForCTE"); }
RelationData *parserOpenTable(ParseState *, const RangeVar *, LockMode) { PST_STANDIN("parserOpenTable"); }
void addRTEtoQuery(ParseState *, RangeTblEntry *, bool, bool, bool) { PST_STANDIN("addRTEtoQuery"); }
int setTargetTable(ParseState *, RangeVar *, bool, bool, AclMode) { PST_STANDIN("setTargetTable"); }
bool interpretInhOption(InhOption) { PST_STANDIN("interpretInhOption"); }
bool interpretOidsOption(List *) { PST_STANDIN("interpretOidsOption"); }
void markRTEForSelectPriv(ParseState *, RangeTblEntry *, int, int) { PST_STANDIN("markRTEForSelectPriv"); }
void markVarForSelectPriv(ParseState *, Var *, RangeTblEntry *) { PST_STANDIN("markVarForSelectPriv"); }
bool isLockedRefname(ParseState *, const char *) { PST_STANDIN("isLockedRefname"); }
RowMarkClause *get_parse_rowmark(Query *, Index) { PST_STANDIN("get_parse_rowmark"); }
RangeTblEntry *refnameRangeTblEntry(ParseState *, const char *, const char *, int, int *) { PST_STANDIN("refnameRangeTblEntry"); }
CommonTableExpr *scanNameSpaceForCTE(ParseState *, const char *, Index *) { PST_STANDIN("scanNameSpaceForCTE"); }
bool isFutureCTE(ParseState *, const char *) { PST_STANDIN("isFutureCTE"); }
RangeTblEntry *searchRangeTable(ParseState *, RangeVar *) { PST_STANDIN("searchRangeTable"); }
void checkNameSpaceConflicts(ParseState *, List *, List *) { PST_STANDIN("checkNameSpaceConflicts"); }
int RTERangeTablePosn(ParseState *, RangeTblEntry *, int *) { PST_STANDIN("RTERangeTablePosn"); }
RangeTblEntry *GetRTEByRangeTablePosn(ParseState *, int, int) { PST_STANDIN("GetRTEByRangeTablePosn"); }
CommonTableExpr *GetCTEForRTE(ParseState *, RangeTblEntry *, int) { PST_STANDIN("GetCTEForRTE"); }
Node *scanRTEForColumn(ParseState *, RangeTblEntry *, char *, int) { PST_STANDIN("scanRTEForColumn"); }
Node *colNameToVar(ParseState *, char *, bool, int) { PST_STANDIN("colNameToVar"); }
void errorMissingRTE(ParseState *, RangeVar *) { PST_STANDIN("errorMissingRTE"); }
void expandRTE(RangeTblEntry *, int, int, int, bool, List **, List **) { PST_STANDIN("expandRTE"); }
List *expandRelAttrs(ParseState *, RangeTblEntry *, int, int, int) { PST_STANDIN("expandRelAttrs"); }
int attnameAttNum(RelationData *, const char *, bool) { PST_STANDIN("attnameAttNum"); }
int specialAttNum(const char *) { PST_STANDIN("specialAttNum"); }
const NameData *attnumAttName(RelationData *, int) { PST_STANDIN("attnumAttName"); }
Oid attnumTypeId(RelationData *, int) { PST_STANDIN("attnumTypeId"); }
Oid attnumCollationId(RelationData *, int) { PST_STANDIN("attnumCollationId"); }
void get_rte_attribute_type(RangeTblEntry *, int, Oid *, int32 *, Oid *) { PST_STANDIN("get_rte_attribute_type"); }
bool get_rte_attribute_is_dropped(RangeTblEntry *, int) { PST_STANDIN("get_rte_attribute_is_dropped"); }
