// The text form of the statement and raw parse kinds that have one: entry
// order and formats of the written statements, and the two utility
// statements a stored rule action may hold, read back.
#include "corvex.h"

#include "nodes/parsenodes.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string text_of(const void *node)
{
    char *s = nodeToString(node);
    std::string result(s);
    pfree(s);
    return result;
}

// The names of a node's own entries, in order: those at the top level of
// the text, not those of the trees nested in it.
std::vector<std::string> entry_names(const std::string &text)
{
    std::vector<std::string> names;
    int depth = 0;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '\\') {
            i++;
        } else if (c == '{' || c == '(') {
            depth++;
        } else if (c == '}' || c == ')') {
            depth--;
        } else if (c == ':' && depth == 1 && i > 0 && text[i - 1] == ' ') {
            size_t end = text.find(' ', i);
            names.push_back(text.substr(i + 1, end == std::string::npos ? end : end - i - 1));
        }
    }
    return names;
}

std::vector<std::string> split(const std::string &words)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < words.size()) {
        size_t end = words.find(' ', at);
        if (end == std::string::npos)
            end = words.size();
        if (end > at)
            out.push_back(words.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

List *name_list(const char *name)
{
    return list_make1(makeString(pstrdup(name)));
}

TEST(ParseNodeText, NotifyReadsBackWithANullPayload)
{
    ScratchContext scratch;
    Node *n = (Node *) stringToNode("{NOTIFY :conditionname ch :payload <>}");
    ASSERT_NE(n, nullptr);
    ASSERT_EQ(nodeTag(n), T_NotifyStmt);
    NotifyStmt *notify = (NotifyStmt *) n;
    EXPECT_STREQ(notify->conditionname, "ch");
    EXPECT_EQ(notify->payload, nullptr);
    EXPECT_EQ(text_of(notify), "{NOTIFY :conditionname ch :payload <>}");
}

TEST(ParseNodeText, DeclareCursorRoundTrip)
{
    ScratchContext scratch;
    DeclareCursorStmt *d = makeNode(DeclareCursorStmt);
    d->portalname = pstrdup("my cursor");
    d->options = CURSOR_OPT_BINARY | CURSOR_OPT_HOLD | CURSOR_OPT_FAST_PLAN;
    std::string text = text_of(d);
    EXPECT_EQ(text, "{DECLARECURSOR :portalname my\\ cursor :options 49 :query <>}");
    DeclareCursorStmt *back = (DeclareCursorStmt *) stringToNode(text.c_str());
    ASSERT_EQ(nodeTag(back), T_DeclareCursorStmt);
    EXPECT_STREQ(back->portalname, "my cursor");
    EXPECT_EQ(back->options, 49);
    EXPECT_TRUE(equal(d, back));
}

TEST(ParseNodeText, IndexStmtWritesOidsUnsigned)
{
    ScratchContext scratch;
    IndexStmt *ix = makeNode(IndexStmt);
    ix->accessMethod = pstrdup("btree");
    ix->indexOid = 4294967295u;
    ix->unique = true;
    EXPECT_EQ(text_of(ix),
              "{INDEXSTMT :idxname <> :relation <> :accessMethod btree :tableSpace <>"
              " :indexParams <> :options <> :whereClause <> :excludeOpNames <>"
              " :idxcomment <> :indexOid 4294967295 :oldNode 0 :unique true :primary false"
              " :isconstraint false :deferrable false :initdeferred false :concurrent false}");
}

TEST(ParseNodeText, CreateStmtIsWrittenButNotRead)
{
    ScratchContext scratch;
    CreateStmt *c = makeNode(CreateStmt);
    c->relation = makeNode(RangeVar);
    c->relation->relname = pstrdup("t");
    c->relation->location = 7;
    c->oncommit = COMMIT_ACTION_DROP;
    std::string text = text_of(c);
    EXPECT_EQ(text.rfind("{CREATESTMT :relation {RANGEVAR ", 0), 0u) << text;
    EXPECT_NE(text.find("} :tableElts <> :inhRelations <> :ofTypename <> :constraints <>"
                        " :options <> :oncommit 3 :tablespacename <> :if_not_exists false}"),
              std::string::npos)
        << text;
    auto err = catch_error([&] { stringToNode(text.c_str()); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message.rfind("badly formatted node string \"CREATESTMT", 0), 0u) << err->message;
}

TEST(ParseNodeText, ForeignTableWritesTheSharedRunThenItsOwnOptions)
{
    ScratchContext scratch;
    CreateForeignTableStmt *f = makeNode(CreateForeignTableStmt);
    f->base.options = list_make1(makeString(pstrdup("storage")));
    f->servername = pstrdup("srv");
    f->options = list_make1(makeString(pstrdup("generic")));
    std::string text = text_of(f);
    EXPECT_EQ(text.rfind("{CREATEFOREIGNTABLESTMT :relation <> :tableElts <>", 0), 0u) << text;
    size_t first = text.find(" :options (\"storage\")");
    size_t second = text.find(" :servername srv :options (\"generic\")}");
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_LT(first, second);
}

TEST(ParseNodeText, RawConstantWritesItsValueBare)
{
    ScratchContext scratch;
    A_Const *c = makeNode(A_Const);
    c->val.type = T_Null;
    c->location = 5;
    EXPECT_EQ(text_of(c), "{A_CONST :val NULL :location 5}");
    c->val.type = T_String;
    c->val.val.str = pstrdup("abc");
    EXPECT_EQ(text_of(c), "{A_CONST :val \"abc\" :location 5}");
}

TEST(ParseNodeText, RawConstantWritesEveryValueKind)
{
    ScratchContext scratch;
    struct Case {
        NodeTag kind;
        const char *text;
        const char *written;
    };
    const std::vector<Case> cases = {
        {T_Integer, nullptr, "-7"},
        {T_Float, "1.5e10", "1.5e10"},
        {T_BitString, "b101", "b101"},
        {T_String, "a b", "\"a\\ b\""},
        {T_String, "", "\"<>\""},
    };
    for (const Case &c : cases) {
        A_Const *a = makeNode(A_Const);
        a->val.type = c.kind;
        if (c.kind == T_Integer)
            a->val.val.ival = -7;
        else
            a->val.val.str = pstrdup(c.text);
        a->location = -1;
        EXPECT_EQ(text_of(a), std::string("{A_CONST :val ") + c.written + " :location -1}");
    }
}

TEST(ParseNodeText, RawExpressionWritesItsKindAsWords)
{
    ScratchContext scratch;
    struct Case {
        int kind;
        const char *middle;   // between the label and " :lexpr"
    };
    const std::vector<Case> cases = {
        {AX_OP, "  :name (\"=\")"},
        {AX_AND, " AND"},
        {AX_OR, " OR"},
        {AX_NOT, " NOT"},
        {AX_OP_ANY, "  :name (\"=\") ANY "},
        {AX_OP_ALL, "  :name (\"=\") ALL "},
        {AX_DISTINCT, " DISTINCT  :name (\"=\")"},
        {AX_NULLIF, " NULLIF  :name (\"=\")"},
        {AX_OF, " OF  :name (\"=\")"},
        {AX_IN, " IN  :name (\"=\")"},
        {12, " ??"},
        {-1, " ??"},
    };
    for (const Case &c : cases) {
        A_Expr *e = makeNode(A_Expr);
        e->kind = (RawExprKind) c.kind;
        e->name = name_list("=");
        e->lexpr = (Node *) makeInteger(1);
        e->location = 4;
        EXPECT_EQ(text_of(e), std::string("{AEXPR") + c.middle + " :lexpr 1 :rexpr <> :location 4}")
            << c.kind;
    }
}

// A constraint with every field set, so that the entries show which fields
// the kind writes.
Constraint *full_constraint(int kind)
{
    Constraint *c = makeNode(Constraint);
    c->contype = (ConstraintKind) kind;
    c->conname = pstrdup("c1");
    c->deferrable = true;
    c->location = 9;
    c->is_no_inherit = true;
    c->raw_expr = (Node *) makeInteger(1);
    c->cooked_expr = pstrdup("{CONST}");
    c->keys = name_list("k");
    c->exclusions = name_list("x");
    c->options = name_list("o");
    c->indexname = pstrdup("i");
    c->indexspace = pstrdup("s");
    c->access_method = pstrdup("gist");
    c->where_clause = (Node *) makeInteger(2);
    c->pktable = makeNode(RangeVar);
    c->fk_attrs = name_list("a");
    c->pk_attrs = name_list("b");
    c->fk_matchtype = FKCONSTR_MATCH_FULL;
    c->fk_upd_action = 'c';
    c->fk_del_action = 'n';
    c->old_conpfeqop = list_make1_oid(96);
    c->skip_validation = true;
    c->initially_valid = true;
    return c;
}

TEST(ParseNodeText, ConstraintWritesOnlyItsKindsEntries)
{
    ScratchContext scratch;
    const std::string common = "conname deferrable initdeferred location contype ";
    const std::string index = "options indexname indexspace";
    struct Case {
        int kind;
        const char *word;
        std::string entries;
    };
    const std::vector<Case> cases = {
        {CK_NULL, "NULL", ""},
        {CK_NOT_NULL, "NOT_NULL", ""},
        {CK_DEFAULT, "DEFAULT", "raw_expr cooked_expr"},
        {CK_CHECK, "CHECK", "is_no_inherit raw_expr cooked_expr"},
        {CK_PRIMARY_KEY, "PRIMARY_KEY", "keys " + index},
        {CK_UNIQUE, "UNIQUE", "keys " + index},
        {CK_EXCLUSION, "EXCLUSION", "exclusions " + index + " access_method where_clause"},
        {CK_FOREIGN_KEY, "FOREIGN_KEY",
         "pktable fk_attrs pk_attrs fk_matchtype fk_upd_action fk_del_action old_conpfeqop "
         "skip_validation initially_valid"},
        {CK_ATTR_DEFERRABLE, "ATTR_DEFERRABLE", ""},
        {CK_ATTR_NOT_DEFERRABLE, "ATTR_NOT_DEFERRABLE", ""},
        {CK_ATTR_DEFERRED, "ATTR_DEFERRED", ""},
        {CK_ATTR_IMMEDIATE, "ATTR_IMMEDIATE", ""},
        {12, "<unrecognized_constraint 12>", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        std::string text = text_of(full_constraint(c.kind));
        EXPECT_EQ(text.rfind(std::string("{CONSTRAINT :conname c1 :deferrable true :initdeferred false"
                                         " :location 9 :contype ") + c.word, 0),
                  0u)
            << text;
        EXPECT_EQ(entry_names(text), split(common + c.entries)) << text;
    }
    EXPECT_EQ(text_of(full_constraint(CK_NOT_NULL)),
              "{CONSTRAINT :conname c1 :deferrable true :initdeferred false :location 9"
              " :contype NOT_NULL}");
    std::string fk = text_of(full_constraint(CK_FOREIGN_KEY));
    EXPECT_NE(fk.find(" :pk_attrs (\"b\") :fk_matchtype f :fk_upd_action c :fk_del_action n"
                      " :old_conpfeqop (o 96) :skip_validation true :initially_valid true}"),
              std::string::npos)
        << fk;
    EXPECT_EQ(text_of(full_constraint(CK_CHECK)),
              "{CONSTRAINT :conname c1 :deferrable true :initdeferred false :location 9"
              " :contype CHECK :is_no_inherit true :raw_expr 1 :cooked_expr \\{CONST\\}}");
    EXPECT_EQ(text_of(full_constraint(99)),
              "{CONSTRAINT :conname c1 :deferrable true :initdeferred false :location 9"
              " :contype <unrecognized_constraint 99>}");
}

// A range-table entry of the given kind; with every_kind, the fields of the
// other kinds are set as well.
RangeTblEntry *make_rte(int kind, bool every_kind)
{
    RangeTblEntry *r = makeNode(RangeTblEntry);
    r->rtekind = (RangeEntryKind) kind;
    auto mine = [&](int k) { return every_kind || k == kind; };
    if (mine(RE_RELATION)) {
        r->relid = 4294967295u;
        r->relkind = 'r';
    }
    if (mine(RE_SUBQUERY)) {
        r->subquery = makeNode(Query);
        r->subquery->commandType = CommandType::Select;
        r->security_barrier = true;
    }
    if (mine(RE_JOIN)) {
        r->jointype = (JoinKind) 1;
        r->joinaliasvars = list_make1(makeInteger(3));
    }
    if (mine(RE_FUNCTION)) {
        r->funcexpr = (Node *) makeInteger(4);
        r->funccoltypes = list_make1_oid(23);
        r->funccoltypmods = list_make1_int(-1);
        r->funccolcollations = list_make1_oid(100);
    }
    if (mine(RE_VALUES)) {
        r->values_lists = list_make1(list_make1(makeInteger(5)));
        r->values_collations = list_make1_oid(0);
    }
    if (mine(RE_CTE)) {
        r->ctename = pstrdup("w x");
        r->ctelevelsup = 2;
        r->self_reference = true;
        r->ctecoltypes = list_make1_oid(25);
        r->ctecoltypmods = list_make1_int(7);
        r->ctecolcollations = list_make1_oid(950);
    }
    r->alias = makeNode(Alias);
    r->alias->aliasname = pstrdup("a");
    r->eref = makeNode(Alias);
    r->eref->aliasname = pstrdup("e");
    r->eref->colnames = name_list("c");
    r->inh = true;
    r->inFromCl = true;
    r->requiredPerms = 2;
    r->checkAsUser = 10;
    r->selectedCols = bms_add_member(bms_make_singleton(8), 9);
    return r;
}

TEST(ParseNodeText, RangeTableEntryWritesAndReadsOnlyItsKindsFields)
{
    ScratchContext scratch;
    const std::string common = " inh inFromCl requiredPerms checkAsUser selectedCols modifiedCols";
    struct Case {
        int kind;
        const char *own;
    };
    const std::vector<Case> cases = {
        {RE_RELATION, "relid relkind"},
        {RE_SUBQUERY, "subquery security_barrier"},
        {RE_JOIN, "jointype joinaliasvars"},
        {RE_FUNCTION, "funcexpr funccoltypes funccoltypmods funccolcollations"},
        {RE_VALUES, "values_lists values_collations"},
        {RE_CTE, "ctename ctelevelsup self_reference ctecoltypes ctecoltypmods ctecolcollations"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.own);
        std::string text = text_of(make_rte(c.kind, true));
        EXPECT_EQ(entry_names(text), split(std::string("alias eref rtekind ") + c.own + common)) << text;
        // The other kinds' fields are not in the text and read back zero.
        RangeTblEntry *only = make_rte(c.kind, false);
        EXPECT_EQ(text, text_of(only));
        Node *back = nullptr;
        auto err = catch_error([&] { back = (Node *) stringToNode(text.c_str()); });
        ASSERT_FALSE(err) << err->message << "\n" << text;
        ASSERT_EQ(nodeTag(back), T_RangeTblEntry);
        EXPECT_TRUE(equal(back, only)) << text << "\n" << text_of(back);
        EXPECT_FALSE(equal(back, make_rte(c.kind, true)));
    }
    EXPECT_EQ(text_of(make_rte(RE_RELATION, false)),
              "{RTE :alias {ALIAS :aliasname a :colnames <>} :eref {ALIAS :aliasname e :colnames"
              " (\"c\")} :rtekind 0 :relid 4294967295 :relkind r :inh true :inFromCl true"
              " :requiredPerms 2 :checkAsUser 10 :selectedCols (b 8 9) :modifiedCols (b)}");
}

TEST(ParseNodeText, RangeTableEntryOfAnUnknownKindIsAnError)
{
    ScratchContext scratch;
    auto err = catch_error([&] { (void) text_of(make_rte(6, false)); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "unrecognized RTE kind: 6");
    EXPECT_EQ(err->sqlstate_text(), "XX000");
    err = catch_error([&] {
        (void) stringToNode("{RTE :alias <> :eref <> :rtekind -1 :inh false :inFromCl false"
                            " :requiredPerms 0 :checkAsUser 0 :selectedCols (b) :modifiedCols (b)}");
    });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "unrecognized RTE kind: -1");
}

TEST(ParseNodeText, QueryWritesOnlyTheStoredUtilityStatements)
{
    ScratchContext scratch;
    NotifyStmt *notify = makeNode(NotifyStmt);
    notify->conditionname = pstrdup("ch");
    DeclareCursorStmt *cursor = makeNode(DeclareCursorStmt);
    cursor->portalname = pstrdup("c");
    struct Case {
        Node *utility;
        const char *written;   // the utilityStmt entry's value, up to its first blank
        const char *read_error; // what reading it back raises; null: reads back equal
    };
    const std::vector<Case> cases = {
        {nullptr, "<>", nullptr},
        {(Node *) notify, "{NOTIFY", nullptr},
        {(Node *) cursor, "{DECLARECURSOR", nullptr},
        {(Node *) makeNode(CreateStmt), "{CREATESTMT", "badly formatted node string \"CREATESTMT"},
        {(Node *) makeNode(IndexStmt), "{INDEXSTMT", "badly formatted node string \"INDEXSTMT"},
        {(Node *) makeNode(CreateForeignTableStmt), "?", "unrecognized token: \"?\""},
        {(Node *) makeNode(TransactionStmt), "?", "unrecognized token: \"?\""},
        {(Node *) makeNode(DropStmt), "?", "unrecognized token: \"?\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.written);
        Query *q = makeNode(Query);
        q->commandType = CommandType::Utility;
        q->queryId = 77;
        q->canSetTag = true;
        q->utilityStmt = c.utility;
        std::string text = text_of(q);
        std::string head = std::string("{QUERY :commandType ") + std::to_string((int) CommandType::Utility) +
                           " :querySource 0 :canSetTag true :utilityStmt " + c.written;
        EXPECT_EQ(text.rfind(head, 0), 0u) << text;
        EXPECT_NE(text.find(" :resultRelation 0 :hasAggs false"), std::string::npos) << text;
        Node *back = nullptr;
        auto err = catch_error([&] { back = (Node *) stringToNode(text.c_str()); });
        if (c.read_error != nullptr) {
            ASSERT_TRUE(err) << text;
            EXPECT_EQ(err->message.rfind(c.read_error, 0), 0u) << err->message;
            continue;
        }
        ASSERT_FALSE(err) << err->message << "\n" << text;
        ASSERT_EQ(nodeTag(back), T_Query);
        EXPECT_EQ(((Query *) back)->queryId, 0u);
        EXPECT_TRUE(equal(back, q));
        EXPECT_EQ(text_of(back), text);
    }
}

TEST(ParseNodeText, UtilityStatementsWithoutTextFormAreNotWritten)
{
    ScratchContext scratch;
    EXPECT_EQ(text_of(makeNode(DropStmt)), "{}");
    EXPECT_EQ(text_of(makeNode(TransactionStmt)), "{}");
}

TEST(ParseNodeText, TableLikeClauseWritesItsOptionsUnsigned)
{
    ScratchContext scratch;
    TableLikeClause *like = makeNode(TableLikeClause);
    like->options = 0xFFFFFFFFu;
    EXPECT_EQ(text_of(like), "{TABLELIKECLAUSE :relation <> :options 4294967295}");
}

// Of the statements and raw parse nodes exactly these are written, each with
// its label; every other one is written "{}" with one warning naming its
// kind number, so a kind given a text form by mistake shows up here.
TEST(ParseNodeText, ExactlyTheListedStatementAndRawKindsAreWritten)
{
    struct Written {
        NodeTag tag;
        const char *label;
    };
    const std::vector<Written> written = {
        {T_Query, "QUERY"},
        {T_SelectStmt, "SELECT"},
        {T_SetOperationStmt, "SETOPERATIONSTMT"},
        {T_CreateStmt, "CREATESTMT"},
        {T_IndexStmt, "INDEXSTMT"},
        {T_NotifyStmt, "NOTIFY"},
        {T_DeclareCursorStmt, "DECLARECURSOR"},
        {T_CreateForeignTableStmt, "CREATEFOREIGNTABLESTMT"},
        {T_A_Expr, "AEXPR"},
        {T_ColumnRef, "COLUMNREF"},
        {T_ParamRef, "PARAMREF"},
        {T_A_Const, "A_CONST"},
        {T_FuncCall, "FUNCCALL"},
        {T_A_Star, "A_STAR"},
        {T_A_Indices, "A_INDICES"},
        {T_A_Indirection, "A_INDIRECTION"},
        {T_A_ArrayExpr, "A_ARRAYEXPR"},
        {T_ResTarget, "RESTARGET"},
        {T_TypeCast, "TYPECAST"},
        {T_CollateClause, "COLLATECLAUSE"},
        {T_SortBy, "SORTBY"},
        {T_WindowDef, "WINDOWDEF"},
        {T_RangeSubselect, "RANGESUBSELECT"},
        {T_RangeFunction, "RANGEFUNCTION"},
        {T_TypeName, "TYPENAME"},
        {T_ColumnDef, "COLUMNDEF"},
        {T_IndexElem, "INDEXELEM"},
        {T_Constraint, "CONSTRAINT"},
        {T_DefElem, "DEFELEM"},
        {T_RangeTblEntry, "RTE"},
        {T_SortGroupClause, "SORTGROUPCLAUSE"},
        {T_WindowClause, "WINDOWCLAUSE"},
        {T_TableLikeClause, "TABLELIKECLAUSE"},
        {T_LockingClause, "LOCKINGCLAUSE"},
        {T_RowMarkClause, "ROWMARKCLAUSE"},
        {T_XmlSerialize, "XMLSERIALIZE"},
        {T_WithClause, "WITHCLAUSE"},
        {T_CommonTableExpr, "COMMONTABLEEXPR"},
    };
    std::vector<int> kinds;
    kinds.push_back(T_Query);
    for (int t = T_InsertStmt; t <= T_AlterExtensionContentsStmt; t++)
        kinds.push_back(t);
    for (int t = T_A_Expr; t <= T_CommonTableExpr; t++)
        kinds.push_back(t);

    static std::vector<std::string> warnings;
    struct HookGuard {
        emit_log_hook_type saved = emit_log_hook;
        ~HookGuard() { emit_log_hook = saved; }
    } guard;
    emit_log_hook = [](ErrorData *edata) {
        if (edata->level == WARNING)
            warnings.push_back(edata->message);
    };
    ScratchContext scratch;
    int written_seen = 0;
    for (int t : kinds) {
        SCOPED_TRACE(t);
        // Zero-filled and large enough for any of these kinds; a raw constant
        // needs a value of a value kind.
        Node *node = newNode(64 * 1024, (NodeTag) t);
        if (t == T_A_Const)
            ((A_Const *) node)->val.type = T_Null;
        warnings.clear();
        std::string text = text_of(node);
        const Written *w = nullptr;
        for (const Written &x : written)
            if (x.tag == t)
                w = &x;
        if (w == nullptr) {
            EXPECT_EQ(text, "{}");
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings[0], "could not dump unrecognized node type: " + std::to_string(t));
            continue;
        }
        written_seen++;
        EXPECT_TRUE(warnings.empty()) << text;
        std::string head = std::string("{") + w->label;
        ASSERT_GT(text.size(), head.size()) << text;
        EXPECT_EQ(text.compare(0, head.size(), head), 0) << text;
        EXPECT_TRUE(text[head.size()] == ' ' || text[head.size()] == '}') << text;
    }
    EXPECT_EQ(written_seen, (int) written.size());
}

} // namespace
