// CREATE TABLE from SQL text against the real catalogs: the statements the
// transformation makes of it (serial columns, NULL/NOT NULL, defaults,
// deferrability, key constraints, LIKE) and the table DefineRelation makes
// (inheritance merge, defaults of parents, the limits on columns).
#include "corvex.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/qx_constraint.h"
#include "catalog/qx_oids.h"
#include "storage/lock.h"
#include "storage/lwlock.h"
#include "utils/snapmgr.h"
#include "catalog/heap.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/qx_namespace.h"
#include "catalog/qx_inherits_fn.h"
#include "commands/defrem.h"
#include "commands/tablecmds.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "parser/parse_type.h"
#include "parser/parse_utilcmd.h"
#include "parser/parser.h"
#include "tcop/dest.h"
#include "tcop/utility.h"
#include "utils/format_type.h"
#include "utils/inval.h"
#include "utils/syscache.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/relcache.h"

#include "support/child_report.h"
#include "support/report_recorder.h"
#include "support/template1_backend.h"
#include "support/template1_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

// Checks CREATE TABLE and its neighbours at two depths, comparing printed text with expected text.
// transform and transform_other stop after the parse transformation and print the resulting
// statements through summary, type_text and deparse. define goes on to execute the SQL in a
// subtransaction, and describe reads the new table back from the catalogs. The tests hand a lambda
// to db_->run, which collects strings, and compare them after it returns. Statements inside one
// lambda share their effects, so a table that a later case names has to be created earlier in the
// same sequence.
class CreateTable : public Template1Suite<CreateTable> {};

// Runs every statement of sql through the utility dispatcher.
void run_sql(const std::string &sql)
{
    // One string may hold several statements; raw_parser checks syntax alone and returns them in
    // written order. Name lookup happens when a statement is executed, so a later statement may
    // refer to a table that an earlier one creates.
    List *stmts = raw_parser(sql.c_str());
    ListItem *l;
    foreach(l, stmts)
    {
        standard_ProcessUtility(static_cast<Node *>(lfirst(l)), sql.c_str(), nullptr, true, None_Receiver, nullptr);
        // Makes the catalog rows written by this statement visible to the next command of the same
        // transaction. Without it, a table just created could not be found by the statement or the
        // direct catalog call that follows.
        CommandCounterIncrement();
    }
}

// Prints a raw default expression by recursion, covering the node kinds that the expected strings
// spell out. The default of a serial column is a function call around a cast around a string
// constant, so it comes out as qx_catalog.nextval('public.t_id_seq'::qx_catalog.regclass).
std::string deparse(Node *n)
{
    // Has to come before the switch, because nodeTag reads through the pointer.
    if (n == nullptr)
        return "-";
    switch (nodeTag(n)) {
    case T_FuncCall: {
        auto *f = reinterpret_cast<FuncCall *>(n);
        std::string s;
        ListItem *l;
        // The function name is a list of its qualifying parts. The dot is added once s holds
        // something, so the parts qx_catalog and nextval become "qx_catalog.nextval" with no
        // leading dot.
        foreach(l, f->funcname)
            s += (s.empty() ? "" : ".") + std::string(strVal(lfirst(l)));
        s += "(";
        foreach(l, f->args)
            s += deparse(static_cast<Node *>(lfirst(l)));
        return s + ")";
    }
    case T_TypeCast: {
        auto *c = reinterpret_cast<TypeCast *>(n);
        // The type is spelled from the name node as the statement carries it, which keeps the
        // schema in "::qx_catalog.regclass". type_text, by contrast, resolves the type first and
        // prints its canonical name.
        return deparse(c->arg) + "::" + TypeNameToString(c->typeName);
    }
    break;
    case T_A_Const: {
        auto *c = reinterpret_cast<A_Const *>(n);
        // Constants are expected to be strings or integers: whatever is not tagged T_String is
        // read through ival. DEFAULT 7 therefore prints as 7, and a sequence name prints in single
        // quotes.
        if (c->val.type == T_String)
            return "'" + std::string(c->val.val.str) + "'";
        return std::to_string(c->val.val.ival);
    }
    // Other node kinds share one fixed word, so an expected string can show that such a default
    // exists but not what it computes.
    default:
        return "expr";
    }
}

// Resolves the type name through the catalogs to an OID and a modifier, then formats those.
// Different spellings thus meet in one text: int and serial columns both print as "integer", and
// serial8 prints as "bigint". An unknown type raises an error here, which the attempt around the
// caller turns into the result.
std::string type_text(TypeName *t)
{
    if (t == nullptr)
        return "?";
    Oid typid;
    int32 typmod;
    typenameTypeIdAndMod(nullptr, t, &typid, &typmod);
    return format_type_with_typemod(typid, typmod);
}

// One line per statement the transformation produced.
std::string summary(Node *stmt)
{
    // Each kind of statement prints just the properties the tests compare. The ALTER TABLE branch
    // calls back into summary for definitions nested in its subcommands, so an index looks the
    // same on its own and inside an ALTER.
    switch (nodeTag(stmt)) {
    case T_CreateSeqStmt: {
        auto *s = reinterpret_cast<CreateSeqStmt *>(stmt);
        // There is no "-" fallback for the schema here, unlike for tables and views: a std::string
        // cannot be built from a null pointer, so the transformation must have filled in the
        // schema name, as in "SEQ public.t_id_seq".
        return "SEQ " + std::string(s->sequence->schemaname) + "." + s->sequence->relname;
    }
    case T_AlterSeqStmt: {
        auto *s = reinterpret_cast<AlterSeqStmt *>(stmt);
        // Just the first option is read, so the statement must carry at least one, and its
        // argument must be a list of names. For a serial column that list is schema, table and
        // column, which gives "owned_by=public.t.id".
        auto *opt = static_cast<DefElem *>(linitial(s->options));
        std::string owner;
        ListItem *l;
        foreach(l, reinterpret_cast<List *>(opt->arg))
            owner += (owner.empty() ? "" : ".") + std::string(strVal(lfirst(l)));
        return "ALTERSEQ " + std::string(s->sequence->relname) + " " + opt->defname + "=" + owner;
    }
    case T_CreateStmt: {
        auto *s = reinterpret_cast<CreateStmt *>(stmt);
        // A "-" stands for a table whose schema was left open. The expected texts name public or
        // the new schema, so they also check that the transformation settled the schema.
        std::string out = "TABLE " + std::string(s->relation->schemaname ? s->relation->schemaname : "-") + "." +
                          s->relation->relname + " (";
        ListItem *l;
        bool first = true;
        foreach(l, s->tableElts)
        {
            auto *c = static_cast<ColumnDef *>(lfirst(l));
            out += (first ? "" : ", ") + std::string(c->colname) + " " + type_text(c->typeName);
            if (c->is_not_null)
                out += " NN";
            // A raw default is still a parse tree and can be spelled out. A cooked one has already
            // been analysed, as when LIKE ... INCLUDING DEFAULTS copies it from the source table,
            // so it is merely flagged: "a integer NN COOKED".
            if (c->raw_default != nullptr)
                out += " DEFAULT " + deparse(c->raw_default);
            if (c->cooked_default != nullptr)
                out += " COOKED";
            first = false;
        }
        out += ")";
        // Counts the constraints still attached to the table statement. A column CHECK and a table
        // CHECK together give checks=2, while PRIMARY KEY, UNIQUE and EXCLUDE have become index
        // statements of their own and foreign keys an ALTER TABLE.
        if (s->constraints != NIL)
            out += " checks=" + std::to_string(list_length(s->constraints));
        return out;
    }
    case T_IndexStmt: {
        auto *i = reinterpret_cast<IndexStmt *>(stmt);
        // An index without a name prints as "-": the transformation leaves the choice to index
        // creation. That is why UNIQUE (b) gives "INDEX - (b) unique" here but k1_b_key in the
        // tests that execute the statement.
        std::string out = "INDEX " + std::string(i->idxname ? i->idxname : "-") + " (";
        ListItem *l;
        bool first = true;
        foreach(l, i->indexParams)
        {
            auto *elem = static_cast<IndexElem *>(lfirst(l));
            // A null name marks an expression instead of a plain column, and then the column name
            // derived for the index is printed. An index on lower(b) gives "expr:lower".
            out += (first ? "" : ",") + (elem->name != nullptr ? std::string(elem->name)
                                                               : "expr:" + std::string(elem->indexcolname));
            first = false;
        }
        out += ")";
        // Both flags are printed independently, so a primary key shows as "primary unique". An
        // exclusion constraint has neither and is recognised by its operators.
        if (i->primary)
            out += " primary";
        if (i->unique)
            out += " unique";
        // Each entry is itself a list, since an operator name may be qualified; its last part is
        // the operator. Comparing with the list head puts the word "excluding" before the first
        // one alone, so = and <> give " excluding = <>".
        foreach(l, i->excludeOpNames)
            out += (l == list_head(i->excludeOpNames) ? " excluding " : " ") +
                   std::string(strVal(llast(static_cast<List *>(lfirst(l)))));
        // INITIALLY DEFERRED on its own also makes a constraint deferrable, so UNIQUE INITIALLY
        // DEFERRED is expected to print both words.
        if (i->deferrable)
            out += " deferrable";
        if (i->initdeferred)
            out += " initdeferred";
        return out;
    }
    case T_AlterTableStmt: {
        auto *a = reinterpret_cast<AlterTableStmt *>(stmt);
        std::string out = "ALTER " + std::string(a->relation->relname) + ":";
        ListItem *l;
        foreach(l, a->cmds)
        {
            auto *cmd = static_cast<AlterTableCmd *>(lfirst(l));
            // The subtype is printed as the number of its enumerator, and so is the constraint
            // type below. Reordering either enum changes the expected strings even when the
            // transformation behaves the same.
            out += " [" + std::to_string(int(cmd->subtype)) + " ";
            // Tested before the IsA checks, which would read the tag through a null pointer.
            if (cmd->def == nullptr) {
                out += "-";
            } else if (IsA(cmd->def, ColumnDef)) {
                auto *c = reinterpret_cast<ColumnDef *>(cmd->def);
                // The constraints of an added column should have moved into subcommands of their
                // own by now. If some stayed behind, "with constraints" would appear, and no
                // expected string contains it.
                out += std::string(c->colname) + " " + type_text(c->typeName) + (c->is_not_null ? " NN" : "") +
                       (c->raw_default != nullptr ? " DEFAULT " + deparse(c->raw_default) : "") +
                       (c->constraints != NIL ? " with constraints" : "");
            } else if (IsA(cmd->def, Constraint)) {
                // "skip" records that existing rows need not be checked. A new column without a
                // default holds nulls, so its foreign key is marked skip; with DEFAULT 1 the
                // existing rows receive a value, and the mark is absent.
                auto *con = reinterpret_cast<Constraint *>(cmd->def);
                out += "constraint " + std::to_string(int(con->contype)) + (con->skip_validation ? " skip" : "");
            } else {
                // An ADD PRIMARY KEY subcommand carries an index statement, so the recursion
                // yields "[12 INDEX - (a) primary unique]".
                out += summary(cmd->def);
            }
            out += "]";
        }
        return out;
    }
    case T_ViewStmt: {
        auto *v = reinterpret_cast<ViewStmt *>(stmt);
        return "VIEW " + std::string(v->view->schemaname ? v->view->schemaname : "-") + "." + v->view->relname;
    }
    // The grant's presence and place in the list are what matter: CREATE SCHEMA must put it after
    // the tables and views it may refer to.
    case T_GrantStmt:
        return "GRANT";
    default:
        // An unforeseen statement becomes a visible tag number, so the comparison fails with a
        // readable difference.
        return "node " + std::to_string(int(nodeTag(stmt)));
    }
}

// The transformation's statements for sql joined by " ; ", the NOTICEs
// first as "NOTICE: ..."; or the error.
std::string transform(const std::string &sql)
{
    // Filled inside the lambda and returned when attempt reports "ok". On an error it is dropped
    // and the error text is returned alone, so notices raised before the failure do not appear in
    // the expected strings.
    std::string out;
    ReportRecorder rec;
    std::string err = attempt([&] {
        // Takes the first statement of the text, and the cast is unchecked, so sql must begin with
        // a CREATE TABLE. The statement is transformed but not executed, which lets case after
        // case use the same table name t.
        List *stmts = transformCreateStmt(static_cast<CreateStmt *>(linitial(raw_parser(sql.c_str()))), sql.c_str());
        for (const std::string &m : rec.messages(NOTICE))
            out += "NOTICE: " + m + " ; ";
        ListItem *l;
        foreach(l, stmts)
            out += summary(static_cast<Node *>(lfirst(l))) + " ; ";
        // Tells an empty result from missing output. CREATE TABLE IF NOT EXISTS on an existing
        // table ends here, after its notice.
        if (stmts == NIL)
            out += "(none)";
    });
    return err == "ok" ? out : err;
}

TEST_F(CreateTable, TransformationTable)
{
    struct Case {
        const char *sql;
        const char *expected;
    };
    // Each printed statement ends in " ; ", so the expected texts do too. An error is printed as
    // its SQLSTATE, the message and a slash; the text that may follow the slash is empty in these
    // cases, which is why they end in " / ".
    const std::vector<Case> cases = {
        // A serial column: its sequence first, the table, then the sequence's owner.
        {"CREATE TABLE t (id serial)",
         "NOTICE: CREATE TABLE will create implicit sequence \"t_id_seq\" for serial column \"t.id\" ; "
         "SEQ public.t_id_seq ; "
         "TABLE public.t (id integer NN DEFAULT qx_catalog.nextval('public.t_id_seq'::qx_catalog.regclass)) ; "
         "ALTERSEQ t_id_seq owned_by=public.t.id ; "},
        // Taken names get a number: the table taken_id_seq exists.
        {"CREATE TABLE taken (id serial)",
         "NOTICE: CREATE TABLE will create implicit sequence \"taken_id_seq1\" for serial column \"taken.id\" ; "
         "SEQ public.taken_id_seq1 ; "
         "TABLE public.taken (id integer NN DEFAULT qx_catalog.nextval('public.taken_id_seq1'::qx_catalog.regclass)) ; "
         "ALTERSEQ taken_id_seq1 owned_by=public.taken.id ; "},
        {"CREATE TABLE s (a smallserial, b serial8)",
         "NOTICE: CREATE TABLE will create implicit sequence \"s_a_seq\" for serial column \"s.a\" ; "
         "NOTICE: CREATE TABLE will create implicit sequence \"s_b_seq\" for serial column \"s.b\" ; "
         "SEQ public.s_a_seq ; SEQ public.s_b_seq ; "
         "TABLE public.s (a smallint NN DEFAULT qx_catalog.nextval('public.s_a_seq'::qx_catalog.regclass), "
         "b bigint NN DEFAULT qx_catalog.nextval('public.s_b_seq'::qx_catalog.regclass)) ; "
         "ALTERSEQ s_a_seq owned_by=public.s.a ; ALTERSEQ s_b_seq owned_by=public.s.b ; "},
        {"CREATE TABLE t (a serial[])", "0A000 array of serial is not implemented / "},
        // A serial written with a schema is an ordinary (missing) type name.
        {"CREATE TABLE t (a public.serial)", "42704 type \"public.serial\" does not exist / "},
        {"CREATE TABLE t (a serial.x)", "3F000 schema \"serial\" does not exist / "},
        {"CREATE TABLE t (a int NULL NOT NULL)",
         "42601 conflicting NULL/NOT NULL declarations for column \"a\" of table \"t\" / "},
        {"CREATE TABLE t (a int NOT NULL NULL)",
         "42601 conflicting NULL/NOT NULL declarations for column \"a\" of table \"t\" / "},
        {"CREATE TABLE t (a int NOT NULL NOT NULL, b int NULL NULL)", "TABLE public.t (a integer NN, b integer) ; "},
        {"CREATE TABLE t (a int DEFAULT 1 DEFAULT 2)",
         "42601 multiple default values specified for column \"a\" of table \"t\" / "},
        {"CREATE TABLE t (a serial DEFAULT 1)",
         "42601 multiple default values specified for column \"a\" of table \"t\" / "},
        {"CREATE TABLE t (a serial NULL)",
         "42601 conflicting NULL/NOT NULL declarations for column \"a\" of table \"t\" / "},
        {"CREATE TABLE t (a int DEFAULT 7, b int CHECK (b > 0), CHECK (a < b))",
         "TABLE public.t (a integer DEFAULT 7, b integer) checks=2 ; "},
        // One index for PRIMARY KEY (a) and UNIQUE (a): the key, first, with the later one's name.
        {"CREATE TABLE t (a int, b int, UNIQUE (b), CONSTRAINT u UNIQUE (a), PRIMARY KEY (a))",
         "TABLE public.t (a integer NN, b integer) ; INDEX u (a) primary unique ; INDEX - (b) unique ; "},
        {"CREATE TABLE t (a int UNIQUE, UNIQUE (a) DEFERRABLE)",
         "TABLE public.t (a integer) ; INDEX - (a) unique ; INDEX - (a) unique deferrable ; "},
        // An exclusion constraint is an index statement that is not unique.
        {"CREATE TABLE t (a int, b int, EXCLUDE (a WITH =, b WITH <>))",
         "TABLE public.t (a integer, b integer) ; INDEX - (a,b) excluding = <> ; "},
        {"CREATE TABLE t (a int UNIQUE INITIALLY DEFERRED)",
         "TABLE public.t (a integer) ; INDEX - (a) unique deferrable initdeferred ; "},
        {"CREATE TABLE t (a int UNIQUE NOT DEFERRABLE INITIALLY DEFERRED)",
         "42601 constraint declared INITIALLY DEFERRED must be DEFERRABLE / "},
        {"CREATE TABLE t (a int CHECK (a > 0) DEFERRABLE)", "42601 misplaced DEFERRABLE clause / "},
        {"CREATE TABLE t (a int NOT NULL INITIALLY IMMEDIATE)", "42601 misplaced INITIALLY IMMEDIATE clause / "},
        {"CREATE TABLE t (a int UNIQUE DEFERRABLE NOT DEFERRABLE)",
         "42601 multiple DEFERRABLE/NOT DEFERRABLE clauses not allowed / "},
        {"CREATE TABLE t (a int UNIQUE INITIALLY DEFERRED INITIALLY IMMEDIATE)",
         "42601 multiple INITIALLY IMMEDIATE/DEFERRED clauses not allowed / "},
        {"CREATE TABLE t (a int PRIMARY KEY, b int PRIMARY KEY)",
         "42P16 multiple primary keys for table \"t\" are not allowed / "},
        {"CREATE TABLE t (a int, PRIMARY KEY (b))", "42703 column \"b\" named in key does not exist / "},
        {"CREATE TABLE t (a int, PRIMARY KEY (a, a))", "42701 column \"a\" appears twice in primary key constraint / "},
        {"CREATE TABLE t (a int, UNIQUE (a, a))", "42701 column \"a\" appears twice in unique constraint / "},
        // Keys may name system columns and columns of a parent.
        {"CREATE TABLE t (a int, UNIQUE (ctid))", "TABLE public.t (a integer) ; INDEX - (ctid) unique ; "},
        {"CREATE TABLE t (a int, PRIMARY KEY (p)) INHERITS (par)",
         "TABLE public.t (a integer) ; INDEX - (p) primary unique ; "},
        {"CREATE TABLE t (a int, PRIMARY KEY (b)) INHERITS (par, qx_catalog.qx_class_oid_index)",
         "42809 \"qx_class_oid_index\" is an index / "},
        {"CREATE TABLE t (a int REFERENCES par)", "TABLE public.t (a integer) ; ALTER t: [18 constraint 7 skip] ; "},
        {"CREATE TABLE t (a int COLLATE \"C\")", "42804 collations are not supported by type integer / "},
        {"CREATE TABLE t (a text COLLATE \"C\")", "TABLE public.t (a text) ; "},
        {"CREATE TABLE IF NOT EXISTS par (a int)",
         "NOTICE: relation \"par\" already exists, skipping ; (none)"},
        // LIKE copies names, types and NOT NULL always, defaults only when asked.
        {"CREATE TABLE t (LIKE src, z int)", "TABLE public.t (a integer NN, b text, z integer) ; "},
        {"CREATE TABLE t (LIKE src INCLUDING DEFAULTS INCLUDING COMMENTS)",
         "TABLE public.t (a integer NN COOKED, b text) ; "},
        // OF needs a stand-alone composite type: neither a scalar nor a table's row type.
        {"CREATE TABLE t OF int4", "42809 type integer is not a composite type / "},
        {"CREATE TABLE t OF par", "42809 type par is not a composite type / "},
        {"CREATE TABLE t OF nosuch", "42704 type \"nosuch\" does not exist / "},
        // Cloned indexes: the primary key first, then the others in the source's order.
        {"CREATE TABLE t (LIKE kt INCLUDING INDEXES)",
         "TABLE public.t (a integer NN, b text) ; INDEX - (a) primary unique ; INDEX - (b) unique ; "},
        {"CREATE TABLE t (b text, PRIMARY KEY (b), LIKE kt INCLUDING INDEXES)",
         "42P16 multiple primary keys for table \"t\" are not allowed / "},
        {"CREATE TABLE t (LIKE kt)", "TABLE public.t (a integer NN, b text) ; "},
        {"CREATE TABLE t (LIKE nosuch)", "42P01 relation \"nosuch\" does not exist / "},
        {"CREATE TABLE t (LIKE qx_catalog.qx_class_oid_index)",
         "42809 \"qx_class_oid_index\" is not a table, view, composite type, or foreign table / "},
    };
    std::vector<std::string> lines = db_->run([&] {
        // The cases depend on these four tables. taken_id_seq occupies the first-choice sequence
        // name and forces taken_id_seq1, par serves as parent, referenced table and already
        // existing table, src is copied by LIKE, and kt supplies a primary key and a unique index
        // to clone.
        run_sql("CREATE TABLE taken_id_seq (x int)");
        run_sql("CREATE TABLE par (p int)");
        run_sql("CREATE TABLE src (a int NOT NULL, b text)");
        run_sql("CREATE TABLE kt (a int PRIMARY KEY, b text UNIQUE)");
        {
            // A default stored directly: the expression transformation is not what is tested here.
            Relation rel = heap_openrv(makeRangeVar(nullptr, (char *) "src", -1), AccessExclusiveLock);
            // Gives column 1, which is a, the constant 5 as an analysed default. It makes LIKE src
            // INCLUDING DEFAULTS print COOKED for a and nothing for b, while the plain LIKE src
            // case shows no default at all.
            StoreAttrDefault(rel, 1, (Node *) makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(5), false, true));
            // Closing with NoLock keeps the exclusive lock until the transaction ends, as is usual
            // after changing a table's definition.
            heap_close(rel, NoLock);
            CommandCounterIncrement();
        }
        std::vector<std::string> out;
        for (const Case &c : cases)
            out.push_back(transform(c.sql));
        return out;
    });
    // Stops the test when the run returned fewer lines than there are cases, since the loop below
    // indexes lines by case. The last line is shown because it tells how far the run got or why it
    // stopped.
    ASSERT_EQ(lines.size(), cases.size()) << (lines.empty() ? "" : lines.back());
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(lines[i], cases[i].expected) << cases[i].sql;
}

// The catalog view of table name: its columns as
// "name type inh<count> local|inherited [NN] [DEF] [storage=<letter> when not the type's]", its parents from
// qx_inherits in sequence order, its indexes, its constraints ("checks",
// key constraints included) with their inheritance counts and whether they
// are local.
std::string describe(const char *name)
{
    // The name is looked up without a schema, through the search path, which covers public tables
    // and this session's temporary ones.
    Oid relid = RelnameGetRelid(name);
    if (!OidIsValid(relid))
        return "no table";
    Relation rel = relation_open(relid, AccessShareLock);
    std::string out;
    TupleDesc desc = RelationGetDescr(rel);
    for (int i = 0; i < desc->natts; i++) {
        Form_qx_attribute att = desc->attrs[i];
        // The count says how many parents supply the column, and local says that the statement
        // declared it too. For ch (d int, b text) INHERITS (p1, p2), a comes from both parents and
        // prints "inh2 inherited", b prints "inh1 local", and d prints "inh0 local".
        out += (i ? ", " : "") + std::string(NameStr(att->attname)) + " " +
               format_type_with_typemod(att->atttypid, att->atttypmod) + " inh" + std::to_string(att->attinhcount) +
               (att->attislocal ? " local" : " inherited") + (att->attnotnull ? " NN" : "") +
               (att->atthasdef ? " DEF" : "") +
               (att->attstorage != get_typstorage(att->atttypid) ? " storage=" + std::string(1, att->attstorage) : "");
    }
    if (desc->natts == 0)
        out += "no columns";
    std::vector<std::string> indexes;
    List *indexoids = RelationGetIndexList(rel);
    ListItem *l;
    foreach(l, indexoids)
    {
        Relation index = index_open(lfirst_oid(l), AccessShareLock);
        std::string text = RelationGetRelationName(index);
        // A primary key index is unique as well, so primary is tested first and the index is
        // labelled once.
        text += index->rd_index->indisprimary ? "(primary)" : index->rd_index->indisunique ? "(unique)" : "";
        indexes.push_back(text);
        index_close(index, AccessShareLock);
    }
    relation_close(rel, AccessShareLock);
    // Sorting by name makes the text independent of the order in which the relation lists its
    // indexes.
    std::sort(indexes.begin(), indexes.end());
    // A section is written only when it has entries, so the expected text of a table without keys,
    // parents or constraints is just its column list. The two sections below follow the same rule.
    if (!indexes.empty()) {
        out += " ; indexes";
        for (auto &i : indexes)
            out += " " + i;
    }

    std::vector<std::pair<int, std::string>> parents;
    Relation inh = heap_open(InheritsRelationId, AccessShareLock);
    // The scan has no keys and reads the whole catalog, leaving the filtering to the loop.
    // SnapshotNow shows rows of earlier commands in this transaction, so define has to advance the
    // command counter before it calls describe.
    HeapScanDesc scan = heap_beginscan(inh, SnapshotNow, 0, nullptr);
    for (HeapTuple tup; (tup = heap_getnext(scan, ScanDirectionKind::Forward)) != nullptr;) {
        bool isnull;
        // Column 1 is the child, column 2 the parent and column 3 the parent's position in the
        // INHERITS list.
        if (DatumGetObjectId(heap_getattr(tup, 1, RelationGetDescr(inh), &isnull)) != relid)
            continue;
        Oid parent = DatumGetObjectId(heap_getattr(tup, 2, RelationGetDescr(inh), &isnull));
        int seqno = DatumGetInt32(heap_getattr(tup, 3, RelationGetDescr(inh), &isnull));
        // Also checks the parent's own mark that it has children. If creating the child failed to
        // set it, "(no flag)" would appear after the parent's name, and no expected string has
        // that.
        parents.emplace_back(seqno, std::string(get_rel_name(parent)) + (has_subclass(parent) ? "" : "(no flag)"));
    }
    heap_endscan(scan);
    heap_close(inh, AccessShareLock);
    // The scan returns rows in storage order. Sorting the pairs puts the sequence number first, so
    // the parents print as written: "1:p1 2:p2".
    std::sort(parents.begin(), parents.end());
    if (!parents.empty()) {
        out += " ; parents";
        for (auto &p : parents)
            out += " " + std::to_string(p.first) + ":" + p.second;
    }

    std::vector<std::string> checks;
    Relation con = heap_open(ConstraintRelationId, AccessShareLock);
    scan = heap_beginscan(con, SnapshotNow, 0, nullptr);
    for (HeapTuple tup; (tup = heap_getnext(scan, ScanDirectionKind::Forward)) != nullptr;) {
        bool isnull;
        TupleDesc cd = RelationGetDescr(con);
        if (DatumGetObjectId(heap_getattr(tup, Anum_qx_constraint_conrelid, cd, &isnull)) != relid)
            continue;
        std::string conname = NameStr(*DatumGetName(heap_getattr(tup, Anum_qx_constraint_conname, cd, &isnull)));
        bool local = DatumGetBool(heap_getattr(tup, Anum_qx_constraint_conislocal, cd, &isnull));
        // The inheritance count is read as the column directly after conislocal, so this line
        // relies on the order of the catalog's columns.
        int inhcount = DatumGetInt32(heap_getattr(tup, Anum_qx_constraint_conislocal + 1, cd, &isnull));
        // A constraint the table declares itself prints as "own(inh0 local)"; one that came from
        // two parents and was merged prints as "pos(inh2)".
        checks.push_back(conname + "(inh" + std::to_string(inhcount) + (local ? " local)" : ")"));
    }
    heap_endscan(scan);
    heap_close(con, AccessShareLock);
    std::sort(checks.begin(), checks.end());
    if (!checks.empty()) {
        out += " ; checks";
        for (auto &c : checks)
            out += " " + c;
    }
    return out;
}

// Runs sql in a subtransaction: its NOTICEs, then the description of
// table (when given), or the error with detail and hint, rolled back.
std::string define(const std::string &sql, const char *table)
{
    std::string out;
    ReportRecorder rec;
    // The subtransaction confines a failure to its own statement. The surrounding transaction
    // stays usable, and the tables made by earlier successful cases remain for the later ones.
    BeginInternalSubTransaction(nullptr);
    std::optional<CaughtError> err = catch_error([&] { run_sql(sql); });
    for (const std::string &m : rec.messages(NOTICE))
        out += "NOTICE: " + m + " ; ";
    if (err) {
        // An error leaves the failing code without passing its normal release calls, so
        // lightweight locks may still be held. They are dropped first, because the rollback may
        // need to take such locks itself.
        LWLockReleaseAll();
        RollbackAndReleaseCurrentSubTransaction();
        // Notices stay in front of the error, unlike in transform. Detail and hint have fixed
        // places, so an error with neither ends in " /  / ", and one with just a hint shows it
        // after the second slash.
        return one_line(out + err->sqlstate_text() + " " + err->message + " / " + err->detail + " / " + err->hint);
    }
    // Merges the work into the surrounding transaction instead of undoing it, so that ch can
    // inherit from the p1 and p2 of earlier cases.
    ReleaseCurrentSubTransaction();
    CommandCounterIncrement();
    return out + (table != nullptr ? describe(table) : "ok");
}

// A CREATE TABLE of n integer columns c1 ... cn named name, with the given tail.
std::string wide_table(const char *name, int n, int first = 1, const char *tail = "")
{
    std::string sql = std::string("CREATE TABLE ") + name + " (";
    // Column names start at first, which lets a child avoid its parent's names. With n = 600 and
    // first = 1001 the columns are c1001 to c1600; together with c1 to c1000 of w1000 the merged
    // table has exactly 1600, and n = 601 exceeds the limit by one.
    for (int i = 0; i < n; i++)
        sql += (i ? ", c" : "c") + std::to_string(first + i) + " int";
    return sql + ")" + tail;
}

TEST_F(CreateTable, DefineRelationTable)
{
    // sql and expected are strings because wide_table builds some statements at run time. A null
    // table means that the outcome alone is compared, as for statements that should fail or merely
    // prepare a later case.
    struct Case {
        std::string sql;
        const char *table;
        std::string expected;
    };
    // The order of the cases matters, since they run in one transaction and successful ones leave
    // their tables behind. ch needs p1 and p2, k3 copies k1, and the attempt to create k1_pkey
    // fails because the index of k1 already has that name.
    const std::vector<Case> cases = {
        {"CREATE TABLE p1 (a int, b text NOT NULL DEFAULT 'x')", "p1", "a integer inh0 local, b text inh0 local NN DEF"},
        {"CREATE TABLE p2 (a int, c int CONSTRAINT pos CHECK (c > 0), CONSTRAINT own CHECK (a > 0) NO INHERIT)", "p2",
         "a integer inh0 local, c integer inh0 local ; checks own(inh0 local) pos(inh0 local)"},
        // Inherited columns first, in parent order; one column a for both parents.
        {"CREATE TABLE ch (d int, b text) INHERITS (p1, p2)", "ch",
         "NOTICE: merging multiple inherited definitions of column \"a\" ; "
         "NOTICE: merging column \"b\" with inherited definition ; "
         "a integer inh2 inherited, b text inh1 local NN DEF, c integer inh1 inherited, d integer inh0 local ; "
         "parents 1:p1 2:p2 ; checks pos(inh1)"},
        {"CREATE TABLE p3 (c int CONSTRAINT pos CHECK (c > 0))", nullptr, "ok"},
        {"CREATE TABLE ch2 () INHERITS (p2, p3)", "ch2",
         "NOTICE: merging multiple inherited definitions of column \"c\" ; "
         "a integer inh1 inherited, c integer inh2 inherited ; parents 1:p2 2:p3 ; checks pos(inh2)"},
        {"CREATE TABLE p4 (c int CONSTRAINT pos CHECK (c > 1))", nullptr, "ok"},
        {"CREATE TABLE ch3 () INHERITS (p2, p4)", nullptr,
         "NOTICE: merging multiple inherited definitions of column \"c\" ; "
         "42710 check constraint name \"pos\" appears multiple times but with different expressions /  / "},
        {"CREATE TABLE ch4 () INHERITS (p1, p1)", nullptr,
         "42P07 relation \"p1\" would be inherited from more than once /  / "},
        {"CREATE TABLE v10 (a varchar(10))", nullptr, "ok"},
        {"CREATE TABLE v20 (a varchar(20))", nullptr, "ok"},
        {"CREATE TABLE ch5 () INHERITS (v10, v20)", nullptr,
         "NOTICE: merging multiple inherited definitions of column \"a\" ; "
         "42804 inherited column \"a\" has a type conflict / character varying(10) versus character varying(20) / "},
        {"CREATE TABLE ch6 (a text) INHERITS (p1)", nullptr,
         "NOTICE: merging column \"a\" with inherited definition ; "
         "42804 column \"a\" has a type conflict / integer versus text / "},
        {"CREATE TABLE ch7 (a int, a int)", nullptr, "42701 column \"a\" specified more than once /  / "},
        {"CREATE TABLE d1 (a int DEFAULT 1)", nullptr, "ok"},
        {"CREATE TABLE d2 (a int DEFAULT 2)", nullptr, "ok"},
        {"CREATE TABLE d3 (a int DEFAULT 1)", nullptr, "ok"},
        {"CREATE TABLE ch8 () INHERITS (d1, d2)", nullptr,
         "NOTICE: merging multiple inherited definitions of column \"a\" ; "
         "42611 column \"a\" inherits conflicting default values /  / "
         "To resolve the conflict, specify a default explicitly."},
        // A local default settles the conflict; equal defaults are none.
        {"CREATE TABLE ch9 (a int DEFAULT 3) INHERITS (d1, d2)", "ch9",
         "NOTICE: merging multiple inherited definitions of column \"a\" ; "
         "NOTICE: merging column \"a\" with inherited definition ; a integer inh2 local DEF ; parents 1:d1 2:d2"},
        {"CREATE TABLE ch10 () INHERITS (d1, d3)", "ch10",
         "NOTICE: merging multiple inherited definitions of column \"a\" ; a integer inh2 inherited DEF ; "
         "parents 1:d1 2:d3"},
        {"CREATE TEMP TABLE tp (a int)", nullptr, "ok"},
        {"CREATE TABLE st1 (b text)", nullptr, "ok"},
        {"CREATE TABLE ch17 () INHERITS (tp)", nullptr, "42809 cannot inherit from temporary relation \"tp\" /  / "},
        {"CREATE TEMP TABLE ch18 (b int) INHERITS (p1)", nullptr,
         "NOTICE: merging column \"b\" with inherited definition ; "
         "42804 column \"b\" has a type conflict / text versus integer / "},
        {"CREATE TEMP TABLE ch19 (e int) INHERITS (p1)", "ch19",
         "a integer inh1 inherited, b text inh1 inherited NN DEF, e integer inh0 local ; parents 1:p1"},
        {"CREATE TABLE ch11 (a int) ON COMMIT DROP", nullptr,
         "42P16 ON COMMIT can only be used on temporary tables /  / "},
        {"CREATE TABLE ch12 (LIKE p1 INCLUDING DEFAULTS INCLUDING CONSTRAINTS, e int)", "ch12",
         "a integer inh0 local, b text inh0 local NN DEF, e integer inh0 local"},
        {"CREATE TABLE ch13 (LIKE p2 INCLUDING CONSTRAINTS)", "ch13",
         "a integer inh0 local, c integer inh0 local ; checks own(inh0 local) pos(inh0 local)"},
        {"CREATE TABLE ch14 (a int, b int DEFAULT a)", nullptr,
         "42P10 cannot use column references in default expression /  / "},
        {"CREATE TABLE ch15 (a int DEFAULT 'x'::text)", nullptr,
         "42804 column \"a\" is of type integer but default expression is of type text /  / "
         "You will need to rewrite or cast the expression."},
        {"CREATE TABLE ch16 (a int CHECK (a))", nullptr,
         "42804 argument of CHECK must be type boolean, not type integer /  / "},
        // Key constraints become indexes named after the table (and columns); NOT NULL for the key.
        {"CREATE TABLE k1 (a int PRIMARY KEY, b text UNIQUE, c int, UNIQUE (c, a))", "k1",
         "NOTICE: CREATE TABLE / PRIMARY KEY will create implicit index \"k1_pkey\" for table \"k1\" ; "
         "NOTICE: CREATE TABLE / UNIQUE will create implicit index \"k1_b_key\" for table \"k1\" ; "
         "NOTICE: CREATE TABLE / UNIQUE will create implicit index \"k1_c_a_key\" for table \"k1\" ; "
         "a integer inh0 local NN, b text inh0 local, c integer inh0 local ; "
         "indexes k1_b_key(unique) k1_c_a_key(unique) k1_pkey(primary) ; "
         "checks k1_b_key(inh0 local) k1_c_a_key(inh0 local) k1_pkey(inh0 local)"},
        {"CREATE TABLE k2 (a int, CONSTRAINT k2a UNIQUE (a), PRIMARY KEY (a))", "k2",
         "NOTICE: CREATE TABLE / PRIMARY KEY will create implicit index \"k2a\" for table \"k2\" ; a integer inh0 local NN ; indexes k2a(primary) ; checks k2a(inh0 local)"},
        {"CREATE TABLE k3 (LIKE k1 INCLUDING INDEXES)", "k3",
         "NOTICE: CREATE TABLE / PRIMARY KEY will create implicit index \"k3_pkey\" for table \"k3\" ; "
         "NOTICE: CREATE TABLE / UNIQUE will create implicit index \"k3_b_key\" for table \"k3\" ; "
         "NOTICE: CREATE TABLE / UNIQUE will create implicit index \"k3_c_a_key\" for table \"k3\" ; "
         "a integer inh0 local NN, b text inh0 local, c integer inh0 local ; "
         "indexes k3_b_key(unique) k3_c_a_key(unique) k3_pkey(primary) ; "
         "checks k3_b_key(inh0 local) k3_c_a_key(inh0 local) k3_pkey(inh0 local)"},
        {"CREATE TABLE k1_pkey (a int)", nullptr, "42P07 relation \"k1_pkey\" already exists /  / "},
        // The limit on columns, for the list as written and as merged.
        {wide_table("w1600", 1600), nullptr, "ok"},
        {wide_table("w1601", 1601), nullptr, "54011 tables can have at most 1600 columns /  / "},
        {wide_table("w1000", 1000), nullptr, "ok"},
        {wide_table("wm1600", 600, 1001, " INHERITS (w1000)"), nullptr, "ok"},
        {wide_table("wm1601", 601, 1001, " INHERITS (w1000)"), nullptr,
         "54011 tables can have at most 1600 columns /  / "},
    };
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        for (const Case &c : cases)
            out.push_back(define(c.sql, c.table));
        // A column whose storage is not its type's (as SET STORAGE leaves it), merged with a local column.
        Oid st1 = RelnameGetRelid("st1");
        // Fetches a private copy of the row for column 1, b. The copy may be changed in place,
        // whereas the tuple held by the cache is shared and must stay as it is.
        HeapTuple atttup = SearchSysCacheCopy2(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(st1), Int16GetDatum(1));
        catalog_form<FormData_qx_attribute>(atttup)->attstorage = 'm';
        Relation attrel = heap_open(AttributeRelationId, RowExclusiveLock);
        simple_heap_update(attrel, &atttup->t_self, atttup);
        // simple_heap_update changes the heap alone. The catalog's index entries have to be added
        // separately, or lookups through an index would miss the new row version.
        CatalogUpdateIndexes(attrel, atttup);
        heap_close(attrel, RowExclusiveLock);
        // Has the cached descriptor of st1 rebuilt, so that the definitions below read the changed
        // storage instead of the old one.
        CacheInvalidateRelcacheByRelid(st1);
        CommandCounterIncrement();
        // st2 declares b as plain text without naming a storage, so the merged column keeps the
        // parent's, which describe prints as "storage=m".
        out.push_back(define("CREATE TABLE st2 (b text) INHERITS (st1)", "st2"));
        // INCLUDING STORAGE gives the local b the changed storage of st1, which then meets the
        // ordinary text column b of p1. The message names the inherited storage first: EXTENDED
        // versus MAIN. In the next case both columns are inherited, and the order of the parents
        // reverses the two words.
        out.push_back(define("CREATE TABLE st3 (LIKE st1 INCLUDING STORAGE) INHERITS (p1)", nullptr));
        out.push_back(define("CREATE TABLE st4 () INHERITS (st1, p1)", nullptr));
        // DefineRelation looks at TEMP as written: naming the temporary schema does not make ON COMMIT legal.
        std::string sql = "CREATE TABLE " + std::string(get_namespace_name(get_rel_namespace(RelnameGetRelid("tp")))) +
                          ".oc1 (a int) ON COMMIT PRESERVE ROWS";
        // Calls DefineRelation directly on the parsed statement, bypassing the transformation that
        // would first have marked the table temporary. Going through run_sql would hide the
        // refusal tested here.
        out.push_back(attempt([&] {
            DefineRelation(static_cast<CreateStmt *>(linitial(raw_parser(sql.c_str()))), 'r', InvalidOid);
        }));
        out.push_back(define("CREATE TEMP TABLE oc2 (a int) ON COMMIT PRESERVE ROWS", nullptr));
        return out;
    });
    // Five lines follow those of the table: st2, st3, st4, oc1 and oc2, at the indexes from
    // cases.size() to cases.size() + 4. Adding another statement to the lambda means changing this
    // number and the checks below.
    ASSERT_EQ(lines.size(), cases.size() + 5) << (lines.empty() ? "" : lines.back());
    // The failure label is cut to 200 characters, because the statements with 1600 columns would
    // otherwise flood the output.
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(lines[i], cases[i].expected) << cases[i].sql.substr(0, 200);
    EXPECT_EQ(lines[cases.size()], "NOTICE: merging column \"b\" with inherited definition ; "
                                   "b text inh1 local storage=m ; parents 1:st1");
    EXPECT_EQ(lines[cases.size() + 1], "NOTICE: merging column \"b\" with inherited definition ; "
                                       "42804 column \"b\" has a storage parameter conflict / EXTENDED versus MAIN / ");
    EXPECT_EQ(lines[cases.size() + 2], "NOTICE: merging multiple inherited definitions of column \"b\" ; "
                                       "42804 inherited column \"b\" has a storage parameter conflict / "
                                       "MAIN versus EXTENDED / ");
    // This line comes from attempt, whose text has one slash here, while the lines made by define
    // have two.
    EXPECT_EQ(lines[cases.size() + 3], "42P16 ON COMMIT can only be used on temporary tables / ");
    EXPECT_EQ(lines[cases.size() + 4], "ok");
}

// CREATE TABLE chooses the schema before DefineRelation looks at ON COMMIT:
// a table named in this session's temporary schema without TEMP is made
// temporary by the transformation, so ON COMMIT is accepted there (the
// DefineRelation test above shows that DefineRelation alone refuses it).
TEST_F(CreateTable, ATableNamedInTheTemporarySchemaIsTemporaryBeforeOnCommitIsChecked)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        // Creating a temporary table first makes sure that this session has a temporary schema,
        // whose actual name the next line looks up. The cases then use both that name and the
        // alias qx_temp.
        out.push_back(define("CREATE TEMP TABLE tp0 (a int)", nullptr));
        std::string temp = get_namespace_name(get_rel_namespace(RelnameGetRelid("tp0")));
        // Some other session's temporary schema.
        NamespaceCreate("qx_temp_999", BOOTSTRAP_SUPERUSERID, true);
        // Makes the foreign temporary schema visible; otherwise the oc8 case could fail for a
        // missing schema instead of the refusal it is meant to show.
        CommandCounterIncrement();
        auto persistence = [](const char *rel) {
            Oid relid = RelnameGetRelid(rel);
            // "none" for a refused statement also proves that it left no table behind.
            if (!OidIsValid(relid))
                return std::string("none");
            Relation r = relation_open(relid, AccessShareLock);
            char p = r->rd_rel->relpersistence;
            relation_close(r, AccessShareLock);
            return std::string(1, p);
        };
        const std::vector<std::pair<std::string, const char *>> cases = {
            {"CREATE TABLE " + temp + ".oc3 (a int) ON COMMIT PRESERVE ROWS", "oc3"},
            {"CREATE TABLE qx_temp.oc4 (a int) ON COMMIT PRESERVE ROWS", "oc4"},
            {"CREATE TABLE " + temp + ".oc5 (a int)", "oc5"},
            {"CREATE TABLE public.oc6 (a int) ON COMMIT PRESERVE ROWS", "oc6"},
            {"CREATE UNLOGGED TABLE " + temp + ".oc7 (a int)", "oc7"},
            {"CREATE TABLE qx_temp_999.oc8 (a int) ON COMMIT PRESERVE ROWS", "oc8"},
            {"CREATE TEMP TABLE public.oc9 (a int) ON COMMIT PRESERVE ROWS", "oc9"},
        };
        for (const auto &[sql, rel] : cases) {
            std::string outcome = define(sql, nullptr);
            // Joins the two results with a blank. A success reads "ok t", and since an error
            // already ends in a blank after its second slash, a refusal shows two blanks before
            // "none".
            out.push_back(outcome + " " + persistence(rel));
        }
        return out;
    });
    // The first "ok" belongs to tp0, so the case at index i is matched by the entry at i + 1.
    const std::vector<std::string> expected = {
        "ok",
        "ok t",
        "ok t",
        "ok t",
        "42P16 ON COMMIT can only be used on temporary tables /  /  none",
        "42P16 only temporary relations may be created in temporary schemas /  /  none",
        "42P16 cannot create relations in temporary schemas of other sessions /  /  none",
        "42P16 cannot create temporary relation in non-temporary schema /  /  none",
    };
    EXPECT_EQ(lines, expected);
}

// The index of a key constraint is announced unless the caller asks for
// quiet; an index that is no constraint is not, and ALTER TABLE names itself.
TEST_F(CreateTable, KeyConstraintIndexesAreAnnouncedUnlessQuiet)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        out.push_back(define("CREATE TABLE ni1 (a int, b int)", nullptr));
        // An index statement as the transformation makes it, then made a constraint or not.
        auto index_notices = [](const char *sql, bool isconstraint, bool is_alter_table, bool quiet) {
            std::string line;
            ReportRecorder rec;
            std::string err = attempt([&] {
                auto *stmt = transformIndexStmt(static_cast<IndexStmt *>(linitial(raw_parser(sql))), sql);
                // Set by hand, because a plain CREATE INDEX statement does not stand for a
                // constraint. This flag separates ni1_u1, which is announced, from ni1_u4, which
                // is an equally unique index but stays silent.
                stmt->isconstraint = isconstraint;
                // is_alter_table chooses the wording of the notice, "ALTER TABLE / ADD UNIQUE"
                // instead of "CREATE TABLE / UNIQUE", and quiet suppresses it.
                DefineIndex(stmt, InvalidOid, is_alter_table, true, false, quiet);
                CommandCounterIncrement();
            });
            for (const std::string &m : rec.messages(NOTICE))
                line += "NOTICE: " + m + " ; ";
            // Notices and outcome are joined whether or not there was an error. For ni1_i5 the
            // missing notice is therefore part of the check: the error is raised before anything
            // is announced.
            return line + err;
        };
        out.push_back(index_notices("CREATE UNIQUE INDEX ni1_u1 ON ni1 (a)", true, false, false));
        out.push_back(index_notices("CREATE UNIQUE INDEX ni1_u2 ON ni1 (a)", true, true, false));
        out.push_back(index_notices("CREATE UNIQUE INDEX ni1_u3 ON ni1 (a)", true, false, true));
        out.push_back(index_notices("CREATE UNIQUE INDEX ni1_u4 ON ni1 (b)", false, false, false));
        // An index marked as a constraint must be primary, unique or an exclusion. This one is
        // none of these, so creating it fails.
        out.push_back(index_notices("CREATE INDEX ni1_i5 ON ni1 (b)", true, false, false));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "ok",
                         "NOTICE: CREATE TABLE / UNIQUE will create implicit index \"ni1_u1\" for table \"ni1\" ; ok",
                         "NOTICE: ALTER TABLE / ADD UNIQUE will create implicit index \"ni1_u2\" for table \"ni1\" ; ok",
                         "ok",
                         "ok",
                         "XX000 unknown constraint type / ",
                     }));
}

// The CREATE privilege on the tablespace a new table goes to is refused
// under that tablespace's name, whether the statement named it or the
// default_tablespace setting chose it; the database's own needs none.
TEST_F(CreateTable, TablespacePrivilegeRefusalNamesTheTablespace)
{
    std::vector<std::string> lines = db_->run([] {
        // Opens the schema to everyone, so that the tablespace is the remaining thing the new role
        // can be refused for.
        run_sql("GRANT USAGE, CREATE ON SCHEMA public TO PUBLIC");
        // As a cluster made by the initialisation program has it.
        run_sql("GRANT USAGE ON SCHEMA qx_catalog TO PUBLIC");
        Oid role = InsertCatalogRow(AuthIdRelationId, {{"rolname", CatalogNameValue("tsuser")},
                                                       {"rolinherit", BoolGetDatum(true)},
                                                       {"rolcanlogin", BoolGetDatum(true)},
                                                       {"rolconnlimit", Int32GetDatum(-1)}});
        // The role was entered directly as a catalog row; this makes it visible before the session
        // switches to it and the GRANT below looks it up by name.
        CommandCounterIncrement();
        Oid saved;
        int saved_context;
        GetUserIdAndSecContext(&saved, &saved_context);
        std::vector<std::string> out;
        // Changes the setting as the original user, switches identity for the one statement, then
        // restores both. define catches the SQL error itself, so the restoring lines also run
        // after a refusal and the next call starts from the same state.
        auto as_role = [&](const std::string &setting, const std::string &sql) {
            run_sql("SET default_tablespace = '" + setting + "'");
            SetUserIdAndSecContext(role, saved_context);
            std::string line = define(sql, nullptr);
            SetUserIdAndSecContext(saved, saved_context);
            run_sql("RESET default_tablespace");
            return line;
        };
        // The first two calls reach the same tablespace by different routes, the setting and then
        // the TABLESPACE clause, and must give the same message. The next two do the same for
        // qx_default, where the role needs no privilege.
        out.push_back(as_role("qx_global", "CREATE TABLE public.ts1 (a int)"));
        out.push_back(as_role("", "CREATE TABLE public.ts2 (a int) TABLESPACE qx_global"));
        out.push_back(as_role("qx_default", "CREATE TABLE public.ts3 (a int)"));
        out.push_back(as_role("qx_default", "CREATE TABLE public.ts4 (a int) TABLESPACE qx_default"));
        // With the privilege the tablespace's own rule is what refuses.
        run_sql("GRANT CREATE ON TABLESPACE qx_global TO tsuser");
        // The same request as the first call, after the grant. The error moves from 42501 to
        // 22023, which shows that the privilege check comes before the rule about shared
        // relations.
        out.push_back(as_role("qx_global", "CREATE TABLE public.ts5 (a int)"));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "42501 permission denied for tablespace qx_global /  / ",
                         "42501 permission denied for tablespace qx_global /  / ",
                         "ok",
                         "ok",
                         "22023 only shared relations can be placed in qx_global tablespace /  / ",
                     }));
}

// Groups the tests for ALTER TABLE, CREATE INDEX and CREATE SCHEMA. Naming itself as the template
// argument gives it a base class distinct from that of CreateTable, so static state held in the
// base is not shared between the two suites.
class OtherTransforms : public Template1Suite<OtherTransforms> {};

// The transformation's statements for one ALTER TABLE, CREATE INDEX or
// CREATE SCHEMA, as transform() gives them for CREATE TABLE.
std::string transform_other(const std::string &sql)
{
    std::string out;
    ReportRecorder rec;
    std::string err = attempt([&] {
        Node *stmt = static_cast<Node *>(linitial(raw_parser(sql.c_str())));
        List *stmts = NIL;
        // Picks the transformation by the statement's tag. The last branch is unchecked: whatever
        // is neither ALTER TABLE nor an index is treated as CREATE SCHEMA, so a CREATE TABLE must
        // go through transform. transformIndexStmt returns a single statement, which is wrapped in
        // a list so that the loop below serves every branch.
        if (IsA(stmt, AlterTableStmt))
            stmts = transformAlterTableStmt((AlterTableStmt *) stmt, sql.c_str());
        else if (IsA(stmt, IndexStmt))
            stmts = list_make1(transformIndexStmt((IndexStmt *) stmt, sql.c_str()));
        else
            stmts = transformCreateSchemaStmt((CreateSchemaStmt *) stmt);
        for (const std::string &m : rec.messages(NOTICE))
            out += "NOTICE: " + m + " ; ";
        ListItem *l;
        foreach(l, stmts)
            out += summary(static_cast<Node *>(lfirst(l))) + " ; ";
        // Reached by ALTER TABLE IF EXISTS on a missing table, which leaves a notice and nothing
        // to execute.
        if (stmts == NIL)
            out += "(none)";
    });
    return err == "ok" ? out : err;
}

// Whether this backend holds any lock on the relation.
bool holds_lock_on(Oid relid)
{
    // Takes a snapshot of the lock table covering every backend, hence the comparison with this
    // process's own pid below.
    LockStatusSet *set = GetLockStatusData();
    for (int i = 0; i < set->entryCount; i++) {
        const LockStatusEntry &e = set->entries[i];
        // The kind is tested first, because id2 holds a relation's OID for relation locks and
        // something else for other kinds. An entry may also stand for a backend that is still
        // waiting; a nonzero heldMask means that a lock has actually been granted.
        if (e.entryTag.kind == LOCKTAG_RELATION && e.entryTag.id2 == relid && e.holderPid == MyProcPid &&
            e.heldMask != 0)
            return true;
    }
    return false;
}

TEST_F(OtherTransforms, AlterIndexAndSchema)
{
    // Prepares the tables in a run of its own. The cases are transformed in a second run and rely
    // on at1, at2 and at3 still being there.
    std::vector<std::string> setup = db_->run(
        [] {
            run_sql("CREATE TABLE at1 (a int, b text)");
            run_sql("CREATE TABLE at2 (x int)");
            // The UNIQUE column produces the index at3_a_key, which already belongs to a
            // constraint. The three indexes that follow supply the other situations for USING
            // INDEX: not unique, unique and usable, and unique but with a sort order other than
            // the default.
            run_sql("CREATE TABLE at3 (a int UNIQUE, b int, c text)");
            for (const char *sql : {"CREATE INDEX at3_b_idx ON at3 (b)", "CREATE UNIQUE INDEX at3_bu ON at3 (b)",
                                    "CREATE UNIQUE INDEX at3_cp ON at3 (c text_pattern_ops)"}) {
                // Builds the index directly from the parsed statement, without transformIndexStmt.
                // That is enough here because these indexes use plain columns, with no expression
                // or WHERE clause to analyse.
                DefineIndex(static_cast<IndexStmt *>(linitial(raw_parser(sql))), InvalidOid, false, true, false,
                            false);
                CommandCounterIncrement();
            }
            InsertCatalogRow(AuthIdRelationId, {{"rolname", CatalogNameValue("joe")},
                                                {"rolinherit", BoolGetDatum(true)},
                                                {"rolcanlogin", BoolGetDatum(true)},
                                                {"rolconnlimit", Int32GetDatum(-1)}});
            return std::vector<std::string>{"ok"};
        },
        true);
    // Stops at once if the preparation failed; otherwise nearly every case below would fail with a
    // misleading missing-table error.
    ASSERT_EQ(setup, std::vector<std::string>{"ok"});

    struct Case {
        const char *sql;
        const char *expected;
    };
    // The expected order often differs from the written one. The ALTER with three constraints
    // names the foreign key first but prints the primary key, the CHECK and then the foreign key.
    // CREATE SCHEMA writes its view before the tables, yet the tables come first, then the view,
    // then the grant.
    const std::vector<Case> cases = {
        {"ALTER TABLE at1 ADD COLUMN c serial",
         "NOTICE: ALTER TABLE will create implicit sequence \"at1_c_seq\" for serial column \"at1.c\" ; "
         "SEQ public.at1_c_seq ; "
         "ALTER at1: [0 c integer NN DEFAULT qx_catalog.nextval('public.at1_c_seq'::qx_catalog.regclass)] ; "
         "ALTERSEQ at1_c_seq owned_by=public.at1.c ; "},
        // Table constraints become subcommands after the columns: indexes, then CHECKs, then foreign keys.
        {"ALTER TABLE at1 ADD CONSTRAINT f FOREIGN KEY (a) REFERENCES at2, ADD CHECK (a > 0), ADD PRIMARY KEY (a)",
         "ALTER at1: [12 INDEX - (a) primary unique] [14 constraint 3] [14 constraint 7] ; "},
        // A column with a default fills existing rows: the foreign key is checked then.
        {"ALTER TABLE at1 ADD COLUMN d int DEFAULT 1 REFERENCES at2",
         "ALTER at1: [0 d integer DEFAULT 1] [14 constraint 7] ; "},
        {"ALTER TABLE at1 ADD COLUMN d int REFERENCES at2", "ALTER at1: [0 d integer] [14 constraint 7 skip] ; "},
        {"ALTER TABLE at1 ADD COLUMN d int NULL NOT NULL",
         "42601 conflicting NULL/NOT NULL declarations for column \"d\" of table \"at1\" / "},
        {"ALTER TABLE IF EXISTS nosuch ADD COLUMN z int",
         "NOTICE: relation \"nosuch\" does not exist, skipping ; (none)"},
        {"ALTER TABLE nosuch ADD COLUMN z int", "42P01 relation \"nosuch\" does not exist / "},
        // An existing index becomes the constraint's only when it could have been made for it.
        {"ALTER TABLE at3 ADD CONSTRAINT k UNIQUE USING INDEX at3_bu",
         "ALTER at3: [19 INDEX k (b) unique] ; "},
        {"ALTER TABLE at3 ADD CONSTRAINT k UNIQUE USING INDEX nosuch", "42704 index \"nosuch\" does not exist / "},
        {"ALTER TABLE at3 ADD CONSTRAINT k UNIQUE USING INDEX at3_a_key",
         "55000 index \"at3_a_key\" is already associated with a constraint / "},
        {"ALTER TABLE at1 ADD CONSTRAINT k UNIQUE USING INDEX at1_b_idx",
         "42704 index \"at1_b_idx\" does not exist / "},
        {"ALTER TABLE at1 ADD CONSTRAINT k UNIQUE USING INDEX at3_b_idx",
         "55000 index \"at3_b_idx\" does not belong to table \"at1\" / "},
        {"ALTER TABLE at3 ADD CONSTRAINT k UNIQUE USING INDEX at3_cp",
         "42809 index \"at3_cp\" does not have default sorting behavior / Cannot create a primary key or unique "
         "constraint using such an index."},
        {"ALTER TABLE at3 ADD CONSTRAINT k PRIMARY KEY USING INDEX at3_b_idx",
         "42809 \"at3_b_idx\" is not a unique index / Cannot create a primary key or unique constraint using such "
         "an index."},
        {"CREATE INDEX ON at1 (lower(b))", "INDEX - (expr:lower) ; "},
        {"CREATE INDEX ON at1 (a) WHERE a > 0", "INDEX - (a) ; "},
        {"CREATE INDEX ON at1 ((generate_series(1, a)))", "42804 index expression cannot return a set / "},
        {"CREATE INDEX ON at1 (a) WHERE at2.x > 0", "42P01 missing FROM-clause entry for table \"at2\" / "},
        {"CREATE SCHEMA s CREATE VIEW v AS SELECT 1 CREATE TABLE t2 (a int) GRANT SELECT ON t2 TO PUBLIC "
         "CREATE TABLE t3 (b int)",
         "TABLE s.t2 (a integer) ; TABLE s.t3 (b integer) ; VIEW s.v ; GRANT ; "},
        {"CREATE SCHEMA s CREATE TABLE x.t (a int)",
         "42P15 CREATE specifies a schema (x) different from the one being created (s) / "},
    };
    // The cases are transformed without being executed, so several can add the same column d or
    // constraint k without colliding.
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        for (const Case &c : cases)
            out.push_back(transform_other(c.sql));
        return out;
    });
    ASSERT_EQ(lines.size(), cases.size()) << (lines.empty() ? "" : lines.back());
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(lines[i], cases[i].expected) << cases[i].sql;
}

// A role that does not own the table is refused before it takes (or
// queues for) the table's lock; the owner's transformation holds it.
TEST_F(OtherTransforms, NonOwnerTakesNoLock)
{
    std::vector<std::string> lines = db_->run([] {
        run_sql("CREATE TABLE own1 (a int)");
        // Gives the role access to the schema, so that the refusals below concern ownership of the
        // table and SELECT on it.
        run_sql("GRANT USAGE, CREATE ON SCHEMA public TO PUBLIC");
        Oid relid = RelnameGetRelid("own1");
        Oid joe = InsertCatalogRow(AuthIdRelationId, {{"rolname", CatalogNameValue("jim")},
                                                      {"rolinherit", BoolGetDatum(true)},
                                                      {"rolcanlogin", BoolGetDatum(true)},
                                                      {"rolconnlimit", Int32GetDatum(-1)}});
        CommandCounterIncrement();
        std::vector<std::string> out;
        /* Commit the table so that its creator's lock is gone. */
        CommitTransactionCommand();
        // The new transaction starts without the locks of the previous one, while the table and
        // the role persist because they were committed.
        StartTransactionCommand();
        // The baseline: it shows that the creator's lock is really gone, so a lock found later
        // must come from the transformation under test.
        out.push_back(holds_lock_on(relid) ? "locked before" : "free before");
        Oid saved;
        int saved_context;
        GetUserIdAndSecContext(&saved, &saved_context);
        SetUserIdAndSecContext(joe, saved_context);
        out.push_back(transform_other("ALTER TABLE own1 ADD COLUMN z int"));
        out.push_back(holds_lock_on(relid) ? "locked after refusal" : "free after refusal");
        // LIKE needs SELECT on the source table.
        std::string like = "CREATE TABLE jt (LIKE own1)";
        // Calls the transformation directly, since transform_other has no branch for CREATE TABLE.
        // Here the role lacks a table privilege, so the message is "permission denied" instead of
        // "must be owner".
        out.push_back(attempt([&] {
            transformCreateStmt(static_cast<CreateStmt *>(linitial(raw_parser(like.c_str()))), like.c_str());
        }));
        // Restores the owner before the same ALTER is tried again, so that identity is the one
        // difference between the refused attempt and the successful one.
        SetUserIdAndSecContext(saved, saved_context);
        out.push_back(transform_other("ALTER TABLE own1 ADD COLUMN z int"));
        // The lock outlasts the transformation, so the table cannot change between being examined
        // here and being altered by the statements produced. This positive result also shows that
        // holds_lock_on can detect such a lock, which gives weight to the two "free" answers
        // above.
        out.push_back(holds_lock_on(relid) ? "locked by owner" : "free after owner");
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"free before", "42501 must be owner of relation own1 / ",
                                               "free after refusal", "42501 permission denied for relation own1 / ",
                                               "ALTER own1: [0 z integer] ; ",
                                               "locked by owner"}));
}

} // namespace
