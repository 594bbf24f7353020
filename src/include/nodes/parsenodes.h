/*
 * Parse nodes: the analysed Query with the clause nodes that hang from it,
 * the raw parse nodes the grammar builds, and the utility statement nodes
 * that the utility dispatcher hands to the commands. The records are
 * generated from src/include/nodes/defs/parsenodes.def and the utility_*.def
 * files; the enumerations they hold are here. Every enumeration is stored as
 * int32 and written into stored node trees as its number: never renumber one.
 */
#pragma once

#include "corvex.h"

#include "nodes/bitmapset.h"
#include "nodes/list.h"
#include "nodes/primnodes.h"
#include "nodes/value.h"

/* ---- analysed queries ---- */

/* Where a Query came from (querySource). */
enum QueryOrigin : int32 {
    QO_ORIGINAL = 0,          /* as parse analysis made it from the statement */
    QO_PARSER = 1,            /* added by parse analysis */
    QO_INSTEAD_RULE = 2,      /* produced by an unconditional INSTEAD rule */
    QO_QUAL_INSTEAD_RULE = 3, /* produced by a conditional INSTEAD rule */
    QO_NON_INSTEAD_RULE = 4,  /* produced by an ALSO rule */
};

/* What a range-table entry stands for (rtekind). */
enum RangeEntryKind : int32 {
    RE_RELATION = 0, /* a table, view, sequence, foreign table or other relation */
    RE_SUBQUERY = 1, /* a sub-select in FROM, or the expanded body of a view */
    RE_JOIN = 2,     /* the result of a join in FROM */
    RE_FUNCTION = 3, /* a function call in FROM */
    RE_VALUES = 4,   /* a VALUES list */
    RE_CTE = 5,      /* a reference to a WITH item */
};

/* The operation of a set-operation node (op of SetOperationStmt and SelectStmt). */
enum SetOperationKind : int32 {
    SO_NONE = 0, /* a plain SELECT */
    SO_UNION = 1,
    SO_INTERSECT = 2,
    SO_EXCEPT = 3,
};

/*
 * Window frame option bits (frameOptions of WindowClause and WindowDef).
 * Each end bit is its start bit shifted left by one.
 */
#define FO_SPECIFIED 0x1 /* a frame clause was given */
#define FO_RANGE 0x2
#define FO_ROWS 0x4
#define FO_BETWEEN 0x8 /* an end bound was given */
#define FO_START_UNBOUNDED_PRECEDING 0x10
#define FO_END_UNBOUNDED_PRECEDING 0x20 /* refused by the grammar */
#define FO_START_UNBOUNDED_FOLLOWING 0x40 /* refused by the grammar */
#define FO_END_UNBOUNDED_FOLLOWING 0x80
#define FO_START_CURRENT_ROW 0x100
#define FO_END_CURRENT_ROW 0x200
#define FO_START_VALUE_PRECEDING 0x400 /* offset in startOffset */
#define FO_END_VALUE_PRECEDING 0x800   /* offset in endOffset */
#define FO_START_VALUE_FOLLOWING 0x1000
#define FO_END_VALUE_FOLLOWING 0x2000
/* The frame of a window without a frame clause: 530. */
#define FO_DEFAULTS (FO_RANGE | FO_START_UNBOUNDED_PRECEDING | FO_END_CURRENT_ROW)

/* ---- raw parse nodes ---- */

/* What an A_Expr is (kind). */
enum RawExprKind : int32 {
    AX_OP = 0,       /* infix or prefix operator */
    AX_AND = 1,
    AX_OR = 2,
    AX_NOT = 3,
    AX_OP_ANY = 4,   /* x op ANY (array) */
    AX_OP_ALL = 5,   /* x op ALL (array) */
    AX_DISTINCT = 6, /* IS DISTINCT FROM */
    AX_NULLIF = 7,   /* NULLIF(a, b) */
    AX_OF = 8,       /* x IS [NOT] OF (types); a name "<>" means NOT */
    AX_IN = 9,       /* x [NOT] IN (list); a name "<>" means NOT IN */
};

/* sortby_dir of SortBy, ordering of IndexElem. */
enum SortDirection : int32 {
    SD_DEFAULT = 0,
    SD_ASC = 1,
    SD_DESC = 2,
    SD_USING = 3, /* by the operator in useOp */
};

/* sortby_nulls of SortBy, nulls_ordering of IndexElem. */
enum SortNullsOrder : int32 {
    SN_DEFAULT = 0, /* nulls first exactly when the sort is reversed */
    SN_FIRST = 1,
    SN_LAST = 2,
};

/* contype of Constraint; the text form writes the word, not the number. */
enum ConstraintKind : int32 {
    CK_NULL = 0,
    CK_NOT_NULL = 1,
    CK_DEFAULT = 2,
    CK_CHECK = 3,
    CK_PRIMARY_KEY = 4,
    CK_UNIQUE = 5,
    CK_EXCLUSION = 6,
    CK_FOREIGN_KEY = 7,
    CK_ATTR_DEFERRABLE = 8, /* 8-11: DEFERRABLE and INITIALLY clauses still standing alone */
    CK_ATTR_NOT_DEFERRABLE = 9,
    CK_ATTR_DEFERRED = 10,
    CK_ATTR_IMMEDIATE = 11,
};

/* Foreign-key characters of Constraint (also stored in the constraint catalog). */
#define FKCONSTR_MATCH_FULL 'f'
#define FKCONSTR_MATCH_PARTIAL 'p'
#define FKCONSTR_MATCH_SIMPLE 'u' /* also: no MATCH clause */
#define FKCONSTR_ACTION_NOACTION 'a'
#define FKCONSTR_ACTION_RESTRICT 'r'
#define FKCONSTR_ACTION_CASCADE 'c'
#define FKCONSTR_ACTION_SETNULL 'n'
#define FKCONSTR_ACTION_SETDEFAULT 'd'

/* defaction of DefElem, in ALTER ... OPTIONS of foreign-data objects. */
enum OptionAction : int32 {
    OA_UNSPECIFIED = 0, /* as ADD */
    OA_SET = 1,
    OA_ADD = 2,
    OA_DROP = 3,
};

/* ---- utility statements: objects ---- */

/* The kind of database object a statement acts on (StatementObjectKind). */
enum ObjectKind : int32 {
    OBJECT_AGGREGATE = 0,
    OBJECT_ATTRIBUTE = 1, /* of a composite type */
    OBJECT_CAST = 2,
    OBJECT_COLUMN = 3,
    OBJECT_CONSTRAINT = 4,
    OBJECT_COLLATION = 5,
    OBJECT_CONVERSION = 6,
    OBJECT_DATABASE = 7,
    OBJECT_DOMAIN = 8,
    OBJECT_EXTENSION = 9,
    OBJECT_FDW = 10,
    OBJECT_FOREIGN_SERVER = 11,
    OBJECT_FOREIGN_TABLE = 12,
    OBJECT_FUNCTION = 13,
    OBJECT_INDEX = 14,
    OBJECT_LANGUAGE = 15,
    OBJECT_LARGEOBJECT = 16,
    OBJECT_OPCLASS = 17,
    OBJECT_OPERATOR = 18,
    OBJECT_OPFAMILY = 19,
    OBJECT_ROLE = 20,
    OBJECT_RULE = 21,
    OBJECT_SCHEMA = 22,
    OBJECT_SEQUENCE = 23,
    OBJECT_TABLE = 24,
    OBJECT_TABLESPACE = 25,
    OBJECT_TRIGGER = 26,
    OBJECT_TSCONFIGURATION = 27,
    OBJECT_TSDICTIONARY = 28,
    OBJECT_TSPARSER = 29,
    OBJECT_TSTEMPLATE = 30,
    OBJECT_TYPE = 31,
    OBJECT_VIEW = 32,
};

/* What a drop does with the objects that depend on the dropped one. */
enum DropMode : int32 {
    DROP_RESTRICT = 0, /* refuse when others depend on it */
    DROP_CASCADE = 1,  /* drop them too */
};

/* ---- utility statements: tables, indexes and types ---- */

/*
 * The subcommand of an AlterTableCmd (its command_kind, stored in subtype).
 * Each value's comment gives its upper-case name. "internal": made by the
 * server itself.
 */
enum AlterTableCommandKind : int32 {
    AT_AddColumn = 0, /* ADD_COLUMN */
    AT_AddColumnRecurse = 1, /* ADD_COLUMN_RECURSE: internal */
    AT_AddColumnToView = 2, /* ADD_COLUMN_TO_VIEW: internal, from CREATE OR REPLACE VIEW */
    AT_ColumnDefault = 3, /* COLUMN_DEFAULT: def null drops the default */
    AT_DropNotNull = 4, /* DROP_NOT_NULL */
    AT_SetNotNull = 5, /* SET_NOT_NULL */
    AT_SetStatistics = 6, /* SET_STATISTICS */
    AT_SetOptions = 7, /* SET_COLUMN_OPTIONS */
    AT_ResetOptions = 8, /* RESET_COLUMN_OPTIONS */
    AT_SetStorage = 9, /* SET_STORAGE */
    AT_DropColumn = 10, /* DROP_COLUMN */
    AT_DropColumnRecurse = 11, /* DROP_COLUMN_RECURSE: internal */
    AT_AddIndex = 12, /* ADD_INDEX: def is an IndexStmt */
    AT_ReAddIndex = 13, /* READD_INDEX: internal, after a column type change */
    AT_AddConstraint = 14, /* ADD_CONSTRAINT */
    AT_AddConstraintRecurse = 15, /* ADD_CONSTRAINT_RECURSE: internal */
    AT_ValidateConstraint = 16, /* VALIDATE_CONSTRAINT */
    AT_ValidateConstraintRecurse = 17, /* VALIDATE_CONSTRAINT_RECURSE: internal */
    AT_ProcessedConstraint = 18, /* PROCESSED_CONSTRAINT: internal: already transformed */
    AT_AddIndexConstraint = 19, /* ADD_INDEX_CONSTRAINT: from an IndexStmt with an index Oid */
    AT_DropConstraint = 20, /* DROP_CONSTRAINT */
    AT_DropConstraintRecurse = 21, /* DROP_CONSTRAINT_RECURSE: internal */
    AT_AlterColumnType = 22, /* ALTER_COLUMN_TYPE */
    AT_AlterColumnGenericOptions = 23, /* ALTER_COLUMN_GENERIC_OPTIONS */
    AT_ChangeOwner = 24, /* CHANGE_OWNER: name is the new owner */
    AT_ClusterOn = 25, /* CLUSTER_ON */
    AT_DropCluster = 26, /* DROP_CLUSTER */
    AT_AddOids = 27, /* ADD_OIDS */
    AT_AddOidsRecurse = 28, /* ADD_OIDS_RECURSE: internal */
    AT_DropOids = 29, /* DROP_OIDS: prepared as a drop of the column "oid" */
    AT_SetTableSpace = 30, /* SET_TABLESPACE: name is the tablespace */
    AT_SetRelOptions = 31, /* SET_REL_OPTIONS */
    AT_ResetRelOptions = 32, /* RESET_REL_OPTIONS */
    AT_ReplaceRelOptions = 33, /* REPLACE_REL_OPTIONS: internal */
    AT_EnableTrig = 34, /* ENABLE_TRIGGER */
    AT_EnableAlwaysTrig = 35, /* ENABLE_ALWAYS_TRIGGER */
    AT_EnableReplicaTrig = 36, /* ENABLE_REPLICA_TRIGGER */
    AT_DisableTrig = 37, /* DISABLE_TRIGGER */
    AT_EnableTrigAll = 38, /* ENABLE_ALL_TRIGGERS */
    AT_DisableTrigAll = 39, /* DISABLE_ALL_TRIGGERS */
    AT_EnableTrigUser = 40, /* ENABLE_USER_TRIGGERS */
    AT_DisableTrigUser = 41, /* DISABLE_USER_TRIGGERS */
    AT_EnableRule = 42, /* ENABLE_RULE */
    AT_EnableAlwaysRule = 43, /* ENABLE_ALWAYS_RULE */
    AT_EnableReplicaRule = 44, /* ENABLE_REPLICA_RULE */
    AT_DisableRule = 45, /* DISABLE_RULE */
    AT_AddInherit = 46, /* ADD_INHERIT: def is the parent's RangeVar */
    AT_DropInherit = 47, /* DROP_INHERIT */
    AT_AddOf = 48, /* ADD_OF: def is the type name */
    AT_DropOf = 49, /* DROP_OF */
    AT_GenericOptions = 50, /* GENERIC_OPTIONS */
};

/* options bits of TableLikeClause: what LIKE copies besides the columns. */
#define CREATE_TABLE_LIKE_DEFAULTS 0x01
#define CREATE_TABLE_LIKE_CONSTRAINTS 0x02
#define CREATE_TABLE_LIKE_INDEXES 0x04
#define CREATE_TABLE_LIKE_STORAGE 0x08
#define CREATE_TABLE_LIKE_COMMENTS 0x10

/* options bits of VacuumStmt. */
#define VACOPT_VACUUM 0x01
#define VACOPT_ANALYZE 0x02
#define VACOPT_VERBOSE 0x04
#define VACOPT_FREEZE 0x08
#define VACOPT_FULL 0x10

/* ---- utility statements: functions, operators and triggers ---- */

/* mode of FunctionParameter: a character code. */
enum FunctionArgMode : int32 {
    FUNC_PARAM_IN = 'i',
    FUNC_PARAM_OUT = 'o',
    FUNC_PARAM_INOUT = 'b', /* INOUT and IN OUT alike */
    FUNC_PARAM_VARIADIC = 'v',
    FUNC_PARAM_TABLE = 't', /* a column of RETURNS TABLE */
};

/* itemtype of CreateOpClassItem. */
enum OpClassItemKind : int32 {
    OPCLASS_ITEM_OPERATOR = 1,
    OPCLASS_ITEM_FUNCTION = 2,
    OPCLASS_ITEM_STORAGETYPE = 3,
};

/* ---- utility statements: privileges, roles and session control ---- */

/* targtype of GrantStmt: how the objects are named. */
enum GrantTargetKind : int32 {
    ACL_TARGET_OBJECT = 0,        /* the named objects */
    ACL_TARGET_ALL_IN_SCHEMA = 1, /* every object of the kind in the named schemas */
    ACL_TARGET_DEFAULTS = 2,      /* defaults for future objects */
};

/* objtype of GrantStmt. */
enum GrantObjectKind : int32 {
    ACL_OBJECT_RELATION = 1, /* tables, views, foreign tables and sequences */
    ACL_OBJECT_SEQUENCE = 2,
    ACL_OBJECT_DATABASE = 3,
    ACL_OBJECT_DOMAIN = 4,
    ACL_OBJECT_FDW = 5,
    ACL_OBJECT_FOREIGN_SERVER = 6,
    ACL_OBJECT_FUNCTION = 7,
    ACL_OBJECT_LANGUAGE = 8,
    ACL_OBJECT_LARGEOBJECT = 9,
    ACL_OBJECT_NAMESPACE = 10,
    ACL_OBJECT_TABLESPACE = 11,
    ACL_OBJECT_TYPE = 12,
};

/* stmt_kind of CreateRoleStmt: the keyword used. */
enum RoleStmtKind : int32 {
    ROLESTMT_ROLE = 0,
    ROLESTMT_USER = 1, /* may log in unless an option says otherwise */
    ROLESTMT_GROUP = 2,
};

/* kind of TransactionStmt. */
enum TransactionKind : int32 {
    TRANS_STMT_BEGIN = 0,
    TRANS_STMT_START = 1,
    TRANS_STMT_COMMIT = 2,
    TRANS_STMT_ROLLBACK = 3,
    TRANS_STMT_SAVEPOINT = 4,
    TRANS_STMT_RELEASE = 5,
    TRANS_STMT_ROLLBACK_TO = 6,
    TRANS_STMT_PREPARE = 7,
    TRANS_STMT_COMMIT_PREPARED = 8,
    TRANS_STMT_ROLLBACK_PREPARED = 9,
};

/* kind of VariableSetStmt. */
enum SetCommandKind : int32 {
    VAR_SET_VALUE = 0,   /* SET name = value */
    VAR_SET_DEFAULT = 1, /* SET name TO DEFAULT */
    VAR_SET_CURRENT = 2, /* SET name FROM CURRENT */
    VAR_SET_MULTI = 3,   /* transaction modes, session characteristics, snapshot */
    VAR_RESET = 4,
    VAR_RESET_ALL = 5,
};

/* target of DiscardStmt. */
enum DiscardTarget : int32 {
    DISCARD_ALL = 0,
    DISCARD_PLANS = 1,
    DISCARD_TEMP = 2,
};

/* options bits of DeclareCursorStmt. */
#define CURSOR_OPT_BINARY 0x0001
#define CURSOR_OPT_SCROLL 0x0002
#define CURSOR_OPT_NO_SCROLL 0x0004
#define CURSOR_OPT_INSENSITIVE 0x0008
#define CURSOR_OPT_HOLD 0x0010       /* WITH HOLD */
#define CURSOR_OPT_FAST_PLAN 0x0020  /* plan for a fast start */
#define CURSOR_OPT_GENERIC_PLAN 0x0040 /* cached statements: always the generic plan */
#define CURSOR_OPT_CUSTOM_PLAN 0x0080  /* cached statements: always a custom plan */

/* direction of FetchStmt. */
enum FetchDirectionKind : int32 {
    FETCH_FORWARD = 0,
    FETCH_BACKWARD = 1,
    FETCH_ABSOLUTE = 2,
    FETCH_RELATIVE = 3,
};

/* how_many of FetchStmt meaning ALL. */
#define FETCH_ALL INT64_MAX

#include "nodes/parsenodes_structs.h"
#include "nodes/utility_objects_structs.h"
#include "nodes/utility_tables_structs.h"
#include "nodes/utility_functions_structs.h"
#include "nodes/utility_session_structs.h"
