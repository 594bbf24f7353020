/*
 * Transformation of utility statements that carry expressions or nested
 * statements: CREATE TABLE, CREATE INDEX, ALTER TABLE, CREATE SCHEMA and
 * CREATE RULE.
 */
#include "corvex.h"

#include "commands/tablespace.h"

#include "parser/parse_utilcmd.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/reloptions.h"
#include "catalog/qx_columns.h"
#include "catalog/dependency.h"
#include "catalog/heap.h"
#include "catalog/namespace.h"
#include "catalog/qx_constraint.h"
#include "catalog/qx_oids.h"
#include "commands/comment.h"
#include "commands/defrem.h"
#include "commands/tablecmds.h"
#include "miscadmin.h"
#include "nodes/nodeFuncs.h"
#include "nodes/outfuncs.h"
#include "nodes/readfuncs.h"
#include "nodes/value.h"
#include "optimizer/clauses.h"
#include "parser/parser.h"
#include "parser/parse_node.h"
#include "parser/parse_expr.h"
#include "parser/parse_target.h"
#include "parser/parse_type.h"
#include "utils/acl.h"
#include "utils/array.h"
#include "utils/format_type.h"
#include "utils/lsyscache.h"
#include "utils/relcache.h"
#include "utils/ruleutils.h"
#include "utils/syscache.h"
#include "utils/typcache.h"

#include <cstring>
#include "nodes/makefuncs.h"
#include "parser/analyze.h"
#include "parser/parse_clause.h"
#include "parser/parse_collate.h"
#include "parser/parse_relation.h"
#include "parser/parsetree.h"
#include "rewrite/rewriteManip.h"
#include "utils/rel.h"

namespace {

/* The rule's placeholders for rel, entries 1 and 2 of pstate; they check no privileges themselves. */
void add_rule_placeholders(ParseState *pstate, Relation rel, RangeTblEntry **oldrte, RangeTblEntry **newrte)
{
    *oldrte = addRangeTableEntryForRelation(pstate, rel, makeAlias("old", NIL), false, false);
    *newrte = addRangeTableEntryForRelation(pstate, rel, makeAlias("new", NIL), false, false);
    (*oldrte)->requiredPerms = 0;
    (*newrte)->requiredPerms = 0;
}

// The routine argument is the caller's function name, handed to ereport_as so that the error is
// reported under it. The number varno is the range table position of the placeholder to look for.
// The message is finished text, printed through "%s" so that a percent sign in it would stay
// literal.
void refuse_placeholder_in_with(const char *routine, Query *top_subqry, Query *sub_qry, int varno, const char *message)
{
    // Both WITH lists are searched because sub_qry may be a SELECT nested in top_subqry, with a
    // list of its own. When both arguments are the same query, the second search merely repeats
    // the first. Level 0 starts the search at the query that owns the range table, so a table with
    // the same number in a nested query is not mistaken for the placeholder.
    if (rangeTableEntry_used((Node *) top_subqry->cteList, varno, 0) ||
        rangeTableEntry_used((Node *) sub_qry->cteList, varno, 0))
        ereport_as(routine, ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s", message)));
}

} // namespace

// Turns a parsed rule into *actions, a list of analysed queries, and *whereClause, the analysed
// condition. The condition is analysed once in pstate, while an action gets a parse state of its
// own because it brings its own tables. Both kinds of state start with the same two placeholders,
// so OLD and NEW carry the same table numbers in the condition and in the actions. The condition
// and the actions are copied first, since analysis may rewrite the tree it is given.
void transformRuleStmt(RuleStmt *stmt, const char *queryString, List **actions, Node **whereClause)
{
    Relation rel = heap_openrv(stmt->relation, AccessExclusiveLock);

    ParseState *pstate = make_parsestate(nullptr);
    pstate->sourceText = queryString;
    RangeTblEntry *oldrte;
    RangeTblEntry *newrte;
    // This must be the first addition to the range table: OLD has to be entry 1 and NEW entry 2,
    // because the later searches for PRS2_OLD_VARNO and PRS2_NEW_VARNO rely on those positions.
    add_rule_placeholders(pstate, rel, &oldrte, &newrte);

    /* The condition sees what the event has: a DELETE has no new row, an INSERT no old one. */
    switch (stmt->event) {
    // The condition of an ON SELECT rule can name OLD at this point. If the rule has an action,
    // the event check in the loop below then refuses it, because has_old covers the condition as
    // well.
    case CommandType::Select:
    case CommandType::Delete:
        addRTEtoQuery(pstate, oldrte, false, true, true);
        break;
    case CommandType::Insert:
        addRTEtoQuery(pstate, newrte, false, true, true);
        break;
    case CommandType::Update:
        addRTEtoQuery(pstate, oldrte, false, true, true);
        addRTEtoQuery(pstate, newrte, false, true, true);
        break;
    default:
        elog(ERROR, "unrecognized event type: %d", (int) stmt->event);
    }

    *whereClause = transformWhereClause(pstate, (Node *) copyObject(stmt->where_clause), "WHERE");
    assign_expr_collations(pstate, *whereClause);
    // The two expected entries are the placeholders; a third would mean that the condition pulled
    // in a table at its own level. The tables of a sub-SELECT sit in that sub-SELECT's range table
    // and do not count here.
    if (list_length(pstate->rangeTable) != 2)
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("rule WHERE condition cannot contain references to other relations")));
    // The analysis of the condition sets this flag and the next one in pstate, so both tests have
    // to follow transformWhereClause.
    if (pstate->hasAggregates)
        ereport(ERROR, (errcode(ERRCODE_GROUPING_ERROR),
                        errmsg("cannot use aggregate function in rule WHERE condition")));
    if (pstate->hasWindowFunctions)
        ereport(ERROR, (errcode(ERRCODE_WINDOWING_ERROR),
                        errmsg("cannot use window function in rule WHERE condition")));

    if (stmt->actions == NIL) {
        /* DO NOTHING: one query that does nothing, holding the placeholders */
        Query *nothing_qry = makeNode(Query);
        nothing_qry->commandType = CommandType::Nothing;
        // A condition may still refer to tables 1 and 2, and this range table is where those
        // numbers resolve. Neither placeholder is joined, so the join tree stays empty.
        nothing_qry->rtable = pstate->rangeTable;
        nothing_qry->jointree = makeFromExpr(NIL, nullptr);
        *actions = list_make1(nothing_qry);
    } else {
        List *newactions = NIL;
        const ListItem *l;
        foreach (l, stmt->actions) {
            Node *action = (Node *) lfirst(l);
            // A fresh state keeps the tables of one action out of the range table of the next and
            // puts the placeholders back at positions 1 and 2.
            ParseState *sub_pstate = make_parsestate(nullptr);
            sub_pstate->sourceText = queryString;
            /* visible to qualified names only, and not joined unless used */
            RangeTblEntry *sub_old;
            RangeTblEntry *sub_new;
            add_rule_placeholders(sub_pstate, rel, &sub_old, &sub_new);
            // If the columns were open to bare names, a plain "a" in an action on a table that
            // also has a column a would be ambiguous with old.a and new.a.
            addRTEtoQuery(sub_pstate, sub_old, false, true, false);
            addRTEtoQuery(sub_pstate, sub_new, false, true, false);

            Query *top_subqry = transformStmt(sub_pstate, (Node *) copyObject(action));

            // A utility command such as NOTIFY has no WHERE to which the rule's condition could be
            // attached, so it can only be the action of an unconditional rule.
            if (*whereClause != nullptr && top_subqry->commandType == CommandType::Utility)
                ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                                errmsg("rules with WHERE conditions can only have SELECT, INSERT, UPDATE, or "
                                       "DELETE actions")));

            // For an INSERT ... SELECT this is the inner SELECT, whose FROM list is the one that
            // matters here; otherwise it is top_subqry itself. The checks and the join below work
            // on sub_qry, while top_subqry goes into the result and receives the change through
            // the nodes they share.
            Query *sub_qry = getInsertSelectQuery(top_subqry, nullptr);
            if (sub_qry->setOperations != nullptr && *whereClause != nullptr)
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("conditional UNION/INTERSECT/EXCEPT statements are not implemented")));

            // A use in the condition counts as a use by the action. Take ON UPDATE ... WHERE old.x
            // <> new.x DO ALSO INSERT INTO log VALUES (1): the action names neither row, yet
            // has_old becomes true, so OLD is joined and the condition has a row to be tested on.
            bool has_old = rangeTableEntry_used((Node *) sub_qry, PRS2_OLD_VARNO, 0) ||
                           rangeTableEntry_used(*whereClause, PRS2_OLD_VARNO, 0);
            bool has_new = rangeTableEntry_used((Node *) sub_qry, PRS2_NEW_VARNO, 0) ||
                           rangeTableEntry_used(*whereClause, PRS2_NEW_VARNO, 0);
            // The refusals follow from which rows the event has. An UPDATE has both and so falls
            // to the default branch, where nothing is refused.
            switch (stmt->event) {
            case CommandType::Select:
                if (has_old)
                    ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                                    errmsg("ON SELECT rule cannot use OLD")));
                if (has_new)
                    ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                                    errmsg("ON SELECT rule cannot use NEW")));
                break;
            case CommandType::Insert:
                if (has_old)
                    ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                                    errmsg("ON INSERT rule cannot use OLD")));
                break;
            case CommandType::Delete:
                if (has_new)
                    ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                                    errmsg("ON DELETE rule cannot use NEW")));
                break;
            default:
                break;
            }

            refuse_placeholder_in_with(QX_FUNCNAME_MACRO, top_subqry, sub_qry, PRS2_OLD_VARNO,
                                       "cannot refer to OLD within WITH query");
            refuse_placeholder_in_with(QX_FUNCNAME_MACRO, top_subqry, sub_qry, PRS2_NEW_VARNO,
                                       "cannot refer to NEW within WITH query");

            /*
             * An action that reads OLD (or NEW of an UPDATE, which stands for
             * the updated row) runs once per affected row: OLD joins its FROM.
             */
            if (has_old || (has_new && stmt->event == CommandType::Update)) {
                // A set operation keeps its FROM lists inside its branches, so there is no single
                // list that OLD could join. This test also catches unconditional rules, which the
                // earlier one lets through.
                if (sub_qry->setOperations != nullptr)
                    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                    errmsg("conditional UNION/INTERSECT/EXCEPT statements are not implemented")));
                // The parse state is reused as a carrier: addRTEtoQuery looks up the entry's
                // number in rangeTable and appends a reference to joinTreeItems. Both are loaded
                // from sub_qry because, for an INSERT ... SELECT, its lists need not be the ones
                // sub_pstate holds.
                sub_pstate->rangeTable = sub_qry->rtable;
                sub_pstate->joinTreeItems = sub_qry->jointree->fromlist;
                // Names are resolved by now, so the flags ask for the join alone and open no
                // names.
                addRTEtoQuery(sub_pstate, rt_fetch(PRS2_OLD_VARNO, sub_qry->rtable), true, false, false);
                // The list has to be stored back, because appending to an empty list yields a new
                // one that sub_qry would not see. In a rule ON DELETE, INSERT INTO log VALUES
                // (old.id) starts with an empty FROM and ends with OLD as its one member.
                sub_qry->jointree->fromlist = sub_pstate->joinTreeItems;
            }

            newactions = lappend(newactions, top_subqry);
            free_parsestate(sub_pstate);
        }
        *actions = newactions;
    }

    free_parsestate(pstate);
    // Closing with NoLock keeps the exclusive lock until the transaction ends, so the table's
    // columns cannot change between this analysis and the storing of the rule.
    heap_close(rel, NoLock);
}

/* ---- CREATE TABLE ---- */

namespace {

/* The state of one CREATE TABLE (or, later, ALTER TABLE) transformation. */
struct TableTransformContext {
    ParseState *pstate;
    const char *stmtType; /* "CREATE TABLE", "CREATE FOREIGN TABLE" or "ALTER TABLE" */
    RangeVar *relation;
    Relation rel;         /* the existing relation of ALTER TABLE, else null */
    // Parents named by INHERITS, searched for key columns that the statement does not define
    // itself. Empty for ALTER TABLE.
    List *inhRelations;
    bool isalter;
    // Decides whether "oid" counts as a system column when a key names it. ALTER TABLE leaves it
    // false, which does no harm to a key because unknown key columns are not refused there.
    bool hasoids;
    // The new columns in their final order: written ones, those of an OF type and those copied by
    // LIKE. LIKE derives column numbers from the length of this list, so nothing may be reordered
    // or removed later.
    List *columns;
    // CHECK constraints from columns, from the table level and from LIKE. A written one carries
    // raw_expr, a copied one cooked_expr.
    List *ckconstraints;
    List *fkconstraints;
    // PRIMARY KEY, UNIQUE and EXCLUDE constraints, held back until the whole column list is known,
    // because a key may name a column written after it.
    List *ixconstraints;
    // Index statements cloned from LIKE sources. They wait here until the written constraints have
    // claimed their primary key.
    List *inh_indexes;
    // Statements that have to run before the main one, such as the creation of a serial column's
    // sequence.
    List *blist;
    // Statements that have to run after the main one, gathered in two phases. Ownership, comments
    // and column options come first; the callers then set that list aside and empty this field,
    // and indexes and foreign keys are gathered in it.
    List *alist;
    // The table's primary key index, null until one is found. Finding a second one, written or
    // copied, is an error.
    IndexStmt *pkey;
};

void transformColumnDefinition(TableTransformContext *cxt, ColumnDef *column);
void transformColumnType(TableTransformContext *cxt, ColumnDef *column);
void transformTableConstraint(TableTransformContext *cxt, Constraint *constraint);
void transformConstraintAttrs(TableTransformContext *cxt, List *constraintList);
void transformOfType(TableTransformContext *cxt, TypeName *ofTypename);
void transformTableLikeClause(TableTransformContext *cxt, TableLikeClause *table_like_clause);
void transformIndexConstraints(TableTransformContext *cxt);
IndexStmt *transformIndexConstraint(Constraint *constraint, TableTransformContext *cxt);
void transformFKConstraints(TableTransformContext *cxt, bool skipValidation, bool isAddConstraint);
IndexStmt *generateClonedIndexStmt(TableTransformContext *cxt, Relation source_idx, const int16 *attmap,
                                   int attmap_length);

/* The serial pseudo-types and the integer types they stand for. */
Oid serial_type_oid(const TypeName *typeName)
{
    // A qualified name such as "public.serial" or a %TYPE reference is an ordinary type and not a
    // serial. The null test lets a column without a type name pass through.
    if (typeName == nullptr || list_length(typeName->names) != 1 || typeName->pct_type)
        return InvalidOid;
    // The comparison is exact, so a quoted "Serial" is left to the normal type lookup.
    const char *name = strVal(linitial(typeName->names));
    if (strcmp(name, "smallserial") == 0 || strcmp(name, "serial2") == 0)
        return INT2OID;
    if (strcmp(name, "serial") == 0 || strcmp(name, "serial4") == 0)
        return INT4OID;
    if (strcmp(name, "bigserial") == 0 || strcmp(name, "serial8") == 0)
        return INT8OID;
    return InvalidOid;
}

// Adds the column to the context and moves what is attached to it into the right lists. The order
// inside matters: a serial gets its integer type before the type check, and its default and NOT
// NULL before the constraints are read. The column node is changed in place, so the callers pass
// nodes from their own copy of the statement.
void transformColumnDefinition(TableTransformContext *cxt, ColumnDef *column)
{
    cxt->columns = lappend(cxt->columns, column);

    bool is_serial = false;
    Oid serial_oid = serial_type_oid(column->typeName);
    if (OidIsValid(serial_oid)) {
        /* The array test comes after the name test: "serial[]" is a serial written wrongly. */
        if (column->typeName->arrayBounds != NIL)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("array of serial is not implemented"),
                            parser_errposition(cxt->pstate, column->typeName->location)));
        is_serial = true;
        // With the names gone, the type is identified by typeOid alone. Otherwise
        // transformColumnType would look for a type called serial.
        column->typeName->names = NIL;
        column->typeName->typeOid = serial_oid;
    }

    if (column->typeName != nullptr)
        transformColumnType(cxt, column);

    if (is_serial) {
        Oid snamespaceid;
        // The sequence goes into the table's schema. ALTER TABLE reads that from the open
        // relation. CREATE TABLE has to work out the target schema and settle the persistence that
        // goes with it, since the table does not exist yet.
        if (cxt->rel != nullptr) {
            snamespaceid = cxt->rel->rd_rel->relnamespace;
        } else {
            snamespaceid = RangeVarGetCreationNamespace(cxt->relation);
            RangeVarAdjustRelationPersistence(cxt->relation, snamespaceid);
        }
        char *snamespace = get_namespace_name(snamespaceid);
        // Picks a name that is free in that schema: table orders and column id give
        // "orders_id_seq" unless it is taken. The creation, the ownership change and the default
        // below must all use this one name.
        char *sname = ChooseRelationName(cxt->relation->relname, column->colname, "seq", snamespaceid);

        ereport(NOTICE, (errmsg("%s will create implicit sequence \"%s\" for serial column \"%s.%s\"", cxt->stmtType,
                                sname, cxt->relation->relname, column->colname)));

        CreateSeqStmt *seqstmt = makeNode(CreateSeqStmt);
        seqstmt->sequence = makeRangeVar(snamespace, sname, -1);
        seqstmt->options = NIL;
        /* The sequence belongs to whoever owns the table. */
        seqstmt->owner_id = cxt->rel != nullptr ? cxt->rel->rd_rel->relowner : InvalidOid;
        // The sequence is created before the table because the default casts its name to regclass,
        // and that cast needs an existing sequence.
        cxt->blist = lappend(cxt->blist, seqstmt);

        AlterSeqStmt *altseqstmt = makeNode(AlterSeqStmt);
        altseqstmt->sequence = makeRangeVar(snamespace, sname, -1);
        List *attnamelist = list_make3(makeString(snamespace), makeString(cxt->relation->relname),
                                       makeString(column->colname));
        altseqstmt->options = list_make1(makeDefElem((char *) "owned_by", (Node *) attnamelist));
        // OWNED BY names a column of the table, so this can run only after the main statement has
        // created that column.
        cxt->alist = lappend(cxt->alist, altseqstmt);

        /* DEFAULT nextval('schema.seq'::regclass), written as the user would. */
        A_Const *snamenode = makeNode(A_Const);
        snamenode->val.type = T_String;
        // The literal is read back as an identifier by the regclass cast, so it needs quoting
        // where a name requires it. For table "Orders" in schema public it reads
        // public."Orders_id_seq".
        snamenode->val.val.str = quote_qualified_identifier(snamespace, sname);
        snamenode->location = -1;
        TypeCast *castnode = makeNode(TypeCast);
        castnode->typeName = SystemTypeName("regclass");
        castnode->arg = (Node *) snamenode;
        castnode->location = -1;
        FuncCall *funccallnode = makeNode(FuncCall);
        funccallnode->funcname = SystemFuncName("nextval");
        funccallnode->args = list_make1(castnode);
        funccallnode->location = -1;

        Constraint *defconstraint = makeNode(Constraint);
        defconstraint->contype = CK_DEFAULT;
        defconstraint->location = -1;
        defconstraint->raw_expr = (Node *) funccallnode;
        // The default is appended as a constraint instead of being stored in raw_default directly,
        // so the loop below treats it like a written one. As a result "id serial DEFAULT 5" fails
        // with the multiple defaults error.
        column->constraints = lappend(column->constraints, defconstraint);

        Constraint *nnconstraint = makeNode(Constraint);
        nnconstraint->contype = CK_NOT_NULL;
        nnconstraint->location = -1;
        // Because this passes through the same loop, "id serial NULL" is refused as a conflict.
        // Both implied constraints stand at the end of the list, so they cannot come between a
        // written constraint and its DEFERRABLE clause.
        column->constraints = lappend(column->constraints, nnconstraint);
    }

    // This must precede the loop, which skips the timing nodes. Folding writes into the constraint
    // nodes themselves, and those same nodes then go into the context's lists.
    transformConstraintAttrs(cxt, column->constraints);

    // A false is_not_null alone cannot tell a written NULL from no declaration at all, hence the
    // flag.
    bool saw_nullable = false;
    bool saw_default = false;
    ListItem *clist;
    foreach(clist, column->constraints)
    {
        auto *constraint = static_cast<Constraint *>(lfirst(clist));
        Assert(IsA(constraint, Constraint));
        switch (constraint->contype) {
        case CK_NULL:
        case CK_NOT_NULL: {
            bool want_not_null = constraint->contype == CK_NOT_NULL;
            // Saying the same thing twice is accepted: "NOT NULL NOT NULL" passes, "NULL NOT NULL"
            // does not.
            if (saw_nullable && column->is_not_null != want_not_null)
                ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                                errmsg("conflicting NULL/NOT NULL declarations for column \"%s\" of table \"%s\"",
                                       column->colname, cxt->relation->relname),
                                parser_errposition(cxt->pstate, constraint->location)));
            column->is_not_null = want_not_null;
            saw_nullable = true;
            break;
        }
        case CK_DEFAULT:
            if (saw_default)
                ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                                errmsg("multiple default values specified for column \"%s\" of table \"%s\"",
                                       column->colname, cxt->relation->relname),
                                parser_errposition(cxt->pstate, constraint->location)));
            column->raw_default = constraint->raw_expr;
            Assert(constraint->cooked_expr == nullptr);
            saw_default = true;
            break;
        case CK_CHECK:
            cxt->ckconstraints = lappend(cxt->ckconstraints, constraint);
            break;
        case CK_PRIMARY_KEY:
        case CK_UNIQUE:
            // The column form has no key list. Giving it this column as its single key lets
            // transformIndexConstraint treat column and table constraints alike.
            if (constraint->keys == NIL)
                constraint->keys = list_make1(makeString(column->colname));
            cxt->ixconstraints = lappend(cxt->ixconstraints, constraint);
            break;
        case CK_EXCLUSION:
            /* The grammar has no column form of EXCLUDE. */
            elog(ERROR, "column exclusion constraints are not supported");
            break;
        case CK_FOREIGN_KEY:
            // The column form names just the referenced side, so the referencing side is filled in
            // here.
            constraint->fk_attrs = list_make1(makeString(column->colname));
            cxt->fkconstraints = lappend(cxt->fkconstraints, constraint);
            break;
        case CK_ATTR_DEFERRABLE:
        case CK_ATTR_NOT_DEFERRABLE:
        case CK_ATTR_DEFERRED:
        case CK_ATTR_IMMEDIATE:
            /* Folded into the constraint before them. */
            break;
        default:
            elog(ERROR, "unrecognized constraint type: %d", (int) constraint->contype);
        }
    }

    // Column options of a foreign table are applied by a separate ALTER statement in alist,
    // because the column has to exist before they can be set.
    if (column->fdwoptions != NIL) {
        AlterTableCmd *cmd = makeNode(AlterTableCmd);
        cmd->subtype = AT_AlterColumnGenericOptions;
        cmd->name = column->colname;
        cmd->def = (Node *) column->fdwoptions;
        cmd->drop_mode = DROP_RESTRICT;
        cmd->if_exists = false;
        AlterTableStmt *stmt = makeNode(AlterTableStmt);
        stmt->relation = cxt->relation;
        stmt->cmds = list_make1(cmd);
        stmt->relkind = OBJECT_FOREIGN_TABLE;
        cxt->alist = lappend(cxt->alist, stmt);
    }
}

// This is a check and changes nothing in the column: the results of both lookups are dropped. An
// unknown type or collation is thus reported with its position in the query text, before any of
// the resulting statements runs. The type lookup returns a cache entry with a reference held,
// which has to be released at the end.
void transformColumnType(TableTransformContext *cxt, ColumnDef *column)
{
    Type ctype = typenameType(cxt->pstate, column->typeName, nullptr);
    if (column->collClause != nullptr) {
        LookupCollation(cxt->pstate, column->collClause->collname, column->collClause->location);
        if (!OidIsValid(typeTypeCollation(ctype)))
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("collations are not supported by type %s", format_type_be(typeTypeId(ctype))),
                            parser_errposition(cxt->pstate, column->collClause->location)));
    }
    ReleaseSysCache(ctype);
}

// Sorts a constraint written at table level into the list that a later step works through. The
// kinds that make sense just for one column are refused with elog, an internal error, since they
// have no column to apply to.
void transformTableConstraint(TableTransformContext *cxt, Constraint *constraint)
{
    switch (constraint->contype) {
    case CK_PRIMARY_KEY:
    case CK_UNIQUE:
    case CK_EXCLUSION:
        cxt->ixconstraints = lappend(cxt->ixconstraints, constraint);
        break;
    case CK_CHECK:
        cxt->ckconstraints = lappend(cxt->ckconstraints, constraint);
        break;
    case CK_FOREIGN_KEY:
        cxt->fkconstraints = lappend(cxt->fkconstraints, constraint);
        break;
    case CK_NULL:
    case CK_NOT_NULL:
    case CK_DEFAULT:
    case CK_ATTR_DEFERRABLE:
    case CK_ATTR_NOT_DEFERRABLE:
    case CK_ATTR_DEFERRED:
    case CK_ATTR_IMMEDIATE:
        elog(ERROR, "invalid context for constraint type %d", (int) constraint->contype);
        break;
    default:
        elog(ERROR, "unrecognized constraint type: %d", (int) constraint->contype);
    }
}

// CHECK and NOT NULL are missing from the list, so "CHECK (a > 0) DEFERRABLE" is refused. A null
// argument means that no constraint stands before the clause.
bool takes_timing_clauses(const Constraint *con)
{
    return con != nullptr && (con->contype == CK_PRIMARY_KEY || con->contype == CK_UNIQUE ||
                              con->contype == CK_EXCLUSION || con->contype == CK_FOREIGN_KEY);
}

// Reports under the name of the calling routine and points at the offending clause. Being
// [[noreturn]], it lets the code after a call rely on the refused condition being false.
[[noreturn]] void refuse_timing_clause(const char *routine, TableTransformContext *cxt, const Constraint *con,
                                       const char *message)
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_SYNTAX_ERROR), errmsg("%s", message), parser_errposition(cxt->pstate, con->location)));
    qx_unreachable();
}

// Folds the timing clauses, which arrive as separate nodes, into the constraint written before
// them. In "UNIQUE DEFERRABLE INITIALLY DEFERRED" the first node becomes lastprimarycon, the
// second sets its deferrable and the third its initdeferred. The two flags record which clauses
// that constraint has had, so a repeated or contradictory clause is caught.
void transformConstraintAttrs(TableTransformContext *cxt, List *constraintList)
{
    Constraint *lastprimarycon = nullptr;
    bool saw_deferrability = false;
    bool saw_initially = false;
    ListItem *clist;
    foreach(clist, constraintList)
    {
        auto *con = static_cast<Constraint *>(lfirst(clist));
        if (!IsA(con, Constraint))
            elog(ERROR, "unrecognized node type: %d", (int) nodeTag(con));
        switch (con->contype) {
        case CK_ATTR_DEFERRABLE:
            if (!takes_timing_clauses(lastprimarycon))
                refuse_timing_clause(QX_FUNCNAME_MACRO, cxt, con, "misplaced DEFERRABLE clause");
            if (saw_deferrability)
                refuse_timing_clause(QX_FUNCNAME_MACRO, cxt, con,
                                     "multiple DEFERRABLE/NOT DEFERRABLE clauses not allowed");
            saw_deferrability = true;
            lastprimarycon->deferrable = true;
            break;
        case CK_ATTR_NOT_DEFERRABLE:
            if (!takes_timing_clauses(lastprimarycon))
                refuse_timing_clause(QX_FUNCNAME_MACRO, cxt, con, "misplaced NOT DEFERRABLE clause");
            if (saw_deferrability)
                refuse_timing_clause(QX_FUNCNAME_MACRO, cxt, con,
                                     "multiple DEFERRABLE/NOT DEFERRABLE clauses not allowed");
            saw_deferrability = true;
            lastprimarycon->deferrable = false;
            // This catches the contradiction when the clauses come in the other order. For "UNIQUE
            // INITIALLY DEFERRED NOT DEFERRABLE" the first clause set initdeferred and implied
            // deferrable; this one turns deferrable off and then finds initdeferred still set.
            if (saw_initially && lastprimarycon->initdeferred)
                refuse_timing_clause(QX_FUNCNAME_MACRO, cxt, con,
                                     "constraint declared INITIALLY DEFERRED must be DEFERRABLE");
            break;
        case CK_ATTR_DEFERRED:
            if (!takes_timing_clauses(lastprimarycon))
                refuse_timing_clause(QX_FUNCNAME_MACRO, cxt, con, "misplaced INITIALLY DEFERRED clause");
            if (saw_initially)
                refuse_timing_clause(QX_FUNCNAME_MACRO, cxt, con,
                                     "multiple INITIALLY IMMEDIATE/DEFERRED clauses not allowed");
            saw_initially = true;
            lastprimarycon->initdeferred = true;
            /* INITIALLY DEFERRED alone implies DEFERRABLE. */
            if (!saw_deferrability)
                lastprimarycon->deferrable = true;
            else if (!lastprimarycon->deferrable)
                refuse_timing_clause(QX_FUNCNAME_MACRO, cxt, con,
                                     "constraint declared INITIALLY DEFERRED must be DEFERRABLE");
            break;
        case CK_ATTR_IMMEDIATE:
            if (!takes_timing_clauses(lastprimarycon))
                refuse_timing_clause(QX_FUNCNAME_MACRO, cxt, con, "misplaced INITIALLY IMMEDIATE clause");
            if (saw_initially)
                refuse_timing_clause(QX_FUNCNAME_MACRO, cxt, con,
                                     "multiple INITIALLY IMMEDIATE/DEFERRED clauses not allowed");
            saw_initially = true;
            lastprimarycon->initdeferred = false;
            break;
        default:
            // A node that is not a timing clause becomes the target of the clauses after it, and
            // the flags start anew. A NOT NULL does so too, so in "UNIQUE NOT NULL DEFERRABLE" the
            // clause belongs to NOT NULL and is refused as misplaced.
            lastprimarycon = con;
            saw_deferrability = false;
            saw_initially = false;
            break;
        }
    }
}

// Adds the columns of a composite type for CREATE TABLE ... OF. The caller runs it before it reads
// the table elements, so these columns come first. The type is checked for suitability before its
// row description is fetched, and dropped attributes are left out.
void transformOfType(TableTransformContext *cxt, TypeName *ofTypename)
{
    Assert(ofTypename != nullptr);
    Type tuple = typenameType(nullptr, ofTypename, nullptr);
    Oid typeOid = typeTypeId(tuple);
    ReleaseSysCache(tuple);
    check_of_type(typeOid);
    ofTypename->typeOid = typeOid;

    TupleDesc tupdesc = lookup_rowtype_tupdesc(typeOid, -1);
    for (int i = 0; i < tupdesc->natts; i++) {
        Form_qx_attribute attr = tupdesc->attrs[i];
        if (attr->attisdropped)
            continue;
        ColumnDef *n = makeNode(ColumnDef);
        n->colname = pstrdup(NameStr(attr->attname));
        n->typeName = makeTypeNameFromOid(attr->atttypid, attr->atttypmod);
        n->inhcount = 0;
        n->is_local = true;
        n->is_not_null = false;
        n->is_from_type = true;
        n->storage = 0;
        n->collOid = attr->attcollation;
        cxt->columns = lappend(cxt->columns, n);
    }
    // The row description is reference-counted and has to be given back. The column names were
    // copied with pstrdup, so the new definitions do not point into it.
    DecrTupleDescRefCount(tupdesc);
}

/* Raises the whole-row refusal of a copied or inherited CHECK constraint. */
[[noreturn]] void refuse_whole_row_check(const char *routine, const char *conname, const char *relname)
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("cannot convert whole-row table reference"),
                errdetail("Constraint \"%s\" contains a whole-row reference to table \"%s\".", conname, relname)));
    qx_unreachable();
}

// Copies the structure of an existing relation into the context. The columns come first, because
// the same loop fills attmap, which the CHECK expressions and index expressions need in full.
// Defaults, storage, constraints, indexes and comments are copied if the matching option bit is
// set.
void transformTableLikeClause(TableTransformContext *cxt, TableLikeClause *table_like_clause)
{
    ParserErrorPositionFrame pcbstate;
    // While this callback is active, errors point at the relation named in LIKE. It has to be
    // cancelled before the rest runs: pcbstate lives in this stack frame, and later errors are not
    // about that name.
    setup_parser_errposition_callback(&pcbstate, cxt->pstate, table_like_clause->relation->location);
    Relation relation = relation_openrv(table_like_clause->relation, AccessShareLock);
    char kind = relation->rd_rel->relkind;
    if (kind != 'r' && kind != 'v' && kind != 'c' &&
        kind != 'f')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("\"%s\" is not a table, view, composite type, or foreign table",
                               RelationGetRelationName(relation))));
    cancel_parser_errposition_callback(&pcbstate);

    if (kind == 'c') {
        // A composite type has no rows to read, so USAGE on the type is what counts; the other
        // kinds require SELECT.
        AclResult aclresult = qx_type_aclcheck(relation->rd_rel->reltype, GetUserId(), ACL_USAGE);
        if (aclresult != ACLCHECK_OK)
            aclcheck_error(aclresult, ACL_KIND_TYPE, RelationGetRelationName(relation));
    } else {
        AclResult aclresult = qx_class_aclcheck(RelationGetRelid(relation), GetUserId(), ACL_SELECT);
        if (aclresult != ACLCHECK_OK)
            aclcheck_error(aclresult, ACL_KIND_CLASS, RelationGetRelationName(relation));
    }

    TupleDesc tupleDesc = RelationGetDescr(relation);
    TupleConstr *constr = tupleDesc->constr;
    /* Source column k becomes new column attmap[k-1]; dropped columns map to 0. */
    int16 *attmap = palloc0_array<int16>(size_t(tupleDesc->natts > 0 ? tupleDesc->natts : 1));
    for (int parent_attno = 1; parent_attno <= tupleDesc->natts; parent_attno++) {
        Form_qx_attribute attribute = tupleDesc->attrs[parent_attno - 1];
        if (attribute->attisdropped)
            continue;
        ColumnDef *def = makeNode(ColumnDef);
        def->colname = pstrdup(NameStr(attribute->attname));
        def->typeName = makeTypeNameFromOid(attribute->atttypid, attribute->atttypmod);
        def->inhcount = 0;
        def->is_local = true;
        // NOT NULL is copied whatever the options say, unlike defaults and CHECK constraints.
        def->is_not_null = attribute->attnotnull;
        def->is_from_type = false;
        def->storage = 0;
        def->collOid = attribute->attcollation;
        cxt->columns = lappend(cxt->columns, def);
        // The position is the list length after the append. If the new table already has one
        // column x, and the source has a, a dropped column and c, then a becomes column 2 and c
        // column 3, so attmap is {2, 0, 3}.
        attmap[parent_attno - 1] = int16(list_length(cxt->columns));

        if (attribute->atthasdef && (table_like_clause->options & CREATE_TABLE_LIKE_DEFAULTS) != 0) {
            const char *adbin = nullptr;
            for (int i = 0; constr != nullptr && i < constr->num_defval; i++)
                if (constr->defval[i].adnum == parent_attno)
                    adbin = constr->defval[i].adbin;
            // A set atthasdef promises an entry in defval. A missing one means that the relation's
            // description contradicts itself, hence an internal error.
            if (adbin == nullptr)
                elog(ERROR, "default expression not found for attribute %d of relation \"%s\"", parent_attno,
                     RelationGetRelationName(relation));
            // The stored default is an already analysed tree, so it goes into cooked_default and
            // not raw_default. It needs no renumbering, because a default cannot refer to columns.
            def->cooked_default = (Node *) stringToNode(adbin);
        }
        if ((table_like_clause->options & CREATE_TABLE_LIKE_STORAGE) != 0)
            def->storage = attribute->attstorage;

        if ((table_like_clause->options & CREATE_TABLE_LIKE_COMMENTS) != 0) {
            // The comment is looked up by the source's column number, but the new statement names
            // the column in the new table. It goes to alist because that column must exist first.
            char *comment = GetComment(RelationGetRelid(relation), RelationRelationId, parent_attno);
            if (comment != nullptr) {
                CommentStmt *stmt = makeNode(CommentStmt);
                stmt->objkind = OBJECT_COLUMN;
                stmt->object_name = list_make3(makeString(cxt->relation->schemaname),
                                               makeString(cxt->relation->relname), makeString(def->colname));
                stmt->object_args = NIL;
                stmt->comment = comment;
                cxt->alist = lappend(cxt->alist, stmt);
            }
        }
    }

    if ((table_like_clause->options & CREATE_TABLE_LIKE_CONSTRAINTS) != 0 && constr != nullptr) {
        for (int ccnum = 0; ccnum < constr->num_check; ccnum++) {
            char *ccname = constr->check[ccnum].ccname;
            bool found_whole_row = false;
            // In the stored expression the source table is table 1 at level 0, and its column
            // numbers are replaced through attmap. With the map {2, 0, 3}, a check on source
            // column 1 becomes one on new column 2. A whole-row reference has no counterpart,
            // since the new table may have other columns besides.
            Node *ccbin_node = map_variable_attnos((Node *) stringToNode(constr->check[ccnum].ccbin), 1, 0, attmap,
                                                   tupleDesc->natts, &found_whole_row);
            if (found_whole_row)
                refuse_whole_row_check(QX_FUNCNAME_MACRO, ccname, RelationGetRelationName(relation));
            Constraint *n = makeNode(Constraint);
            n->contype = CK_CHECK;
            n->conname = pstrdup(ccname);
            n->location = -1;
            n->raw_expr = nullptr;
            // The expression is analysed already and travels as the text form of its tree; the
            // null raw_expr shows that there is nothing left to transform.
            n->cooked_expr = nodeToString(ccbin_node);
            cxt->ckconstraints = lappend(cxt->ckconstraints, n);

            if ((table_like_clause->options & CREATE_TABLE_LIKE_COMMENTS) != 0) {
                // Comments on constraints are stored under the constraint's OID, so it is looked
                // up by name first. Zero stands for the object as a whole and not one of its
                // columns.
                Oid conoid = get_relation_constraint_oid(RelationGetRelid(relation), ccname, false);
                char *comment = GetComment(conoid, ConstraintRelationId, 0);
                if (comment != nullptr) {
                    CommentStmt *stmt = makeNode(CommentStmt);
                    stmt->objkind = OBJECT_CONSTRAINT;
                    stmt->object_name = list_make3(makeString(cxt->relation->schemaname),
                                                   makeString(cxt->relation->relname), makeString(n->conname));
                    stmt->object_args = NIL;
                    stmt->comment = comment;
                    cxt->alist = lappend(cxt->alist, stmt);
                }
            }
        }
    }

    if ((table_like_clause->options & CREATE_TABLE_LIKE_INDEXES) != 0 && relation->rd_rel->relhasindex) {
        List *parent_indexes = RelationGetIndexList(relation);
        ListItem *l;
        foreach(l, parent_indexes)
        {
            Oid parent_index_oid = lfirst_oid(l);
            Relation parent_index = index_open(parent_index_oid, AccessShareLock);
            IndexStmt *index_stmt = generateClonedIndexStmt(cxt, parent_index, attmap, tupleDesc->natts);
            if ((table_like_clause->options & CREATE_TABLE_LIKE_COMMENTS) != 0)
                index_stmt->idxcomment = GetComment(parent_index_oid, RelationRelationId, 0);
            // The clone is merely collected here. Whether a copied primary key clashes with
            // another one is decided in transformIndexConstraints, after the whole statement has
            // been read.
            cxt->inh_indexes = lappend(cxt->inh_indexes, index_stmt);
            index_close(parent_index, AccessShareLock);
        }
    }

    // The lock on the source stays until the transaction ends, so the relation cannot be altered
    // or dropped before the table copied from it has been created.
    heap_close(relation, NoLock);
}

// Turns the collected key constraints and cloned indexes into the index statements of cxt->alist,
// without duplicates. The callers must have emptied alist before, because the merge loop casts
// what it finds there to IndexStmt.
void transformIndexConstraints(TableTransformContext *cxt)
{
    List *indexlist = NIL;
    ListItem *lc;
    foreach(lc, cxt->ixconstraints)
    {
        auto *constraint = static_cast<Constraint *>(lfirst(lc));
        Assert(constraint->contype == CK_PRIMARY_KEY || constraint->contype == CK_UNIQUE ||
               constraint->contype == CK_EXCLUSION);
        // Written constraints are converted before the clones are looked at, since this call
        // records a written primary key in cxt->pkey and the next loop compares the clones with
        // it.
        indexlist = lappend(indexlist, transformIndexConstraint(constraint, cxt));
    }

    foreach(lc, cxt->inh_indexes)
    {
        auto *index = static_cast<IndexStmt *>(lfirst(lc));
        // A copied primary key clashes with a written one and equally with one copied by another
        // LIKE clause.
        if (index->primary) {
            if (cxt->pkey != nullptr)
                ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                                errmsg("multiple primary keys for table \"%s\" are not allowed",
                                       cxt->relation->relname)));
            cxt->pkey = index;
        }
        indexlist = lappend(indexlist, index);
    }

    /* The primary key goes first; an index equal to one already kept is folded into it. */
    Assert(cxt->alist == NIL);
    if (cxt->pkey != nullptr)
        cxt->alist = list_make1(cxt->pkey);
    foreach(lc, indexlist)
    {
        auto *index = static_cast<IndexStmt *>(lfirst(lc));
        if (index == cxt->pkey)
            continue;
        bool keep = true;
        ListItem *k;
        foreach(k, cxt->alist)
        {
            auto *priorindex = static_cast<IndexStmt *>(lfirst(k));
            // The comparison covers column order, predicate, operators, access method and timing.
            // UNIQUE (a, b) and UNIQUE (b, a) therefore both stay, as do two keys on the same
            // column of which just one is deferrable.
            if (equal(index->indexParams, priorindex->indexParams) &&
                equal(index->whereClause, priorindex->whereClause) &&
                equal(index->excludeOpNames, priorindex->excludeOpNames) &&
                strcmp(index->accessMethod, priorindex->accessMethod) == 0 &&
                index->deferrable == priorindex->deferrable && index->initdeferred == priorindex->initdeferred) {
                // The index that was kept absorbs what the dropped one adds. For "a int PRIMARY
                // KEY, CONSTRAINT u UNIQUE (a)" the primary key is already in the list without a
                // name, so the UNIQUE index disappears and the primary key takes the name u.
                priorindex->unique |= index->unique;
                if (priorindex->idxname == nullptr)
                    priorindex->idxname = index->idxname;
                keep = false;
                break;
            }
        }
        if (keep)
            cxt->alist = lappend(cxt->alist, index);
    }
}

/* Whether key names a column of one of the inheritance parents (each must be a table). */
bool key_is_inherited_column(const char *routine, TableTransformContext *cxt, const char *key)
{
    ListItem *inher;
    foreach(inher, cxt->inhRelations)
    {
        auto *inh = static_cast<RangeVar *>(lfirst(inher));
        // A parent is opened just to read its column list. It is closed with NoLock, so its lock
        // stays until the transaction ends and the column found here is still there when the table
        // is created.
        Relation rel = heap_openrv(inh, AccessShareLock);
        if (rel->rd_rel->relkind != 'r')
            ereport_as(
                routine, ERROR,
                (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("inherited relation \"%s\" is not a table", inh->relname)));
        bool found = false;
        for (int count = 0; count < rel->rd_att->natts && !found; count++) {
            Form_qx_attribute inhattr = rel->rd_att->attrs[count];
            found = !inhattr->attisdropped && strcmp(key, NameStr(inhattr->attname)) == 0;
        }
        heap_close(rel, NoLock);
        if (found)
            return true;
    }
    return false;
}

/*
 * ADD CONSTRAINT ... USING INDEX: the index must be a plain, valid, ready,
 * unique B-tree of this table with default sorting, owned by no constraint;
 * its columns become the constraint's keys.
 */
void adopt_existing_index(const char *routine, TableTransformContext *cxt, Constraint *constraint, IndexStmt *index)
{
    // The checks run from the existence of the index to the details of its columns, and nothing is
    // written to the constraint or the statement until the index as a whole has passed.
    const char *index_name = constraint->indexname;
    Relation heap_rel = cxt->rel;
    // The search path plays no part: an index lives in the schema of its table, so the name is
    // looked up there alone.
    Oid index_oid = get_relname_relid(index_name, heap_rel->rd_rel->relnamespace);
    if (!OidIsValid(index_oid))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("index \"%s\" does not exist", index_name),
                    parser_errposition(cxt->pstate, constraint->location)));
    Relation index_rel = index_open(index_oid, AccessShareLock);
    Form_qx_index index_form = index_rel->rd_index;

    // The message is a format string with one %s for the index name, and detail may be null. An
    // ERROR report does not return, so the first report cannot run on into the second.
    auto refuse = [&](int sqlerrcode, const char *message, const char *detail) {
        if (detail != nullptr)
            ereport_as(routine, ERROR,
                       (errcode(sqlerrcode), errmsg(message, index_name), errdetail("%s", detail),
                        parser_errposition(cxt->pstate, constraint->location)));
        ereport_as(
            routine, ERROR,
            (errcode(sqlerrcode), errmsg(message, index_name), parser_errposition(cxt->pstate, constraint->location)));
    };
    static const char *const cannot_use = "Cannot create a primary key or unique constraint using such an index.";

    if (OidIsValid(get_index_constraint(index_oid)))
        refuse(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE, "index \"%s\" is already associated with a constraint",
               nullptr);
    // The lookup above went by schema and name, so it may have found an index of another table in
    // the same schema.
    if (index_form->indrelid != RelationGetRelid(heap_rel))
        ereport_as(
            routine, ERROR,
            (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
             errmsg("index \"%s\" does not belong to table \"%s\"", index_name, RelationGetRelationName(heap_rel)),
             parser_errposition(cxt->pstate, constraint->location)));
    // An index left behind by a failed concurrent build is marked invalid. It may lack rows and so
    // proves nothing about uniqueness.
    if (!index_form->indisvalid)
        refuse(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE, "index \"%s\" is not valid", nullptr);
    if (!index_form->indisready)
        refuse(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE, "index \"%s\" is not ready", nullptr);
    if (!index_form->indisunique)
        refuse(ERRCODE_WRONG_OBJECT_TYPE, "\"%s\" is not a unique index", cannot_use);
    if (RelationGetIndexExpressions(index_rel) != NIL)
        refuse(ERRCODE_WRONG_OBJECT_TYPE, "index \"%s\" contains expressions", cannot_use);
    if (RelationGetIndexPredicate(index_rel) != NIL)
        refuse(ERRCODE_WRONG_OBJECT_TYPE, "\"%s\" is a partial index", cannot_use);
    // The test works in one direction. An index that checks late cannot back a constraint that
    // must hold at once, while an index that checks at once passes here even for a deferrable
    // constraint.
    if (!index_form->indimmediate && !constraint->deferrable)
        refuse(ERRCODE_WRONG_OBJECT_TYPE, "\"%s\" is a deferrable index",
               "Cannot create a non-deferrable constraint using a deferrable index.");
    if (index_rel->rd_rel->relam != BTREE_AM_OID)
        refuse(ERRCODE_WRONG_OBJECT_TYPE, "index \"%s\" is not a btree", nullptr);

    bool isnull;
    // The operator classes follow a variable-length column in the catalog row, so they cannot be
    // read through the index_form structure and have to be fetched as an attribute.
    Datum indclassDatum =
        SysCacheGetAttr(INDEX_BY_INDEX_OID, index_rel->rd_indextuple, Anum_qx_index_indclass, &isnull);
    Assert(!isnull);
    auto *indclass = reinterpret_cast<oidvector *>(DatumGetPointer(indclassDatum));
    for (int i = 0; i < index_form->indnatts; i++) {
        // A positive number is a table column, found at attnum - 1 in the array; a negative one is
        // a system column. Zero would mean an expression, and an index with expressions was
        // refused above.
        int16 attnum = index_form->indkey.values[i];
        Form_qx_attribute attform = attnum > 0 ? heap_rel->rd_att->attrs[attnum - 1]
                                               : SystemAttributeDefinition(attnum, heap_rel->rd_rel->relhasoids);
        char *attname = pstrdup(NameStr(attform->attname));
        Oid defopclass = GetDefaultOpClass(attform->atttypid, index_rel->rd_rel->relam);
        // The constraint's keys hold nothing but column names, so a special operator class, a
        // descending order or NULLS FIRST could not be expressed in them.
        if (indclass->values[i] != defopclass || index_rel->rd_indoption[i] != 0)
            refuse(ERRCODE_WRONG_OBJECT_TYPE, "index \"%s\" does not have default sorting behavior", cannot_use);
        // The names collected here feed the key loop in transformIndexConstraint, which then
        // builds indexParams as it would for a written key list.
        constraint->keys = lappend(constraint->keys, makeString(attname));
    }
    /* The lock stays: the index must not change before the constraint is made. */
    relation_close(index_rel, NoLock);
    // A valid OID here makes transformAlterTableStmt choose AT_AddIndexConstraint, which uses the
    // existing index, over AT_AddIndex, which builds a new one.
    index->indexOid = index_oid;
}

// Builds the index statement behind a PRIMARY KEY, UNIQUE or EXCLUDE constraint. The result is not
// yet analysed: transformed stays unset, so transformIndexStmt still does its work on it. A
// primary key is also recorded in cxt->pkey and makes the columns it names in this statement NOT
// NULL.
IndexStmt *transformIndexConstraint(Constraint *constraint, TableTransformContext *cxt)
{
    IndexStmt *index = makeNode(IndexStmt);
    index->unique = constraint->contype != CK_EXCLUSION;
    index->primary = constraint->contype == CK_PRIMARY_KEY;
    if (index->primary) {
        if (cxt->pkey != nullptr)
            ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                            errmsg("multiple primary keys for table \"%s\" are not allowed", cxt->relation->relname),
                            parser_errposition(cxt->pstate, constraint->location)));
        cxt->pkey = index;
    }
    index->isconstraint = true;
    index->deferrable = constraint->deferrable;
    index->initdeferred = constraint->initdeferred;
    // Without a name in the constraint the index stays unnamed for now, and
    // transformIndexConstraints may still give it the name of a duplicate.
    index->idxname = constraint->conname != nullptr ? pstrdup(constraint->conname) : nullptr;
    index->relation = cxt->relation;
    index->accessMethod = constraint->access_method != nullptr ? constraint->access_method : (char *) "btree";
    index->options = constraint->options;
    index->tableSpace = constraint->indexspace;
    index->whereClause = constraint->where_clause;
    index->indexParams = NIL;
    index->excludeOpNames = NIL;
    index->idxcomment = nullptr;
    index->indexOid = InvalidOid;
    index->oldNode = InvalidOid;
    index->concurrent = false;

    // This has to come before the key loop, because adopt_existing_index fills constraint->keys
    // from the columns of the index.
    if (constraint->indexname != nullptr) {
        /* An existing index only makes sense for a table that already exists. */
        if (!cxt->isalter)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("cannot use an existing index in CREATE TABLE"),
                            parser_errposition(cxt->pstate, constraint->location)));
        Assert(cxt->rel != nullptr);
        adopt_existing_index(QX_FUNCNAME_MACRO, cxt, constraint, index);
    }

    // An exclusion element is a pair of index element and operator name. Splitting the pairs gives
    // two lists in the same order, so operator n belongs to index column n. There is no plain key
    // list to check, hence the early return.
    if (constraint->contype == CK_EXCLUSION) {
        ListItem *lc;
        foreach(lc, constraint->exclusions)
        {
            auto *pair = static_cast<List *>(lfirst(lc));
            Assert(list_length(pair) == 2);
            index->indexParams = lappend(index->indexParams, linitial(pair));
            index->excludeOpNames = lappend(index->excludeOpNames, lsecond(pair));
        }
        return index;
    }

    ListItem *keys;
    foreach(keys, constraint->keys)
    {
        char *key = strVal(lfirst(keys));
        // The column is sought in the statement first, then among the system columns and last in
        // the parents, which is the step that has to open relations.
        bool found = false;
        ListItem *columns;
        foreach(columns, cxt->columns)
        {
            auto *column = static_cast<ColumnDef *>(lfirst(columns));
            if (strcmp(column->colname, key) == 0) {
                found = true;
                /* A primary key implies NOT NULL on its columns. */
                if (constraint->contype == CK_PRIMARY_KEY)
                    column->is_not_null = true;
                break;
            }
        }
        if (!found && SystemAttributeByName(key, cxt->hasoids) != nullptr)
            found = true;
        if (!found && cxt->inhRelations != NIL)
            found = key_is_inherited_column(QX_FUNCNAME_MACRO, cxt, key);
        /* In ALTER TABLE the column may exist already; execution reports it otherwise. */
        if (!found && !cxt->isalter)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                            errmsg("column \"%s\" named in key does not exist", key),
                            parser_errposition(cxt->pstate, constraint->location)));

        // The new key is compared with the keys already accepted. PRIMARY KEY (a, b, a) passes
        // twice and fails at the third key, which meets the first.
        ListItem *columns2;
        foreach(columns2, index->indexParams)
        {
            auto *elem = static_cast<IndexElem *>(lfirst(columns2));
            if (elem->name != nullptr && strcmp(key, elem->name) == 0)
                ereport(ERROR, (errcode(ERRCODE_DUPLICATE_COLUMN),
                                errmsg(index->primary ? "column \"%s\" appears twice in primary key constraint"
                                                      : "column \"%s\" appears twice in unique constraint",
                                       key),
                                parser_errposition(cxt->pstate, constraint->location)));
        }

        // Collation, operator class and ordering stay at their defaults. Two constraints over the
        // same columns thus produce equal elements, which is what lets transformIndexConstraints
        // merge them.
        IndexElem *iparam = makeNode(IndexElem);
        iparam->name = pstrdup(key);
        iparam->expr = nullptr;
        iparam->indexcolname = nullptr;
        iparam->collation = NIL;
        iparam->opclass = NIL;
        iparam->ordering = SD_DEFAULT;
        iparam->nulls_ordering = SN_DEFAULT;
        index->indexParams = lappend(index->indexParams, iparam);
    }
    return index;
}

// Finishes the collected foreign keys in one of two ways. CREATE TABLE asks for an ALTER TABLE
// statement in alist that adds them; ALTER TABLE passes isAddConstraint as true and adds them to
// its own command list.
void transformFKConstraints(TableTransformContext *cxt, bool skipValidation, bool isAddConstraint)
{
    if (cxt->fkconstraints == NIL)
        return;
    /* A new table is empty: nothing to check. */
    ListItem *fkclist;
    if (skipValidation) {
        foreach(fkclist, cxt->fkconstraints)
        {
            auto *constraint = static_cast<Constraint *>(lfirst(fkclist));
            // Skipping the check and recording the constraint as valid belong together: with no
            // rows that could violate it, there is nothing left to prove later.
            constraint->skip_validation = true;
            constraint->initially_valid = true;
        }
    }
    if (!isAddConstraint) {
        AlterTableStmt *alterstmt = makeNode(AlterTableStmt);
        alterstmt->relation = cxt->relation;
        alterstmt->cmds = NIL;
        alterstmt->relkind = OBJECT_TABLE;
        foreach(fkclist, cxt->fkconstraints)
        {
            AlterTableCmd *altercmd = makeNode(AlterTableCmd);
            // This subtype tells transformAlterTableStmt, which will see the statement later, that
            // the constraint has been through this step already. It is passed on as it is and not
            // collected a second time.
            altercmd->subtype = AT_ProcessedConstraint;
            altercmd->name = nullptr;
            altercmd->def = (Node *) lfirst(fkclist);
            alterstmt->cmds = lappend(alterstmt->cmds, altercmd);
        }
        cxt->alist = lappend(cxt->alist, alterstmt);
    }
}

/* The qualified name (schema, name) of a catalog row found through cache by its name and schema columns. */
List *qualified_catalog_name(int cacheId, HeapTuple tup, int name_attnum, int namespace_attnum)
{
    bool isnull;
    // The name is copied because it points into the cached catalog row, which the caller releases
    // once it has the result.
    char *name = pstrdup(NameStr(*DatumGetName(SysCacheGetAttr(cacheId, tup, name_attnum, &isnull))));
    Oid nspid = DatumGetObjectId(SysCacheGetAttr(cacheId, tup, namespace_attnum, &isnull));
    return list_make2(makeString(get_namespace_name(nspid)), makeString(name));
}

/* The collation as a qualified name, or NIL for none or the type's own default. */
List *get_collation(Oid collation, Oid actual_datatype)
{
    // Leaving out the type's own collation keeps the statement free of a choice that index
    // creation would make anyway.
    if (!OidIsValid(collation) || collation == get_typcollation(actual_datatype))
        return NIL;
    HeapTuple ht_coll = SearchSysCache1(COLLATION_BY_OID, ObjectIdGetDatum(collation));
    if (ht_coll == nullptr)
        elog(ERROR, "cache lookup failed for collation %u", collation);
    List *result = qualified_catalog_name(COLLATION_BY_OID, ht_coll, Anum_qx_collation_collname,
                                          Anum_qx_collation_collnamespace);
    ReleaseSysCache(ht_coll);
    return result;
}

/* The operator class as a qualified name, or NIL when it is the type's default for its access method. */
List *get_opclass(Oid opclass, Oid actual_datatype)
{
    HeapTuple ht_opc = SearchSysCache1(OPCLASS_BY_OID, ObjectIdGetDatum(opclass));
    if (ht_opc == nullptr)
        elog(ERROR, "cache lookup failed for opclass %u", opclass);
    bool isnull;
    Oid opcmethod = DatumGetObjectId(
        SysCacheGetAttr(OPCLASS_BY_OID, ht_opc, Anum_qx_opclass_opcmethod, &isnull));
    List *result = NIL;
    // The default is the one for this data type under the class's own access method, so the same
    // type may have a default for one method and none for another.
    if (GetDefaultOpClass(actual_datatype, opcmethod) != opclass)
        result = qualified_catalog_name(OPCLASS_BY_OID, ht_opc, Anum_qx_opclass_opcname,
                                        Anum_qx_opclass_opcnamespace);
    ReleaseSysCache(ht_opc);
    return result;
}

/* The stored expression renumbered into the new table; a whole-row reference cannot be. */
Node *map_index_expression(const char *routine, Node *expr, const int16 *attmap, int attmap_length, Relation source_idx)
{
    bool found_whole_row = false;
    Node *result = map_variable_attnos(expr, 1, 0, attmap, attmap_length, &found_whole_row);
    if (found_whole_row)
        ereport_as(
            routine, ERROR,
            (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("cannot convert whole-row table reference"),
             errdetail("Index \"%s\" contains a whole-row table reference.", RelationGetRelationName(source_idx))));
    return result;
}

// Rebuilds the statement that would create source_idx, aimed at the table being created. Catalog
// rows and OIDs are turned back into names, while expressions and the predicate are taken as
// analysed trees and renumbered through attmap. The index gets no name, since the source's name is
// in use.
IndexStmt *generateClonedIndexStmt(TableTransformContext *cxt, Relation source_idx, const int16 *attmap,
                                   int attmap_length)
{
    Oid source_relid = RelationGetRelid(source_idx);
    Form_qx_index idxrec = source_idx->rd_index;
    Form_qx_am amrec = source_idx->rd_am;
    Oid indrelid = idxrec->indrelid;

    HeapTuple ht_idxrel = SearchSysCache1(RELATION_BY_OID, ObjectIdGetDatum(source_relid));
    if (ht_idxrel == nullptr)
        elog(ERROR, "cache lookup failed for relation %u", source_relid);
    bool isnull;

    IndexStmt *index = makeNode(IndexStmt);
    index->relation = cxt->relation;
    index->accessMethod = pstrdup(NameStr(amrec->amname));
    /* Only an index placed explicitly keeps its tablespace; 0 means the database's default. */
    Oid idxtablespace = catalog_form<FormData_qx_class>(ht_idxrel)->reltablespace;
    index->tableSpace = OidIsValid(idxtablespace) ? get_tablespace_name(idxtablespace) : nullptr;
    index->indexOid = InvalidOid;
    index->oldNode = InvalidOid;
    index->unique = idxrec->indisunique;
    index->primary = idxrec->indisprimary;
    index->concurrent = false;
    // The expressions are finished trees and must not be analysed again; this flag makes
    // transformIndexStmt hand the statement back untouched.
    index->transformed = true;
    index->idxname = nullptr;

    index->isconstraint = false;
    // Just these kinds of index can belong to a constraint. A unique index made by CREATE UNIQUE
    // INDEX has none, so isconstraint stays false and the copy is a plain unique index too.
    if (index->primary || index->unique || idxrec->indisexclusion) {
        Oid constraintId = get_index_constraint(source_relid);
        if (OidIsValid(constraintId)) {
            index->isconstraint = true;
            HeapTuple ht_constr = SearchSysCache1(CONSTRAINT_BY_OID, ObjectIdGetDatum(constraintId));
            if (ht_constr == nullptr)
                elog(ERROR, "cache lookup failed for constraint %u", constraintId);
            index->deferrable = DatumGetBool(
                SysCacheGetAttr(CONSTRAINT_BY_OID, ht_constr, Anum_qx_constraint_condeferrable, &isnull));
            index->initdeferred = DatumGetBool(
                SysCacheGetAttr(CONSTRAINT_BY_OID, ht_constr, Anum_qx_constraint_condeferred, &isnull));
            if (idxrec->indisexclusion) {
                Datum datum = SysCacheGetAttr(CONSTRAINT_BY_OID, ht_constr, Anum_qx_constraint_conexclop, &isnull);
                if (isnull)
                    elog(ERROR, "null conexclop for constraint %u", constraintId);
                Datum *elems;
                int nElems;
                // The column holds an array of operator OIDs, one for each key column. They become
                // qualified names because that is the form a statement carries, and their order
                // has to match indexParams.
                deconstruct_array(DatumGetArrayTypeP(datum), OIDOID, sizeof(Oid), true, 'i', &elems, nullptr,
                                  &nElems);
                for (int i = 0; i < nElems; i++) {
                    Oid operid = DatumGetObjectId(elems[i]);
                    HeapTuple opertup = SearchSysCache1(OPERATOR_BY_OID, ObjectIdGetDatum(operid));
                    if (opertup == nullptr)
                        elog(ERROR, "cache lookup failed for operator %u", operid);
                    index->excludeOpNames = lappend(
                        index->excludeOpNames,
                        qualified_catalog_name(OPERATOR_BY_OID, opertup, Anum_qx_operator_oprname,
                                               Anum_qx_operator_oprnamespace));
                    ReleaseSysCache(opertup);
                }
            }
            ReleaseSysCache(ht_constr);
        }
    }

    Datum indclassDatum =
        SysCacheGetAttr(INDEX_BY_INDEX_OID, source_idx->rd_indextuple, Anum_qx_index_indclass, &isnull);
    Assert(!isnull);
    auto *indclass = reinterpret_cast<oidvector *>(DatumGetPointer(indclassDatum));

    List *indexprs = idxrec->indnatts > 0 ? RelationGetIndexExpressions(source_idx) : NIL;
    // The expression list has entries just for the keys whose column number is 0, in key order, so
    // the pointer moves on in that branch alone. For an index on (a, lower(b), c, upper(d)) over
    // columns 1 to 4, indkey is {1, 0, 3, 0}: key 1 takes the first expression and key 3 the
    // second, counting keys from 0.
    ListItem *indexpr_item = list_head(indexprs);
    for (int keyno = 0; keyno < idxrec->indnatts; keyno++) {
        IndexElem *iparam = makeNode(IndexElem);
        int16 attnum = idxrec->indkey.values[keyno];
        int16 opt = source_idx->rd_indoption[keyno];
        Oid keycoltype;
        if (attnum != 0) {
            // A plain column is carried over by name and needs no attmap, because LIKE gave the
            // new column the same name.
            char *attname = get_relid_attribute_name(indrelid, attnum);
            Oid collid;
            int32 typmod;
            get_atttypetypmodcoll(indrelid, attnum, &keycoltype, &typmod, &collid);
            iparam->name = attname;
            iparam->expr = nullptr;
        } else {
            if (indexpr_item == nullptr)
                elog(ERROR, "too few entries in indexprs list");
            Node *indexkey = static_cast<Node *>(copyObject(lfirst(indexpr_item)));
            indexpr_item = lnext(indexpr_item);
            indexkey = map_index_expression(QX_FUNCNAME_MACRO, indexkey, attmap, attmap_length, source_idx);
            iparam->name = nullptr;
            iparam->expr = indexkey;
            // The type of the key, here that of the expression, is needed below to tell whether
            // the collation and operator class are the defaults and can be left out.
            keycoltype = exprType(indexkey);
        }
        // Carrying the column's name over gives an expression column of the copy the same name as
        // in the source.
        iparam->indexcolname = pstrdup(NameStr(source_idx->rd_att->attrs[keyno]->attname));
        iparam->collation = get_collation(source_idx->rd_indcollation[keyno], keycoltype);
        iparam->opclass = get_opclass(indclass->values[keyno], keycoltype);
        iparam->ordering = SD_DEFAULT;
        iparam->nulls_ordering = SN_DEFAULT;
        /* The option bits only mean something to a method that orders. */
        if (amrec->amcanorder) {
            // A descending order puts nulls first by default, an ascending one puts them last, and
            // just a departure from that is written out. DESC with the NULLS FIRST bit gives plain
            // SD_DESC, DESC without it adds SN_LAST, an ascending key with the bit gets SN_FIRST,
            // and a key with neither bit keeps both defaults.
            if ((opt & INDOPTION_DESC) != 0) {
                iparam->ordering = SD_DESC;
                if ((opt & INDOPTION_NULLS_FIRST) == 0)
                    iparam->nulls_ordering = SN_LAST;
            } else if ((opt & INDOPTION_NULLS_FIRST) != 0) {
                iparam->nulls_ordering = SN_FIRST;
            }
        }
        index->indexParams = lappend(index->indexParams, iparam);
    }

    // These are storage parameters such as fillfactor. A null means that none were set, and
    // options then stays empty.
    Datum reloptions = SysCacheGetAttr(RELATION_BY_OID, ht_idxrel, Anum_qx_class_reloptions, &isnull);
    if (!isnull)
        index->options = untransformRelOptions(reloptions);

    List *pred = RelationGetIndexPredicate(source_idx);
    if (pred != NIL) {
        // The stored predicate is a list whose members are implicitly joined by AND, whereas a
        // statement's WHERE is a single expression.
        Node *pred_tree = (Node *) make_ands_explicit(static_cast<List *>(copyObject(pred)));
        index->whereClause = map_index_expression(QX_FUNCNAME_MACRO, pred_tree, attmap, attmap_length, source_idx);
    }

    ReleaseSysCache(ht_idxrel);
    return index;
}

} // namespace

// Turns one CREATE TABLE into the list of statements that carry it out, in the order in which they
// have to run. The elements are sorted into the context first; keys and foreign keys follow once
// the column list is complete.
List *transformCreateStmt(CreateStmt *stmt, const char *queryString)
{
    // The functions below rewrite column and constraint nodes in place, so they work on a copy and
    // leave the caller's tree as it was.
    stmt = (CreateStmt *) copyObject(stmt);

    Oid existing_relid;
    Oid namespaceid = RangeVarGetAndCheckCreationNamespace(stmt->relation, NoLock, &existing_relid);
    if (stmt->if_not_exists && OidIsValid(existing_relid)) {
        ereport(NOTICE, (errcode(ERRCODE_DUPLICATE_TABLE),
                         errmsg("relation \"%s\" already exists, skipping", stmt->relation->relname)));
        // An empty list leaves the caller with nothing to run.
        return NIL;
    }

    /* Later statements (sequences, indexes) must land in the same schema whatever the search path does. */
    if (stmt->relation->schemaname == nullptr && stmt->relation->relpersistence != 't')
        stmt->relation->schemaname = get_namespace_name(namespaceid);

    ParseState *pstate = make_parsestate(nullptr);
    pstate->sourceText = queryString;

    // The braces clear the lists and pointers, and NIL is a null pointer, so each list starts out
    // empty and pkey unset.
    TableTransformContext cxt{};
    cxt.pstate = pstate;
    cxt.stmtType = IsA(stmt, CreateForeignTableStmt) ? "CREATE FOREIGN TABLE" : "CREATE TABLE";
    cxt.relation = stmt->relation;
    cxt.rel = nullptr;
    cxt.inhRelations = stmt->inhRelations;
    cxt.isalter = false;
    cxt.hasoids = interpretOidsOption(stmt->options);

    Assert(stmt->ofTypename == nullptr || stmt->inhRelations == NIL);
    if (stmt->ofTypename != nullptr)
        transformOfType(&cxt, stmt->ofTypename);

    ListItem *elements;
    // Elements are handled in written order, so the columns of a LIKE clause land where the clause
    // stands. Columns written after it are appended behind and do not upset its attmap.
    foreach(elements, stmt->tableElts)
    {
        Node *element = static_cast<Node *>(lfirst(elements));
        switch (nodeTag(element)) {
        case T_ColumnDef:
            transformColumnDefinition(&cxt, (ColumnDef *) element);
            break;
        case T_Constraint:
            transformTableConstraint(&cxt, (Constraint *) element);
            break;
        case T_TableLikeClause:
            transformTableLikeClause(&cxt, (TableLikeClause *) element);
            break;
        default:
            elog(ERROR, "unrecognized node type: %d", (int) nodeTag(element));
        }
    }

    /* Ownership, comments and column options run last, after the indexes. */
    List *save_alist = cxt.alist;
    // The list is emptied because transformIndexConstraints requires it: its merge loop would
    // otherwise take comments and sequence changes for index statements.
    cxt.alist = NIL;
    Assert(stmt->constraints == NIL);
    transformIndexConstraints(&cxt);
    // Foreign keys come after the indexes, because one that refers to this same table needs the
    // unique index on the referenced columns to exist.
    transformFKConstraints(&cxt, true, false);

    // The statement now holds plain columns, with LIKE clauses replaced by their copies. Of the
    // constraints, CHECK alone stays in it; keys and foreign keys have become statements of their
    // own.
    stmt->tableElts = cxt.columns;
    stmt->constraints = cxt.ckconstraints;

    // For CREATE TABLE t (id serial PRIMARY KEY) the result is CreateSeqStmt, CreateStmt,
    // IndexStmt and AlterSeqStmt, in that order.
    List *result = lappend(cxt.blist, stmt);
    result = list_concat(result, cxt.alist);
    result = list_concat(result, save_alist);
    return result;
}

/* ---- ALTER TABLE ---- */

namespace {

/*
 * Called before the relation is locked: a role that does not own it is
 * refused before it can queue for the lock and so stall the owner's work.
 */
void check_alter_table_owner(const RangeVar *relation, Oid relId, Oid, void *)
{
    // An invalid OID means that the name was not found. There is no owner to check then, and the
    // lookup itself decides whether that is an error or allowed by IF EXISTS.
    if (!OidIsValid(relId))
        return;
    if (!qx_class_ownercheck(relId, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CLASS, relation->relname);
}

AlterTableCmd *make_alter_table_cmd(AlterTableCommandKind subtype, Node *def)
{
    AlterTableCmd *cmd = makeNode(AlterTableCmd);
    cmd->subtype = subtype;
    cmd->def = def;
    return cmd;
}

} // namespace

// Rewrites the subcommands of an ALTER TABLE. Constraints are taken out of the list, completed in
// the same context that CREATE TABLE uses, and put back as index, check and foreign key commands
// behind the remaining ones. Statements that cannot be subcommands, such as the creation of a
// sequence, are placed before or after the ALTER TABLE.
List *transformAlterTableStmt(AlterTableStmt *stmt, const char *queryString)
{
    stmt = (AlterTableStmt *) copyObject(stmt);

    /* Every subcommand list takes the strongest lock; the lock comes after the ownership check. */
    LockMode lockmode = AccessExclusiveLock;
    Oid relid = RangeVarGetRelidExtended(stmt->relation, lockmode, stmt->if_exists, false, check_alter_table_owner,
                                         nullptr);
    // The lookup comes back without a relation just when IF EXISTS was given; otherwise it has
    // raised an error already.
    if (!OidIsValid(relid)) {
        ereport(NOTICE, (errmsg("relation \"%s\" does not exist, skipping", stmt->relation->relname)));
        return NIL;
    }
    // The lookup has already taken the lock, so none is requested here.
    Relation rel = relation_open(relid, NoLock);

    ParseState *pstate = make_parsestate(nullptr);
    pstate->sourceText = queryString;

    TableTransformContext cxt{};
    cxt.pstate = pstate;
    cxt.stmtType = "ALTER TABLE";
    cxt.relation = stmt->relation;
    cxt.rel = rel;
    cxt.inhRelations = NIL;
    cxt.isalter = true;
    cxt.hasoids = false;

    // Stays true while no foreign key can be violated by existing rows. ADD COLUMN b int
    // REFERENCES p fills b with nulls, which satisfy the key. A default, which a serial has as
    // well, or an explicitly added foreign key turns it off. The flag is shared by the whole
    // statement, so one such subcommand makes its other new foreign keys be checked too.
    bool skipValidation = true;
    List *newcmds = NIL;
    ListItem *lcmd;
    foreach(lcmd, stmt->cmds)
    {
        auto *cmd = static_cast<AlterTableCmd *>(lfirst(lcmd));
        switch (cmd->subtype) {
        case AT_AddColumn:
        case AT_AddColumnToView: {
            auto *def = (ColumnDef *) cmd->def;
            Assert(IsA(def, ColumnDef));
            // The column's keys, checks and foreign keys move into the context here, and a serial
            // also adds statements to blist and alist.
            transformColumnDefinition(&cxt, def);
            /* A default fills the existing rows, which a foreign key then has to check. */
            if (def->raw_default != nullptr)
                skipValidation = false;
            /* Its constraints now live in the context; the column goes on without them. */
            def->constraints = NIL;
            newcmds = lappend(newcmds, cmd);
            break;
        }
        case AT_AddConstraint:
            if (IsA(cmd->def, Constraint)) {
                // The subcommand itself is not put into newcmds. Its constraint returns after the
                // loop in a new command, which for a key is an index command.
                transformTableConstraint(&cxt, (Constraint *) cmd->def);
                if (((Constraint *) cmd->def)->contype == CK_FOREIGN_KEY)
                    skipValidation = false;
            } else {
                elog(ERROR, "unrecognized node type: %d", (int) nodeTag(cmd->def));
            }
            break;
        case AT_ProcessedConstraint:
            /* Made by CREATE TABLE's transformation: run as an ordinary ADD CONSTRAINT. */
            cmd->subtype = AT_AddConstraint;
            newcmds = lappend(newcmds, cmd);
            break;
        default:
            newcmds = lappend(newcmds, cmd);
            break;
        }
    }

    // As in CREATE TABLE, the statements meant for the very end are set aside so that the index
    // step finds an empty list.
    List *save_alist = cxt.alist;
    cxt.alist = NIL;
    transformIndexConstraints(&cxt);
    // With true as the last argument nothing is appended to alist, so the loop below can take each
    // item in it for an index statement.
    transformFKConstraints(&cxt, skipValidation, true);

    ListItem *l;
    foreach(l, cxt.alist)
    {
        auto *idxstmt = transformIndexStmt(static_cast<IndexStmt *>(lfirst(l)), queryString);
        newcmds = lappend(newcmds, make_alter_table_cmd(OidIsValid(idxstmt->indexOid) ? AT_AddIndexConstraint
                                                                                      : AT_AddIndex,
                                                        (Node *) idxstmt));
    }
    cxt.alist = NIL;
    foreach(l, cxt.ckconstraints)
        newcmds = lappend(newcmds, make_alter_table_cmd(AT_AddConstraint, (Node *) lfirst(l)));
    // Foreign keys come last, so that one referring to this same table finds the unique index
    // added by the commands before it.
    foreach(l, cxt.fkconstraints)
        newcmds = lappend(newcmds, make_alter_table_cmd(AT_AddConstraint, (Node *) lfirst(l)));

    relation_close(rel, NoLock);
    stmt->cmds = newcmds;

    // ALTER TABLE t ADD COLUMN id serial PRIMARY KEY gives a CreateSeqStmt, then the ALTER TABLE
    // with AT_AddColumn and AT_AddIndex, then an AlterSeqStmt that sets the owning column.
    List *result = lappend(cxt.blist, stmt);
    return list_concat(result, save_alist);
}

/* ---- CREATE SCHEMA ---- */

namespace {

/* Binds an element to the schema being created; naming another schema is refused. */
void setSchemaName(char *context_schema, char **stmt_schema_name)
{
    // The name is written into the element itself, so when the element runs later it does not
    // depend on the search path.
    if (*stmt_schema_name == nullptr)
        *stmt_schema_name = context_schema;
    else if (strcmp(context_schema, *stmt_schema_name) != 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_SCHEMA_DEFINITION),
                        errmsg("CREATE specifies a schema (%s) different from the one being created (%s)",
                               *stmt_schema_name, context_schema)));
}

} // namespace

// Regroups the elements of CREATE SCHEMA so that they can run one after another whatever order
// they were written in; an index written before its table still runs after it. Inside a group the
// written order is kept, so a view that reads another view has to be written after it. The
// elements are not copied, and missing schema names are filled in on the nodes of stmt.
List *transformCreateSchemaStmt(CreateSchemaStmt *stmt)
{
    List *sequences = NIL;
    List *tables = NIL;
    List *views = NIL;
    List *indexes = NIL;
    List *triggers = NIL;
    List *grants = NIL;

    ListItem *elements;
    foreach(elements, stmt->schema_elts)
    {
        Node *element = static_cast<Node *>(lfirst(elements));
        switch (nodeTag(element)) {
        case T_CreateSeqStmt: {
            auto *elp = (CreateSeqStmt *) element;
            setSchemaName(stmt->schemaname, &elp->sequence->schemaname);
            sequences = lappend(sequences, element);
            break;
        }
        case T_CreateStmt: {
            auto *elp = (CreateStmt *) element;
            setSchemaName(stmt->schemaname, &elp->relation->schemaname);
            tables = lappend(tables, element);
            break;
        }
        case T_ViewStmt: {
            auto *elp = (ViewStmt *) element;
            setSchemaName(stmt->schemaname, &elp->view->schemaname);
            views = lappend(views, element);
            break;
        }
        case T_IndexStmt: {
            auto *elp = (IndexStmt *) element;
            setSchemaName(stmt->schemaname, &elp->relation->schemaname);
            indexes = lappend(indexes, element);
            break;
        }
        case T_CreateTrigStmt: {
            auto *elp = (CreateTrigStmt *) element;
            setSchemaName(stmt->schemaname, &elp->relation->schemaname);
            triggers = lappend(triggers, element);
            break;
        }
        // A GRANT is passed on as written, without a schema name being filled in.
        case T_GrantStmt:
            grants = lappend(grants, element);
            break;
        default:
            elog(ERROR, "unrecognized node type: %d", (int) nodeTag(element));
        }
    }

    /* Views may read the tables and sequences; indexes and triggers need their tables. */
    List *result = sequences;
    result = list_concat(result, tables);
    result = list_concat(result, views);
    result = list_concat(result, indexes);
    result = list_concat(result, triggers);
    // Grants run last because they may name objects of the groups before them.
    result = list_concat(result, grants);
    return result;
}

/* ---- CREATE INDEX ---- */

IndexStmt *transformIndexStmt(IndexStmt *stmt, const char *queryString)
{
    /* LIKE's copies: analysed already. */
    if (stmt->transformed)
        return stmt;
    // Analysis replaces the predicate and the expressions inside the statement, so it works on a
    // copy. Callers have to go on with the returned statement and not the one they passed.
    stmt = (IndexStmt *) copyObject(stmt);

    /* Kept to the end of the transaction, so that the index is built over the table analysed here. */
    Relation rel = heap_openrv(stmt->relation, stmt->concurrent ? ShareUpdateExclusiveLock : ShareLock);

    ParseState *pstate = make_parsestate(nullptr);
    pstate->sourceText = queryString;
    RangeTblEntry *rte = addRangeTableEntry(pstate, stmt->relation, nullptr, false, true);
    // The table becomes entry 1 with its columns open to bare names, so that "lower(name)" or "a >
    // 0" can be written without a qualifier.
    addRTEtoQuery(pstate, rte, true, true, true);

    if (stmt->whereClause != nullptr) {
        stmt->whereClause = transformWhereClause(pstate, stmt->whereClause, "WHERE");
        assign_expr_collations(pstate, stmt->whereClause);
    }

    ListItem *l;
    foreach(l, stmt->indexParams)
    {
        // An element that names a plain column has no expression to analyse and is left as it is.
        auto *ielem = static_cast<IndexElem *>(lfirst(l));
        if (ielem->expr == nullptr)
            continue;
        // This has to happen before transformExpr, because the name is derived from the expression
        // as written: lower(name) yields the column name "lower".
        if (ielem->indexcolname == nullptr)
            ielem->indexcolname = FigureIndexColname(ielem->expr);
        ielem->expr = transformExpr(pstate, ielem->expr);
        assign_expr_collations(pstate, ielem->expr);
        // An index stores one value for a row in each of its columns, and an expression that
        // returns a set has no single value. The result is known just after the analysis, so the
        // test stands here.
        if (expression_returns_set(ielem->expr))
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg("index expression cannot return a set")));
    }

    // The one expected entry is the table itself. The test follows the analysis of both the
    // predicate and the expressions, since either could have added another table.
    if (list_length(pstate->rangeTable) != 1)
        ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                        errmsg("index expressions and predicates can refer only to the table being indexed")));

    free_parsestate(pstate);
    heap_close(rel, NoLock);
    return stmt;
}
