// Field-by-field writers of the statements and the statement parts that
// have no text form of their own, in the text form's layout (" :field value"
// in declaration order), so the golden trees read like the written nodes.
// The fields follow src/include/nodes/defs/*.def: a field added there must
// be added here too, or the golden table stops matching.
#include "parse_support.h"

#include "lib/stringinfo.h"
#include "nodes/outfuncs.h"

#include <string>

namespace {

void field_node(std::string &s, const char *name, const void *node)
{
    s += std::string(" :") + name + " " + tree_text((const Node *) node);
}

void field_string(std::string &s, const char *name, const char *value)
{
    StringInfoData buf;
    initStringInfo(&buf);
    _outToken(&buf, value);
    s += std::string(" :") + name + " " + buf.data;
    pfree(buf.data);
}

void field_char(std::string &s, const char *name, char value)
{
    StringInfoData buf;
    initStringInfo(&buf);
    _outChar(&buf, value);
    s += std::string(" :") + name + " " + buf.data;
    pfree(buf.data);
}

void field_bool(std::string &s, const char *name, bool value)
{
    s += std::string(" :") + name + (value ? " true" : " false");
}

void field_int(std::string &s, const char *name, long long value)
{
    s += std::string(" :") + name + " " + std::to_string(value);
}

} // namespace

// The text of a node without a text form of its own, or an empty string.
std::string statement_text(const Node *node)
{
    std::string s;
    switch (nodeTag(node)) {
    case T_InsertStmt: {
        auto *n = (const InsertStmt *) node;
        (void) n;
        s = "{INSERT";
        field_node(s, "relation", n->relation);
        field_node(s, "columnList", n->columnList);
        field_node(s, "sourceSelect", n->sourceSelect);
        field_node(s, "returningList", n->returningList);
        field_node(s, "withClause", n->withClause);
        return s + "}";
    }
    case T_DeleteStmt: {
        auto *n = (const DeleteStmt *) node;
        (void) n;
        s = "{DELETE";
        field_node(s, "relation", n->relation);
        field_node(s, "usingList", n->usingList);
        field_node(s, "whereClause", n->whereClause);
        field_node(s, "returningList", n->returningList);
        field_node(s, "withClause", n->withClause);
        return s + "}";
    }
    case T_UpdateStmt: {
        auto *n = (const UpdateStmt *) node;
        (void) n;
        s = "{UPDATE";
        field_node(s, "relation", n->relation);
        field_node(s, "targetList", n->targetList);
        field_node(s, "whereClause", n->whereClause);
        field_node(s, "fromClause", n->fromClause);
        field_node(s, "returningList", n->returningList);
        field_node(s, "withClause", n->withClause);
        return s + "}";
    }
    case T_FunctionParameter: {
        auto *n = (const FunctionParameter *) node;
        (void) n;
        s = "{FUNCTIONPARAMETER";
        field_string(s, "name", n->name);
        field_node(s, "arg_type", n->arg_type);
        field_int(s, "mode", (long long) n->mode);
        field_node(s, "default_expr", n->default_expr);
        return s + "}";
    }
    case T_FuncWithArgs: {
        auto *n = (const FuncWithArgs *) node;
        (void) n;
        s = "{FUNCWITHARGS";
        field_node(s, "funcname", n->funcname);
        field_node(s, "funcargs", n->funcargs);
        return s + "}";
    }
    case T_CreateOpClassStmt: {
        auto *n = (const CreateOpClassStmt *) node;
        (void) n;
        s = "{CREATEOPCLASSSTMT";
        field_node(s, "opclassname", n->opclassname);
        field_node(s, "opfamilyname", n->opfamilyname);
        field_string(s, "amname", n->amname);
        field_node(s, "datatype", n->datatype);
        field_node(s, "items", n->items);
        field_bool(s, "is_default", n->is_default);
        return s + "}";
    }
    case T_CreateOpClassItem: {
        auto *n = (const CreateOpClassItem *) node;
        (void) n;
        s = "{CREATEOPCLASSITEM";
        field_int(s, "itemtype", (long long) n->itemtype);
        field_node(s, "name", n->name);
        field_node(s, "args", n->args);
        field_int(s, "number", (long long) n->number);
        field_node(s, "order_family", n->order_family);
        field_node(s, "class_args", n->class_args);
        field_node(s, "storedtype", n->storedtype);
        return s + "}";
    }
    case T_CreateOpFamilyStmt: {
        auto *n = (const CreateOpFamilyStmt *) node;
        (void) n;
        s = "{CREATEOPFAMILYSTMT";
        field_node(s, "opfamilyname", n->opfamilyname);
        field_string(s, "amname", n->amname);
        return s + "}";
    }
    case T_AlterOpFamilyStmt: {
        auto *n = (const AlterOpFamilyStmt *) node;
        (void) n;
        s = "{ALTEROPFAMILYSTMT";
        field_node(s, "opfamilyname", n->opfamilyname);
        field_string(s, "amname", n->amname);
        field_bool(s, "is_drop", n->is_drop);
        field_node(s, "items", n->items);
        return s + "}";
    }
    case T_CreateConversionStmt: {
        auto *n = (const CreateConversionStmt *) node;
        (void) n;
        s = "{CREATECONVERSIONSTMT";
        field_node(s, "conversion_name", n->conversion_name);
        field_string(s, "source_encoding", n->source_encoding);
        field_string(s, "target_encoding", n->target_encoding);
        field_node(s, "func_name", n->func_name);
        field_bool(s, "is_default", n->is_default);
        return s + "}";
    }
    case T_CreateTrigStmt: {
        auto *n = (const CreateTrigStmt *) node;
        (void) n;
        s = "{CREATETRIGSTMT";
        field_string(s, "trigname", n->trigname);
        field_node(s, "relation", n->relation);
        field_node(s, "funcname", n->funcname);
        field_node(s, "args", n->args);
        field_bool(s, "row", n->row);
        field_int(s, "timing", (long long) n->timing);
        field_int(s, "events", (long long) n->events);
        field_node(s, "columns", n->columns);
        field_node(s, "when_clause", n->when_clause);
        field_bool(s, "isconstraint", n->isconstraint);
        field_bool(s, "deferrable", n->deferrable);
        field_bool(s, "initdeferred", n->initdeferred);
        field_node(s, "constrrel", n->constrrel);
        return s + "}";
    }
    case T_RuleStmt: {
        auto *n = (const RuleStmt *) node;
        (void) n;
        s = "{RULESTMT";
        field_node(s, "relation", n->relation);
        field_string(s, "rulename", n->rulename);
        field_node(s, "where_clause", n->where_clause);
        field_int(s, "event", (long long) n->event);
        field_bool(s, "instead", n->instead);
        field_node(s, "actions", n->actions);
        field_bool(s, "replace", n->replace);
        return s + "}";
    }
    case T_AlterTSDictionaryStmt: {
        auto *n = (const AlterTSDictionaryStmt *) node;
        (void) n;
        s = "{ALTERTSDICTIONARYSTMT";
        field_node(s, "dictname", n->dictname);
        field_node(s, "options", n->options);
        return s + "}";
    }
    case T_AlterTSConfigurationStmt: {
        auto *n = (const AlterTSConfigurationStmt *) node;
        (void) n;
        s = "{ALTERTSCONFIGURATIONSTMT";
        field_node(s, "cfgname", n->cfgname);
        field_node(s, "tokentype", n->tokentype);
        field_node(s, "dicts", n->dicts);
        field_bool(s, "override", n->override);
        field_bool(s, "replace", n->replace);
        field_bool(s, "if_exists", n->if_exists);
        return s + "}";
    }
    case T_DropStmt: {
        auto *n = (const DropStmt *) node;
        (void) n;
        s = "{DROPSTMT";
        field_node(s, "objects", n->objects);
        field_node(s, "argument_lists", n->argument_lists);
        field_int(s, "objkind", (long long) n->objkind);
        field_int(s, "drop_mode", (long long) n->drop_mode);
        field_bool(s, "if_exists", n->if_exists);
        field_bool(s, "concurrently", n->concurrently);
        return s + "}";
    }
    case T_RenameStmt: {
        auto *n = (const RenameStmt *) node;
        (void) n;
        s = "{RENAMESTMT";
        field_int(s, "objkind", (long long) n->objkind);
        field_int(s, "parentkind", (long long) n->parentkind);
        field_node(s, "relation", n->relation);
        field_node(s, "object_name", n->object_name);
        field_node(s, "object_args", n->object_args);
        field_string(s, "oldname", n->oldname);
        field_string(s, "new_name", n->new_name);
        field_int(s, "drop_mode", (long long) n->drop_mode);
        field_bool(s, "if_exists", n->if_exists);
        return s + "}";
    }
    case T_AlterObjectSchemaStmt: {
        auto *n = (const AlterObjectSchemaStmt *) node;
        (void) n;
        s = "{ALTEROBJECTSCHEMASTMT";
        field_int(s, "objkind", (long long) n->objkind);
        field_node(s, "relation", n->relation);
        field_node(s, "object_name", n->object_name);
        field_node(s, "object_args", n->object_args);
        field_string(s, "access_method", n->access_method);
        field_string(s, "new_schema", n->new_schema);
        field_bool(s, "if_exists", n->if_exists);
        return s + "}";
    }
    case T_AlterOwnerStmt: {
        auto *n = (const AlterOwnerStmt *) node;
        (void) n;
        s = "{ALTEROWNERSTMT";
        field_int(s, "objkind", (long long) n->objkind);
        field_node(s, "relation", n->relation);
        field_node(s, "object_name", n->object_name);
        field_node(s, "object_args", n->object_args);
        field_string(s, "access_method", n->access_method);
        field_string(s, "new_owner", n->new_owner);
        return s + "}";
    }
    case T_CommentStmt: {
        auto *n = (const CommentStmt *) node;
        (void) n;
        s = "{COMMENTSTMT";
        field_int(s, "objkind", (long long) n->objkind);
        field_node(s, "object_name", n->object_name);
        field_node(s, "object_args", n->object_args);
        field_string(s, "comment", n->comment);
        return s + "}";
    }
    case T_SecLabelStmt: {
        auto *n = (const SecLabelStmt *) node;
        (void) n;
        s = "{SECLABELSTMT";
        field_int(s, "objkind", (long long) n->objkind);
        field_node(s, "object_name", n->object_name);
        field_node(s, "object_args", n->object_args);
        field_string(s, "provider", n->provider);
        field_string(s, "label", n->label);
        return s + "}";
    }
    case T_DefineStmt: {
        auto *n = (const DefineStmt *) node;
        (void) n;
        s = "{DEFINESTMT";
        field_int(s, "objkind", (long long) n->objkind);
        field_bool(s, "old_syntax", n->old_syntax);
        field_node(s, "def_name", n->def_name);
        field_node(s, "def_args", n->def_args);
        field_node(s, "definition", n->definition);
        return s + "}";
    }
    case T_DropOwnedStmt: {
        auto *n = (const DropOwnedStmt *) node;
        (void) n;
        s = "{DROPOWNEDSTMT";
        field_node(s, "roles", n->roles);
        field_int(s, "drop_mode", (long long) n->drop_mode);
        return s + "}";
    }
    case T_ReassignOwnedStmt: {
        auto *n = (const ReassignOwnedStmt *) node;
        (void) n;
        s = "{REASSIGNOWNEDSTMT";
        field_node(s, "roles", n->roles);
        field_string(s, "new_owner", n->new_owner);
        return s + "}";
    }
    case T_GrantStmt: {
        auto *n = (const GrantStmt *) node;
        (void) n;
        s = "{GRANTSTMT";
        field_bool(s, "is_grant", n->is_grant);
        field_int(s, "targtype", (long long) n->targtype);
        field_int(s, "objtype", (long long) n->objtype);
        field_node(s, "objects", n->objects);
        field_node(s, "privileges", n->privileges);
        field_node(s, "grantees", n->grantees);
        field_bool(s, "grant_option", n->grant_option);
        field_int(s, "drop_mode", (long long) n->drop_mode);
        return s + "}";
    }
    case T_PrivGrantee: {
        auto *n = (const PrivGrantee *) node;
        (void) n;
        s = "{PRIVGRANTEE";
        field_string(s, "rolname", n->rolname);
        return s + "}";
    }
    case T_AccessPriv: {
        auto *n = (const AccessPriv *) node;
        (void) n;
        s = "{ACCESSPRIV";
        field_string(s, "priv_name", n->priv_name);
        field_node(s, "cols", n->cols);
        return s + "}";
    }
    case T_GrantRoleStmt: {
        auto *n = (const GrantRoleStmt *) node;
        (void) n;
        s = "{GRANTROLESTMT";
        field_node(s, "granted_roles", n->granted_roles);
        field_node(s, "grantee_roles", n->grantee_roles);
        field_bool(s, "is_grant", n->is_grant);
        field_bool(s, "admin_opt", n->admin_opt);
        field_string(s, "grantor", n->grantor);
        field_int(s, "drop_mode", (long long) n->drop_mode);
        return s + "}";
    }
    case T_AlterDefaultPrivilegesStmt: {
        auto *n = (const AlterDefaultPrivilegesStmt *) node;
        (void) n;
        s = "{ALTERDEFAULTPRIVILEGESSTMT";
        field_node(s, "options", n->options);
        field_node(s, "action", n->action);
        return s + "}";
    }
    case T_CreateRoleStmt: {
        auto *n = (const CreateRoleStmt *) node;
        (void) n;
        s = "{CREATEROLESTMT";
        field_int(s, "stmt_kind", (long long) n->stmt_kind);
        field_string(s, "role", n->role);
        field_node(s, "options", n->options);
        return s + "}";
    }
    case T_AlterRoleStmt: {
        auto *n = (const AlterRoleStmt *) node;
        (void) n;
        s = "{ALTERROLESTMT";
        field_string(s, "role", n->role);
        field_node(s, "options", n->options);
        field_int(s, "action", (long long) n->action);
        return s + "}";
    }
    case T_AlterRoleSetStmt: {
        auto *n = (const AlterRoleSetStmt *) node;
        (void) n;
        s = "{ALTERROLESETSTMT";
        field_string(s, "role", n->role);
        field_string(s, "database", n->database);
        field_node(s, "setstmt", n->setstmt);
        return s + "}";
    }
    case T_DropRoleStmt: {
        auto *n = (const DropRoleStmt *) node;
        (void) n;
        s = "{DROPROLESTMT";
        field_node(s, "roles", n->roles);
        field_bool(s, "if_exists", n->if_exists);
        return s + "}";
    }
    case T_DbaddStmt: {
        auto *n = (const DbaddStmt *) node;
        (void) n;
        s = "{DBADDSTMT";
        field_string(s, "dbname", n->dbname);
        field_node(s, "options", n->options);
        return s + "}";
    }
    case T_AlterDatabaseStmt: {
        auto *n = (const AlterDatabaseStmt *) node;
        (void) n;
        s = "{ALTERDATABASESTMT";
        field_string(s, "dbname", n->dbname);
        field_node(s, "options", n->options);
        return s + "}";
    }
    case T_AlterDatabaseSetStmt: {
        auto *n = (const AlterDatabaseSetStmt *) node;
        (void) n;
        s = "{ALTERDATABASESETSTMT";
        field_string(s, "dbname", n->dbname);
        field_node(s, "setstmt", n->setstmt);
        return s + "}";
    }
    case T_DbdropStmt: {
        auto *n = (const DbdropStmt *) node;
        (void) n;
        s = "{DBDROPSTMT";
        field_string(s, "dbname", n->dbname);
        field_bool(s, "if_exists", n->if_exists);
        return s + "}";
    }
    case T_CreateTableSpaceStmt: {
        auto *n = (const CreateTableSpaceStmt *) node;
        (void) n;
        s = "{CREATETABLESPACESTMT";
        field_string(s, "tablespacename", n->tablespacename);
        field_string(s, "owner", n->owner);
        field_string(s, "location", n->location);
        return s + "}";
    }
    case T_DropTableSpaceStmt: {
        auto *n = (const DropTableSpaceStmt *) node;
        (void) n;
        s = "{DROPTABLESPACESTMT";
        field_string(s, "tablespacename", n->tablespacename);
        field_bool(s, "if_exists", n->if_exists);
        return s + "}";
    }
    case T_AlterTableSpaceOptionsStmt: {
        auto *n = (const AlterTableSpaceOptionsStmt *) node;
        (void) n;
        s = "{ALTERTABLESPACEOPTIONSSTMT";
        field_string(s, "tablespacename", n->tablespacename);
        field_node(s, "options", n->options);
        field_bool(s, "is_reset", n->is_reset);
        return s + "}";
    }
    case T_CreateSchemaStmt: {
        auto *n = (const CreateSchemaStmt *) node;
        (void) n;
        s = "{CREATESCHEMASTMT";
        field_string(s, "schemaname", n->schemaname);
        field_string(s, "authid", n->authid);
        field_node(s, "schema_elts", n->schema_elts);
        return s + "}";
    }
    case T_TransactionStmt: {
        auto *n = (const TransactionStmt *) node;
        (void) n;
        s = "{TRANSACTIONSTMT";
        field_int(s, "kind", (long long) n->kind);
        field_node(s, "options", n->options);
        field_string(s, "gid", n->gid);
        return s + "}";
    }
    case T_VariableSetStmt: {
        auto *n = (const VariableSetStmt *) node;
        (void) n;
        s = "{VARIABLESETSTMT";
        field_int(s, "kind", (long long) n->kind);
        field_string(s, "name", n->name);
        field_node(s, "args", n->args);
        field_bool(s, "is_local", n->is_local);
        return s + "}";
    }
    case T_VariableShowStmt: {
        auto *n = (const VariableShowStmt *) node;
        (void) n;
        s = "{VARIABLESHOWSTMT";
        field_string(s, "name", n->name);
        return s + "}";
    }
    case T_DiscardStmt: {
        auto *n = (const DiscardStmt *) node;
        (void) n;
        s = "{DISCARDSTMT";
        field_int(s, "target", (long long) n->target);
        return s + "}";
    }
    case T_LoadStmt: {
        auto *n = (const LoadStmt *) node;
        (void) n;
        s = "{LOADSTMT";
        field_string(s, "filename", n->filename);
        return s + "}";
    }
    case T_ConstraintsSetStmt: {
        auto *n = (const ConstraintsSetStmt *) node;
        (void) n;
        s = "{CONSTRAINTSSETSTMT";
        field_node(s, "constraints", n->constraints);
        field_bool(s, "deferred", n->deferred);
        return s + "}";
    }
    case T_CheckpointStmt: {
        auto *n = (const CheckpointStmt *) node;
        (void) n;
        s = "{CHECKPOINTSTMT";
        return s + "}";
    }
    case T_ClosePortalStmt: {
        auto *n = (const ClosePortalStmt *) node;
        (void) n;
        s = "{CLOSEPORTALSTMT";
        field_string(s, "portalname", n->portalname);
        return s + "}";
    }
    case T_FetchStmt: {
        auto *n = (const FetchStmt *) node;
        (void) n;
        s = "{FETCHSTMT";
        field_int(s, "direction", (long long) n->direction);
        field_int(s, "how_many", (long long) n->how_many);
        field_string(s, "portalname", n->portalname);
        field_bool(s, "is_move", n->is_move);
        return s + "}";
    }
    case T_ListenStmt: {
        auto *n = (const ListenStmt *) node;
        (void) n;
        s = "{LISTENSTMT";
        field_string(s, "conditionname", n->conditionname);
        return s + "}";
    }
    case T_UnlistenStmt: {
        auto *n = (const UnlistenStmt *) node;
        (void) n;
        s = "{UNLISTENSTMT";
        field_string(s, "conditionname", n->conditionname);
        return s + "}";
    }
    case T_PrepareStmt: {
        auto *n = (const PrepareStmt *) node;
        (void) n;
        s = "{PREPARESTMT";
        field_string(s, "name", n->name);
        field_node(s, "argtypes", n->argtypes);
        field_node(s, "query", n->query);
        return s + "}";
    }
    case T_ExecuteStmt: {
        auto *n = (const ExecuteStmt *) node;
        (void) n;
        s = "{EXECUTESTMT";
        field_string(s, "name", n->name);
        field_node(s, "params", n->params);
        return s + "}";
    }
    case T_DeallocateStmt: {
        auto *n = (const DeallocateStmt *) node;
        (void) n;
        s = "{DEALLOCATESTMT";
        field_string(s, "name", n->name);
        return s + "}";
    }
    case T_ExplainStmt: {
        auto *n = (const ExplainStmt *) node;
        (void) n;
        s = "{EXPLAINSTMT";
        field_node(s, "query", n->query);
        field_node(s, "options", n->options);
        return s + "}";
    }
    case T_AlterDomainStmt: {
        auto *n = (const AlterDomainStmt *) node;
        (void) n;
        s = "{ALTERDOMAINSTMT";
        field_char(s, "subtype", n->subtype);
        field_node(s, "typeName", n->typeName);
        field_string(s, "name", n->name);
        field_node(s, "def", n->def);
        field_int(s, "drop_mode", (long long) n->drop_mode);
        field_bool(s, "if_exists", n->if_exists);
        return s + "}";
    }
    case T_ViewStmt: {
        auto *n = (const ViewStmt *) node;
        (void) n;
        s = "{VIEWSTMT";
        field_node(s, "view", n->view);
        field_node(s, "aliases", n->aliases);
        field_node(s, "query", n->query);
        field_bool(s, "replace", n->replace);
        field_node(s, "options", n->options);
        return s + "}";
    }
    case T_CompositeTypeStmt: {
        auto *n = (const CompositeTypeStmt *) node;
        (void) n;
        s = "{COMPOSITETYPESTMT";
        field_node(s, "typevar", n->typevar);
        field_node(s, "coldeflist", n->coldeflist);
        return s + "}";
    }
    case T_CreateEnumStmt: {
        auto *n = (const CreateEnumStmt *) node;
        (void) n;
        s = "{CREATEENUMSTMT";
        field_node(s, "type_name", n->type_name);
        field_node(s, "labels", n->labels);
        return s + "}";
    }
    case T_CreateRangeStmt: {
        auto *n = (const CreateRangeStmt *) node;
        (void) n;
        s = "{CREATERANGESTMT";
        field_node(s, "type_name", n->type_name);
        field_node(s, "params", n->params);
        return s + "}";
    }
    case T_AlterEnumStmt: {
        auto *n = (const AlterEnumStmt *) node;
        (void) n;
        s = "{ALTERENUMSTMT";
        field_node(s, "type_name", n->type_name);
        field_string(s, "new_label", n->new_label);
        field_string(s, "neighbor_label", n->neighbor_label);
        field_bool(s, "after_neighbor", n->after_neighbor);
        return s + "}";
    }
    case T_CreateDomainStmt: {
        auto *n = (const CreateDomainStmt *) node;
        (void) n;
        s = "{CREATEDOMAINSTMT";
        field_node(s, "domain_name", n->domain_name);
        field_node(s, "base_type", n->base_type);
        field_node(s, "collate_clause", n->collate_clause);
        field_node(s, "constraints", n->constraints);
        return s + "}";
    }
    case T_CreateTableAsStmt: {
        auto *n = (const CreateTableAsStmt *) node;
        (void) n;
        s = "{CREATETABLEASSTMT";
        field_node(s, "query", n->query);
        field_node(s, "into", n->into);
        field_bool(s, "is_select_into", n->is_select_into);
        return s + "}";
    }
    case T_TruncateStmt: {
        auto *n = (const TruncateStmt *) node;
        (void) n;
        s = "{TRUNCATESTMT";
        field_node(s, "relations", n->relations);
        field_bool(s, "restart_identity", n->restart_identity);
        field_int(s, "drop_mode", (long long) n->drop_mode);
        return s + "}";
    }
    case T_ClusterStmt: {
        auto *n = (const ClusterStmt *) node;
        (void) n;
        s = "{CLUSTERSTMT";
        field_node(s, "relation", n->relation);
        field_string(s, "indexname", n->indexname);
        field_bool(s, "verbose", n->verbose);
        return s + "}";
    }
    case T_VacuumStmt: {
        auto *n = (const VacuumStmt *) node;
        (void) n;
        s = "{VACUUMSTMT";
        field_int(s, "options", (long long) n->options);
        field_int(s, "freeze_min_age", (long long) n->freeze_min_age);
        field_int(s, "freeze_table_age", (long long) n->freeze_table_age);
        field_node(s, "relation", n->relation);
        field_node(s, "columns", n->columns);
        return s + "}";
    }
    case T_LockStmt: {
        auto *n = (const LockStmt *) node;
        (void) n;
        s = "{LOCK";
        field_node(s, "relations", n->relations);
        field_int(s, "mode", (long long) n->mode);
        field_bool(s, "nowait", n->nowait);
        return s + "}";
    }
    case T_DoStmt: {
        auto *n = (const DoStmt *) node;
        s = "{DOSTMT";
        field_node(s, "args", n->args);
        return s + "}";
    }
    case T_CreateCastStmt: {
        auto *n = (const CreateCastStmt *) node;
        s = "{CREATECASTSTMT";
        field_node(s, "sourcetype", n->sourcetype);
        field_node(s, "targettype", n->targettype);
        field_node(s, "func", n->func);
        field_int(s, "context", (long long) n->context);
        field_bool(s, "inout", n->inout);
        return s + "}";
    }
    case T_ReindexStmt: {
        auto *n = (const ReindexStmt *) node;
        s = "{REINDEXSTMT";
        field_int(s, "objkind", (long long) n->objkind);
        field_node(s, "relation", n->relation);
        field_string(s, "name", n->name);
        field_bool(s, "system_catalogs", n->system_catalogs);
        field_bool(s, "user_tables", n->user_tables);
        return s + "}";
    }
    default:
        return s;
    }
}
