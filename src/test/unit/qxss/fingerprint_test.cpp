// The statement fingerprint: statements that differ only in constants share
// an identifier, any other difference of shape gives another; the normalised
// text replaces constants by "?"; and every node kind the walk knows appends
// exactly its listed fields at their fixed widths, so that a change of a node
// layout shows here rather than as silently merged statistics.
#include "corvex.h"

#include "qxss_fingerprint.h"

#include "access/hash.h"
#include "nodes/parsenodes.h"
#include "nodes/primnodes.h"
#include "support/child_report.h"
#include "support/statement_analysis.h"
#include "support/template1_backend.h"
#include "utils/memutils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Checks statement fingerprints from two sides. The first group analyses real SQL inside db_->run
// and hands back lines of text, which are compared outside it; the second builds nodes by hand and
// compares the bytes of the walk with a Bytes value spelled out field by field. In both, a
// FingerprintState is initialised first, then the walk fills its jumble buffer and its list of
// constant locations, and only then is the state read, for the identifier, the normalised text or
// the raw bytes. The helpers that make nodes come in pairs with helpers that make their expected
// bytes, and the two must change together.
class QxssFingerprint : public Template1Suite<QxssFingerprint> {};

uint32 fingerprint_of(const char *sql)
{
    // Only the first statement of the analysed list is used, so sql should hold a single one.
    auto *query = (Query *) linitial(analyse_queries(sql));
    FingerprintState jstate;
    InitFingerprintState(&jstate);
    JumbleQuery(&jstate, query);
    return FingerprintQueryId(&jstate);
}

// The walk is run here for the constant locations it records; the identifier is not asked for.
// text_size limits the result and counts one byte that the text itself does not get.
std::string normalised(const char *sql, int text_size = 1024)
{
    auto *query = (Query *) linitial(analyse_queries(sql));
    FingerprintState jstate;
    InitFingerprintState(&jstate);
    JumbleQuery(&jstate, query);
    // len goes in as the length of sql and comes back as the length of the normalised text, so the
    // string must be built from the new value.
    int len = (int) strlen(sql);
    char *text = generate_normalized_query(&jstate, sql, &len, QX_UTF8, text_size);
    return std::string(text, (size_t) len);
}

// Both statements have to be valid for the tables that make_analysis_schema creates, since they
// are analysed and not just parsed.
struct Pair {
    const char *left;
    const char *right;
    bool same;
};

TEST_F(QxssFingerprint, ConstantsDoNotCountShapeDoes)
{
    // A negative constant matches a positive one, and an output alias does not count because a
    // target entry's name is never appended. Type does count: the same digit as int4 and as int8
    // must differ. NULLS FIRST is told from the default only by the nulls_first byte of the sort
    // clause.
    const std::vector<Pair> pairs = {
        {"SELECT 1", "SELECT 2", true},
        {"SELECT a FROM t WHERE a = 1", "SELECT a FROM t WHERE a = -2", true},
        {"SELECT c FROM t WHERE c = 'x'", "SELECT c FROM t WHERE c = 'a much longer text'", true},
        {"SELECT a AS x FROM t", "SELECT a AS y FROM t", true},
        {"SELECT a FROM t LIMIT 1", "SELECT a FROM t LIMIT 10", true},
        {"SELECT a FROM t", "SELECT a FROM u", false},
        {"SELECT a FROM t", "SELECT b FROM t", false},
        {"SELECT a FROM t WHERE a = 1", "SELECT a FROM t WHERE a < 1", false},
        {"SELECT t.a FROM t JOIN u ON t.a = u.a", "SELECT t.a FROM t LEFT JOIN u ON t.a = u.a", false},
        {"SELECT a FROM t ORDER BY a", "SELECT a FROM t ORDER BY a DESC", false},
        {"SELECT a FROM t ORDER BY a", "SELECT a FROM t ORDER BY a NULLS FIRST", false},
        {"SELECT 1::int4", "SELECT 1::int8", false},
        {"SELECT a FROM t UNION SELECT a FROM u", "SELECT a FROM t UNION ALL SELECT a FROM u", false},
        {"SELECT count(*) FROM t", "SELECT sum(a) FROM t", false},
    };
    std::vector<std::string> lines = db_->run([&] {
        make_analysis_schema();
        std::vector<std::string> out;
        for (const Pair &p : pairs) {
            // Each call starts from its own fresh state, so nothing from the left statement can
            // leak into the identifier of the right one.
            bool same = fingerprint_of(p.left) == fingerprint_of(p.right);
            out.push_back(std::string(p.left) + " | " + p.right + (same ? " same" : " different"));
        }
        return out;
    });
    // This stops the test before the loop indexes lines by the size of pairs. If the run ended
    // early, the last line it gave is shown as the message.
    ASSERT_EQ(lines.size(), pairs.size()) << (lines.empty() ? "" : lines.back());
    for (size_t i = 0; i < pairs.size(); i++)
        EXPECT_EQ(lines[i], std::string(pairs[i].left) + " | " + pairs[i].right +
                                (pairs[i].same ? " same" : " different"));
}

TEST_F(QxssFingerprint, NormalisedText)
{
    std::vector<std::string> lines = db_->run([] {
        make_analysis_schema();
        return std::vector<std::string>{
            normalised("SELECT a FROM t WHERE a = -2"),
            normalised("SELECT a FROM t WHERE a = 1"),
            normalised("SELECT a FROM t WHERE a = - 2"),
            normalised("SELECT 'it''s' AS s"),
            normalised("SELECT CAST('7' AS int4), '8'::int8"),
            normalised("SELECT 1"),
            /* The cut keeps at most text_size - 1 bytes. */
            normalised("SELECT a FROM t WHERE a = 1", 12),
            /* At the limit exactly, with the limit inside the two bytes of "é" (cut before it), and past it. */
            normalised("SELECT 'x' AS \"aé\"", 15),
            normalised("SELECT 'x' AS \"aé\"", 16),
            normalised("SELECT 'x' AS \"aé\"", 17),
        };
    });
    // A minus sign goes with its number, even with a blank between them, and 'it''s' is one
    // constant. In the cut cases, SELECT ? AS "a takes 14 bytes and é fills bytes 15 and 16. A
    // size of 15 allows 14 bytes, 16 allows 15 and would split the é, so it also stops at 14, and
    // 17 allows 16, which keeps the é but not the closing quote.
    std::vector<std::string> expected = {
        "SELECT a FROM t WHERE a = ?", "SELECT a FROM t WHERE a = ?", "SELECT a FROM t WHERE a = ?",
        "SELECT ? AS s", "SELECT CAST(? AS int4), ?::int8", "SELECT ?", "SELECT a FR",
        "SELECT ? AS \"a", "SELECT ? AS \"a", "SELECT ? AS \"a\xc3\xa9"};
    EXPECT_EQ(lines, expected);
}

TEST_F(QxssFingerprint, ConstantLocations)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        // The numbers start at byte offsets 7, 11 and 15. Only 7 and 15 are recorded below, so 20
        // must survive as written.
        const char *sql = "SELECT 10, 20, 30";
        FingerprintState jstate;
        InitFingerprintState(&jstate);
        /* Out of order, one twice, one unknown: sorted, the duplicate gives one "?". */
        RecordConstLocation(&jstate, 15);
        RecordConstLocation(&jstate, 7);
        RecordConstLocation(&jstate, 7);
        RecordConstLocation(&jstate, -1);
        // The count is 3: the -1 was dropped at once, but both 7s were stored, as duplicates are
        // only sorted out when the text is generated.
        out.push_back(std::to_string(jstate.clocations_count));
        int len = (int) strlen(sql);
        char *text = generate_normalized_query(&jstate, sql, &len, QX_UTF8, 1024);
        out.emplace_back(text, (size_t) len);
        /* A location past every token is left with no length and the text as written. */
        FingerprintState far;
        InitFingerprintState(&far);
        RecordConstLocation(&far, 40);
        // A separate length is needed because the call writes to it, and sql itself is still the
        // input here.
        int far_len = (int) strlen(sql);
        char *unchanged = generate_normalized_query(&far, sql, &far_len, QX_UTF8, 1024);
        out.emplace_back(unchanged, (size_t) far_len);
        // A length of -1 marks a location for which no token was found, and such an entry puts no
        // "?" into the text.
        out.push_back(std::to_string(far.clocations[0].length));
        /* More than 32 constants grow the array. */
        FingerprintState many;
        InitFingerprintState(&many);
        for (int i = 0; i < 100; i++)
            RecordConstLocation(&many, i);
        // Location 99 in entry 99 shows that growing the array keeps it usable past its first size
        // and that entries stay in the order recorded.
        out.push_back(std::to_string(many.clocations_count) + " " + std::to_string(many.clocations[99].location));
        return out;
    });
    std::vector<std::string> expected = {"3", "SELECT ?, 20, ?", "SELECT 10, 20, 30", "-1", "100 99"};
    EXPECT_EQ(lines, expected);
}

TEST_F(QxssFingerprint, LiteralsMasked)
{
    // Masking works on the text alone, with no analysis and no recorded locations, so statements
    // with broken quoting can be given to it too.
    std::vector<std::string> lines = db_->run([] {
        return std::vector<std::string>{
            mask_literals("ALTER ROLE r PASSWORD 'se''cret1' VALID UNTIL '2030-01-01'", QX_UTF8, 1024),
            mask_literals("CREATE ROLE r PASSWORD E'a\\'b' CONNECTION LIMIT 3", QX_UTF8, 1024),
            mask_literals("ALTER ROLE r PASSWORD $$secret$$", QX_UTF8, 1024),
            mask_literals("ALTER ROLE \"it's\" PASSWORD 'x'", QX_UTF8, 1024),
            /* What the scanner cannot read is masked to the end. */
            mask_literals("ALTER ROLE r PASSWORD 'unterminated", QX_UTF8, 1024),
        };
    });
    // Every literal goes, including the number after LIMIT and the date. The escaped quote in
    // E'a\'b' does not end the string, a dollar-quoted text is masked as a whole, and the
    // apostrophe inside the quoted identifier "it's" does not begin a literal.
    std::vector<std::string> expected = {
        "ALTER ROLE r PASSWORD ? VALID UNTIL ?", "CREATE ROLE r PASSWORD ? CONNECTION LIMIT ?",
        "ALTER ROLE r PASSWORD ?", "ALTER ROLE \"it's\" PASSWORD ?", "ALTER ROLE r PASSWORD ?"};
    EXPECT_EQ(lines, expected);
}

TEST_F(QxssFingerprint, PasswordWordOutsideLiteralsAndComments)
{
    struct Case {
        const char *sql;
        bool mentions;
    };
    // The word counts in any letter case, in a later statement and even as a quoted identifier, so
    // a harmless alias also answers yes. Inside a string or a comment it does not count. With an
    // unterminated literal the word before it is still found.
    const std::vector<Case> cases = {
        {"ALTER ROLE r PASSWORD 'x'", true},
        {"SELECT 1; alter role r password 'x'", true},
        {"CREATE USER MAPPING FOR r SERVER s OPTIONS (password 'x')", true},
        {"SELECT 1 AS \"Password\"", true},
        {"ALTER ROLE r PASSWORD 'unterminated", true},
        {"SELECT 'password'", false},
        {"SELECT 1 -- password", false},
        {"SELECT /* password */ 1", false},
        {"SELECT 1", false},
    };
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        for (const Case &c : cases)
            out.push_back(std::string(c.sql) + (mentions_password(c.sql) ? " yes" : " no"));
        return out;
    });
    ASSERT_EQ(lines.size(), cases.size()) << (lines.empty() ? "" : lines.back());
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(lines[i], std::string(cases[i].sql) + (cases[i].mentions ? " yes" : " no"));
}

// ---- the walk's byte layout, node kind by node kind ----

struct Bytes {
    // The bytes a walk is expected to leave, in order. The adding methods return the object
    // itself, so that a layout reads as one chain.
    std::vector<unsigned char> b;
    // The value is copied as it lies in memory, so the expected bytes follow the byte order of the
    // machine, as the raw jumble does.
    Bytes &u32(uint32 v)
    {
        append(&v, 4);
        return *this;
    }
    // For fields two bytes wide, such as a Var's varattno. Using u32 for one of these would shift
    // everything after it.
    Bytes &u16(uint16 v)
    {
        append(&v, 2);
        return *this;
    }
    // A flag takes exactly one byte, 0 or 1.
    Bytes &u8(bool v)
    {
        b.push_back(v ? 1 : 0);
        return *this;
    }
    // The terminating zero is included, so "cur" adds four bytes and a name cannot run into the
    // field that follows.
    Bytes &str(const char *s)
    {
        append(s, strlen(s) + 1);
        return *this;
    }
    Bytes &tag(NodeTag t) { return u32((uint32) t); }
    // o must be a different object, because inserting a vector's own range into itself is not
    // allowed.
    Bytes &add(const Bytes &o)
    {
        b.insert(b.end(), o.b.begin(), o.b.end());
        return *this;
    }
    void append(const void *p, size_t n)
    {
        auto *c = (const unsigned char *) p;
        b.insert(b.end(), c, c + n);
    }
};

// Returns the bytes as the walk left them. This is a plain record only while they fit into
// JUMBLE_SIZE; past that, the buffer starts with a hash of the earlier bytes, so the nodes given
// here must stay small.
std::vector<unsigned char> jumbled(Node *node)
{
    FingerprintState jstate;
    InitFingerprintState(&jstate);
    JumbleExpr(&jstate, node);
    return std::vector<unsigned char>(jstate.jumble, jstate.jumble + jstate.jumble_len);
}

// Enters at the query itself, which begins with its command type and has no node tag in front,
// unlike what jumbled gives for an expression.
std::vector<unsigned char> jumbled_query(Query *query)
{
    FingerprintState jstate;
    InitFingerprintState(&jstate);
    JumbleQuery(&jstate, query);
    return std::vector<unsigned char>(jstate.jumble, jstate.jumble + jstate.jumble_len);
}

/* A leaf that stands for any walked child: a Var with recognisable fields. */
Var *leaf(uint32 varno)
{
    Var *v = makeNode(Var);
    v->varno = varno;
    // The column number is one more than varno, so mixing up the two fields shows: leaf(7) has
    // varno 7 and varattno 8.
    v->varattno = (int16) (varno + 1);
    v->varlevelsup = 0;
    return v;
}
// Must mirror leaf: 4 bytes of tag, 4 of varno, 2 of varattno and 4 of varlevelsup, 14 in all.
Bytes leaf_bytes(uint32 varno)
{
    return Bytes().tag(T_Var).u32(varno).u16((uint16) (varno + 1)).u32(0);
}
// Numbers run on from the first, so leaves(1, 2) holds Vars 1 and 2. n must be at least 1 for this
// to agree with leaves_bytes: with 0 the list is null and is not walked, while leaves_bytes would
// still give a tag.
List *leaves(uint32 from, int n)
{
    List *l = nullptr;
    for (int i = 0; i < n; i++)
        l = lappend(l, leaf(from + (uint32) i));
    return l;
}
Bytes leaves_bytes(uint32 from, int n)
{
    Bytes b;
    // A list adds its tag but no element count, so two leaves make 4 + 2 * 14 = 32 bytes.
    b.tag(T_List);
    for (int i = 0; i < n; i++)
        b.add(leaf_bytes(from + (uint32) i));
    return b;
}

// kind is only the label shown on a failure, which is why CurrentOfExpr can appear twice with
// different texts. make and expect are called together in the loop for each case.
struct LayoutCase {
    const char *kind;
    std::function<Node *()> make;
    std::function<Bytes()> expect;
};

class QxssJumbleLayout : public ::testing::Test {
  protected:
    // makeNode and lappend allocate from the current memory context. These tests run without
    // db_->run, so a context that is already there is made current, and the former one is restored
    // afterwards.
    void SetUp() override { old_ = MemoryContextSwitchTo(TopMemoryContext); }
    void TearDown() override { MemoryContextSwitchTo(old_); }
    MemoryContext old_ = nullptr;
};

TEST_F(QxssJumbleLayout, EveryNodeKindAppendsItsFields)
{
    // Children of one node carry different leaf numbers, so a swapped order shows as well as a
    // missing field. Some cases also fill fields that must leave no trace.
    const std::vector<LayoutCase> cases = {
        {"Var", [] { return (Node *) leaf(7); }, [] { return leaf_bytes(7); }},
        {"Const",
         [] {
             Const *c = makeNode(Const);
             c->consttype = 23;
             // Value and location are set but not expected: a constant adds only its type, which
             // lets SELECT 1 and SELECT 2 share an identifier.
             c->constvalue = (Datum) 99;
             c->location = 4;
             return (Node *) c;
         },
         [] { return Bytes().tag(T_Const).u32(23); }},
        {"Param",
         [] {
             Param *p = makeNode(Param);
             p->paramkind = (ParameterKind) 1;
             p->paramid = 3;
             p->paramtype = 25;
             return (Node *) p;
         },
         [] { return Bytes().tag(T_Param).u32(1).u32(3).u32(25); }},
        {"Aggref",
         [] {
             Aggref *a = makeNode(Aggref);
             a->aggfnoid = 2147;
             // The lists hold leaves 1, 2 and 3, in the order the walk must take them: arguments,
             // then ordering, then DISTINCT.
             a->args = leaves(1, 1);
             a->aggorder = leaves(2, 1);
             a->aggdistinct = leaves(3, 1);
             return (Node *) a;
         },
         [] {
             return Bytes().tag(T_Aggref).u32(2147).add(leaves_bytes(1, 1)).add(leaves_bytes(2, 1)).add(
                 leaves_bytes(3, 1));
         }},
        {"WindowFunc",
         [] {
             WindowFunc *w = makeNode(WindowFunc);
             w->winfnoid = 3100;
             // The window reference stands between the function and its arguments, so the same
             // call over another window reference gives other bytes.
             w->winref = 2;
             w->args = leaves(1, 2);
             return (Node *) w;
         },
         [] { return Bytes().tag(T_WindowFunc).u32(3100).u32(2).add(leaves_bytes(1, 2)); }},
        {"ArrayRef",
         [] {
             ArrayRef *r = makeNode(ArrayRef);
             // Upper bounds are walked before lower ones, then the array, and last the value being
             // assigned.
             r->refupperindexpr = leaves(1, 1);
             r->reflowerindexpr = leaves(2, 1);
             r->refexpr = (Expr *) leaf(3);
             r->refassgnexpr = (Expr *) leaf(4);
             return (Node *) r;
         },
         [] {
             return Bytes().tag(T_ArrayRef).add(leaves_bytes(1, 1)).add(leaves_bytes(2, 1)).add(leaf_bytes(3)).add(
                 leaf_bytes(4));
         }},
        {"FuncExpr",
         [] {
             FuncExpr *f = makeNode(FuncExpr);
             f->funcid = 1299;
             f->args = leaves(1, 1);
             return (Node *) f;
         },
         [] { return Bytes().tag(T_FuncExpr).u32(1299).add(leaves_bytes(1, 1)); }},
        {"NamedArgExpr",
         [] {
             NamedArgExpr *n = makeNode(NamedArgExpr);
             n->argnumber = 2;
             n->arg = (Expr *) leaf(1);
             return (Node *) n;
         },
         [] { return Bytes().tag(T_NamedArgExpr).u32(2).add(leaf_bytes(1)); }},
        {"OpExpr",
         [] {
             OpExpr *o = makeNode(OpExpr);
             o->opno = 96;
             o->args = leaves(1, 2);
             return (Node *) o;
         },
         [] { return Bytes().tag(T_OpExpr).u32(96).add(leaves_bytes(1, 2)); }},
        {"DistinctExpr",
         [] {
             // This kind and NullIfExpr below have the same layout as OpExpr, so with equal
             // operators and arguments only the tag would keep them apart.
             DistinctExpr *o = makeNode(DistinctExpr);
             o->opno = 97;
             o->args = leaves(1, 2);
             return (Node *) o;
         },
         [] { return Bytes().tag(T_DistinctExpr).u32(97).add(leaves_bytes(1, 2)); }},
        {"NullIfExpr",
         [] {
             NullIfExpr *o = makeNode(NullIfExpr);
             o->opno = 98;
             o->args = leaves(1, 2);
             return (Node *) o;
         },
         [] { return Bytes().tag(T_NullIfExpr).u32(98).add(leaves_bytes(1, 2)); }},
        {"ScalarArrayOpExpr",
         [] {
             ScalarArrayOpExpr *s = makeNode(ScalarArrayOpExpr);
             s->opno = 96;
             // The flag lies between operator and arguments as a single byte, which makes 4 + 4 +
             // 1 + 32 = 41 bytes.
             s->useOr = true;
             s->args = leaves(1, 2);
             return (Node *) s;
         },
         [] { return Bytes().tag(T_ScalarArrayOpExpr).u32(96).u8(true).add(leaves_bytes(1, 2)); }},
        {"BoolExpr",
         [] {
             BoolExpr *b = makeNode(BoolExpr);
             b->boolop = (BoolOperator) 1;
             b->args = leaves(1, 2);
             return (Node *) b;
         },
         [] { return Bytes().tag(T_BoolExpr).u32(1).add(leaves_bytes(1, 2)); }},
        {"SubLink",
         [] {
             SubLink *s = makeNode(SubLink);
             s->subLinkType = (SubLinkKind) 2;
             s->testexpr = (Node *) leaf(1);
             Query *q = makeNode(Query);
             // The inner query adds nothing but its command type: it has no tag, and its null
             // lists and null expressions leave no bytes.
             q->commandType = CommandType::Select;
             s->subselect = (Node *) q;
             return (Node *) s;
         },
         [] { return Bytes().tag(T_SubLink).u32(2).add(leaf_bytes(1)).u32((uint32) CommandType::Select); }},
        {"FieldSelect",
         [] {
             FieldSelect *f = makeNode(FieldSelect);
             // A field number is two bytes wide, so this node takes 4 + 2 + 14 = 20 bytes.
             f->fieldnum = 3;
             f->arg = (Expr *) leaf(1);
             return (Node *) f;
         },
         [] { return Bytes().tag(T_FieldSelect).u16(3).add(leaf_bytes(1)); }},
        {"FieldStore",
         [] {
             FieldStore *f = makeNode(FieldStore);
             f->arg = (Expr *) leaf(1);
             f->newvals = leaves(2, 1);
             return (Node *) f;
         },
         [] { return Bytes().tag(T_FieldStore).add(leaf_bytes(1)).add(leaves_bytes(2, 1)); }},
        {"RelabelType",
         [] {
             RelabelType *r = makeNode(RelabelType);
             // This conversion and the four after it share one layout, the tag, the result type
             // and the argument, so the tag alone tells how a value is converted to the same type.
             r->resulttype = 25;
             r->arg = (Expr *) leaf(1);
             return (Node *) r;
         },
         [] { return Bytes().tag(T_RelabelType).u32(25).add(leaf_bytes(1)); }},
        {"CoerceViaIO",
         [] {
             CoerceViaIO *c = makeNode(CoerceViaIO);
             c->resulttype = 26;
             c->arg = (Expr *) leaf(1);
             return (Node *) c;
         },
         [] { return Bytes().tag(T_CoerceViaIO).u32(26).add(leaf_bytes(1)); }},
        {"ArrayCoerceExpr",
         [] {
             ArrayCoerceExpr *c = makeNode(ArrayCoerceExpr);
             c->resulttype = 1007;
             c->arg = (Expr *) leaf(1);
             return (Node *) c;
         },
         [] { return Bytes().tag(T_ArrayCoerceExpr).u32(1007).add(leaf_bytes(1)); }},
        {"ConvertRowtypeExpr",
         [] {
             ConvertRowtypeExpr *c = makeNode(ConvertRowtypeExpr);
             c->resulttype = 2249;
             c->arg = (Expr *) leaf(1);
             return (Node *) c;
         },
         [] { return Bytes().tag(T_ConvertRowtypeExpr).u32(2249).add(leaf_bytes(1)); }},
        {"CoerceToDomain",
         [] {
             CoerceToDomain *c = makeNode(CoerceToDomain);
             c->resulttype = 5000;
             c->arg = (Expr *) leaf(1);
             return (Node *) c;
         },
         [] { return Bytes().tag(T_CoerceToDomain).u32(5000).add(leaf_bytes(1)); }},
        {"CollateExpr",
         [] {
             CollateExpr *c = makeNode(CollateExpr);
             // The collation takes the place that the result type has in the conversions above.
             c->collOid = 950;
             c->arg = (Expr *) leaf(1);
             return (Node *) c;
         },
         [] { return Bytes().tag(T_CollateExpr).u32(950).add(leaf_bytes(1)); }},
        {"CaseExpr",
         [] {
             CaseExpr *c = makeNode(CaseExpr);
             c->arg = (Expr *) leaf(1);
             CaseWhen *w = makeNode(CaseWhen);
             w->expr = (Expr *) leaf(2);
             w->result = (Expr *) leaf(3);
             // The WHEN clause sits in a real list, as in an analysed statement, so the case also
             // shows that the walk goes through this list without adding its tag. In all 4 + 4 *
             // 14 = 60 bytes result.
             c->args = lappend(nullptr, w);
             c->defresult = (Expr *) leaf(4);
             return (Node *) c;
         },
         /* Neither the list's kind nor the WHEN clause's is appended. */
         [] {
             return Bytes().tag(T_CaseExpr).add(leaf_bytes(1)).add(leaf_bytes(2)).add(leaf_bytes(3)).add(
                 leaf_bytes(4));
         }},
        {"CaseTestExpr",
         [] {
             CaseTestExpr *c = makeNode(CaseTestExpr);
             // This and the two kinds that follow have no children; the type is all they add to
             // their tag.
             c->typeId = 23;
             return (Node *) c;
         },
         [] { return Bytes().tag(T_CaseTestExpr).u32(23); }},
        {"CoerceToDomainValue",
         [] {
             CoerceToDomainValue *c = makeNode(CoerceToDomainValue);
             c->typeId = 24;
             return (Node *) c;
         },
         [] { return Bytes().tag(T_CoerceToDomainValue).u32(24); }},
        {"SetToDefault",
         [] {
             SetToDefault *c = makeNode(SetToDefault);
             c->typeId = 25;
             return (Node *) c;
         },
         [] { return Bytes().tag(T_SetToDefault).u32(25); }},
        {"ArrayExpr",
         [] {
             ArrayExpr *a = makeNode(ArrayExpr);
             a->elements = leaves(1, 2);
             return (Node *) a;
         },
         [] { return Bytes().tag(T_ArrayExpr).add(leaves_bytes(1, 2)); }},
        {"RowExpr",
         [] {
             RowExpr *r = makeNode(RowExpr);
             // Same bytes as ArrayExpr after the tag, so the tag is what separates a row from an
             // array of the same elements.
             r->args = leaves(1, 2);
             return (Node *) r;
         },
         [] { return Bytes().tag(T_RowExpr).add(leaves_bytes(1, 2)); }},
        {"RowCompareExpr",
         [] {
             RowCompareExpr *r = makeNode(RowCompareExpr);
             r->rctype = (RowCompareType) 2;
             // Left and right sides are separate lists, each with its own tag, so moving an
             // element from one side to the other changes the bytes.
             r->largs = leaves(1, 1);
             r->rargs = leaves(2, 1);
             return (Node *) r;
         },
         [] { return Bytes().tag(T_RowCompareExpr).u32(2).add(leaves_bytes(1, 1)).add(leaves_bytes(2, 1)); }},
        {"CoalesceExpr",
         [] {
             CoalesceExpr *c = makeNode(CoalesceExpr);
             c->args = leaves(1, 2);
             return (Node *) c;
         },
         [] { return Bytes().tag(T_CoalesceExpr).add(leaves_bytes(1, 2)); }},
        {"MinMaxExpr",
         [] {
             MinMaxExpr *m = makeNode(MinMaxExpr);
             // The argument list looks the same for either operation, so op has to be appended to
             // keep them apart.
             m->op = (MinMaxKind) 1;
             m->args = leaves(1, 2);
             return (Node *) m;
         },
         [] { return Bytes().tag(T_MinMaxExpr).u32(1).add(leaves_bytes(1, 2)); }},
        {"XmlExpr",
         [] {
             XmlExpr *x = makeNode(XmlExpr);
             x->op = (XmlOperation) 3;
             // Named arguments come before the plain ones, as the leaf numbers check.
             x->named_args = leaves(1, 1);
             x->args = leaves(2, 1);
             return (Node *) x;
         },
         [] { return Bytes().tag(T_XmlExpr).u32(3).add(leaves_bytes(1, 1)).add(leaves_bytes(2, 1)); }},
        {"NullTest",
         [] {
             NullTest *n = makeNode(NullTest);
             n->nulltesttype = (NullTestKind) 1;
             n->arg = (Expr *) leaf(1);
             return (Node *) n;
         },
         [] { return Bytes().tag(T_NullTest).u32(1).add(leaf_bytes(1)); }},
        {"BooleanTest",
         [] {
             BooleanTest *b = makeNode(BooleanTest);
             b->booltesttype = (BooleanTestKind) 4;
             b->arg = (Expr *) leaf(1);
             return (Node *) b;
         },
         [] { return Bytes().tag(T_BooleanTest).u32(4).add(leaf_bytes(1)); }},
        {"CurrentOfExpr named",
         [] {
             CurrentOfExpr *c = makeNode(CurrentOfExpr);
             c->cvarno = 1;
             c->cursor_name = pstrdup("cur");
             // A named cursor still adds its parameter number, here 0, giving 4 + 4 + 4 + 4 = 16
             // bytes.
             c->cursor_param = 0;
             return (Node *) c;
         },
         [] { return Bytes().tag(T_CurrentOfExpr).u32(1).str("cur").u32(0); }},
        {"CurrentOfExpr by parameter",
         [] {
             CurrentOfExpr *c = makeNode(CurrentOfExpr);
             c->cvarno = 2;
             // With no cursor name set, nothing stands in its place, so the parameter number
             // directly follows cvarno and the node takes 12 bytes.
             c->cursor_param = 5;
             return (Node *) c;
         },
         [] { return Bytes().tag(T_CurrentOfExpr).u32(2).u32(5); }},
        {"TargetEntry",
         [] {
             TargetEntry *t = makeNode(TargetEntry);
             t->resno = 2;
             t->ressortgroupref = 3;
             // The name is filled in to show that it leaves no trace; this is why statements that
             // differ only in an alias match.
             t->resname = pstrdup("ignored");
             t->expr = (Expr *) leaf(1);
             return (Node *) t;
         },
         [] { return Bytes().tag(T_TargetEntry).u16(2).u32(3).add(leaf_bytes(1)); }},
        {"RangeTblRef",
         [] {
             RangeTblRef *r = makeNode(RangeTblRef);
             // Only the index into the range table is added here. What it refers to enters the
             // jumble through the range table entry of the query.
             r->rtindex = 4;
             return (Node *) r;
         },
         [] { return Bytes().tag(T_RangeTblRef).u32(4); }},
        {"JoinExpr",
         [] {
             JoinExpr *j = makeNode(JoinExpr);
             j->jointype = (JoinKind) 1;
             // isNatural is one byte between two fields of four, so a change of its width would
             // move rtindex and all the children.
             j->isNatural = true;
             j->rtindex = 3;
             j->larg = (Node *) leaf(1);
             j->rarg = (Node *) leaf(2);
             j->quals = (Node *) leaf(3);
             return (Node *) j;
         },
         [] {
             return Bytes().tag(T_JoinExpr).u32(1).u8(true).u32(3).add(leaf_bytes(1)).add(leaf_bytes(2)).add(
                 leaf_bytes(3));
         }},
        {"FromExpr",
         [] {
             FromExpr *f = makeNode(FromExpr);
             f->fromlist = leaves(1, 1);
             f->quals = (Node *) leaf(2);
             return (Node *) f;
         },
         [] { return Bytes().tag(T_FromExpr).add(leaves_bytes(1, 1)).add(leaf_bytes(2)); }},
        {"SetOperationStmt",
         [] {
             SetOperationStmt *s = makeNode(SetOperationStmt);
             s->op = (SetOperationKind) 2;
             // This byte is what keeps UNION and UNION ALL apart, as op is the same for both.
             s->all = true;
             s->larg = (Node *) leaf(1);
             s->rarg = (Node *) leaf(2);
             return (Node *) s;
         },
         [] { return Bytes().tag(T_SetOperationStmt).u32(2).u8(true).add(leaf_bytes(1)).add(leaf_bytes(2)); }},
        {"SortGroupClause",
         [] {
             SortGroupClause *s = makeNode(SortGroupClause);
             s->tleSortGroupRef = 1;
             s->eqop = 96;
             s->sortop = 97;
             s->nulls_first = true;
             // hashable is set but must not be appended: the clause ends with nulls_first, after 4
             // + 3 * 4 + 1 = 17 bytes.
             s->hashable = true;
             return (Node *) s;
         },
         [] { return Bytes().tag(T_SortGroupClause).u32(1).u32(96).u32(97).u8(true); }},
        {"WindowClause",
         [] {
             WindowClause *w = makeNode(WindowClause);
             w->winref = 1;
             w->frameOptions = 0x222;
             w->partitionClause = leaves(1, 1);
             w->orderClause = leaves(2, 1);
             // The frame's start and end offsets are separate leaves, so exchanging them changes
             // the fingerprint.
             w->startOffset = (Node *) leaf(3);
             w->endOffset = (Node *) leaf(4);
             return (Node *) w;
         },
         [] {
             return Bytes()
                 .tag(T_WindowClause)
                 .u32(1)
                 .u32(0x222)
                 .add(leaves_bytes(1, 1))
                 .add(leaves_bytes(2, 1))
                 .add(leaf_bytes(3))
                 .add(leaf_bytes(4));
         }},
        {"CommonTableExpr",
         [] {
             CommonTableExpr *c = makeNode(CommonTableExpr);
             // The name counts here, unlike an output alias, so renaming a common table expression
             // gives another identifier.
             c->ctename = pstrdup("w");
             Query *q = makeNode(Query);
             q->commandType = CommandType::Select;
             c->ctequery = (Node *) q;
             return (Node *) c;
         },
         [] { return Bytes().tag(T_CommonTableExpr).str("w").u32((uint32) CommandType::Select); }},
        /* A kind outside the walk: its kind only (and a warning). */
        {"IntList",
         [] { return (Node *) lappend_int(nullptr, 5); },
         [] { return Bytes().tag(T_IntList); }},
    };
    for (const LayoutCase &c : cases)
        EXPECT_EQ(jumbled(c.make()), c.expect().b) << c.kind;
}

TEST_F(QxssJumbleLayout, QueryAndRangeTableOrder)
{
    Query *q = makeNode(Query);
    q->commandType = CommandType::Select;
    // Makes a single leaf for the members of Query that hold one expression and not a list.
    auto field = [](uint32 n) { return (Node *) leaf(n); };
    CommonTableExpr *cte = makeNode(CommonTableExpr);
    cte->ctename = pstrdup("c");
    Query *cteq = makeNode(Query);
    cteq->commandType = CommandType::Select;
    cte->ctequery = (Node *) cteq;
    q->cteList = lappend(nullptr, cte);

    // One entry of each kind; the expected bytes below follow this order.
    const RangeEntryKind kinds[] = {RE_RELATION, RE_SUBQUERY, RE_JOIN, RE_FUNCTION, RE_VALUES, RE_CTE};
    for (RangeEntryKind k : kinds) {
        RangeTblEntry *rte = makeNode(RangeTblEntry);
        rte->rtekind = k;
        // The relation, join type, CTE name and level are set on every entry, whatever its kind. A
        // relation must still add only 1259 after its kind, so fields that belong to another kind
        // are shown to be ignored.
        rte->relid = 1259;
        Query *sub = makeNode(Query);
        sub->commandType = CommandType::Select;
        rte->subquery = k == RE_SUBQUERY ? sub : nullptr;
        rte->jointype = (JoinKind) 2;
        rte->funcexpr = k == RE_FUNCTION ? field(90) : nullptr;
        rte->values_lists = k == RE_VALUES ? leaves(91, 1) : nullptr;
        rte->ctename = pstrdup("c");
        rte->ctelevelsup = 1;
        q->rtable = lappend(q->rtable, rte);
    }
    // An empty FromExpr adds its tag and nothing else, since its list and its condition are null.
    FromExpr *from = makeNode(FromExpr);
    q->jointree = from;
    // The leaf numbers from 1 to 10 follow the order in which the walk has to visit these members,
    // which is not the order of the clauses in SQL: RETURNING comes second and the set operations
    // last.
    q->targetList = leaves(1, 1);
    q->returningList = leaves(2, 1);
    q->groupClause = leaves(3, 1);
    q->havingQual = field(4);
    q->windowClause = leaves(5, 1);
    q->distinctClause = leaves(6, 1);
    q->sortClause = leaves(7, 1);
    q->limitOffset = field(8);
    q->limitCount = field(9);
    q->setOperations = field(10);
    q->rowMarks = leaves(11, 1);   /* not part of the fingerprint */
    q->resultRelation = 3;         /* nor this */

    Bytes e;
    e.u32((uint32) CommandType::Select);
    // The CTE list is walked as an ordinary list and so begins with a list tag.
    e.tag(T_List).tag(T_CommonTableExpr).str("c").u32((uint32) CommandType::Select);
    // Range table entries are written directly: the kind in four bytes and then its own fields,
    // with no tag for the table or for an entry.
    e.u32(RE_RELATION).u32(1259);
    e.u32(RE_SUBQUERY).u32((uint32) CommandType::Select);
    e.u32(RE_JOIN).u32(2);
    e.u32(RE_FUNCTION).add(leaf_bytes(90));
    e.u32(RE_VALUES).add(leaves_bytes(91, 1));
    // A reference to a CTE is its name and its level, so equal names from different query levels
    // stay apart.
    e.u32(RE_CTE).str("c").u32(1);
    e.tag(T_FromExpr);
    e.add(leaves_bytes(1, 1)).add(leaves_bytes(2, 1)).add(leaves_bytes(3, 1)).add(leaf_bytes(4));
    e.add(leaves_bytes(5, 1)).add(leaves_bytes(6, 1)).add(leaves_bytes(7, 1));
    e.add(leaf_bytes(8)).add(leaf_bytes(9)).add(leaf_bytes(10));
    EXPECT_EQ(jumbled_query(q), e.b);
}

TEST_F(QxssJumbleLayout, FullBufferIsFoldedIntoItsHash)
{
    // Six bytes more than the buffer holds, enough to force exactly one fold.
    std::vector<unsigned char> data(JUMBLE_SIZE + 6);
    // Steps of 7 repeat only after 256 bytes, so bytes that were moved or lost are likely to show
    // in the comparisons.
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (unsigned char) (i * 7);
    FingerprintState jstate;
    InitFingerprintState(&jstate);
    AppendJumble(&jstate, data.data(), JUMBLE_SIZE);
    EXPECT_EQ(jstate.jumble_len, JUMBLE_SIZE);
    /* Exactly full: folded only when more comes. */
    AppendJumble(&jstate, data.data() + JUMBLE_SIZE, 6);
    // After the fold the buffer holds the 4 bytes of the hash and the 6 new bytes.
    ASSERT_EQ(jstate.jumble_len, 10u);
    // The hash covers the full buffer as it was before the seventh append byte range began,
    // computed here independently from the source data.
    uint32 folded = hash_any(data.data(), (int) JUMBLE_SIZE);
    EXPECT_EQ(memcmp(jstate.jumble, &folded, 4), 0);
    EXPECT_EQ(memcmp(jstate.jumble + 4, data.data() + JUMBLE_SIZE, 6), 0);

    /* The same material appended a byte at a time gives the same identifier. */
    FingerprintState again;
    InitFingerprintState(&again);
    for (unsigned char c : data)
        AppendJumble(&again, &c, 1);
    // The point of folding depends only on the number of bytes so far and not on how they were
    // split into calls. Otherwise the same statement could get different identifiers.
    EXPECT_EQ(FingerprintQueryId(&again), FingerprintQueryId(&jstate));
}

TEST_F(QxssJumbleLayout, UnknownRangeEntryKindIsAnError)
{
    Query *q = makeNode(Query);
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    // A kind the walk has no branch for. It must raise an error, because skipping the entry would
    // let statements with different tables share an identifier.
    rte->rtekind = (RangeEntryKind) 9;
    q->rtable = lappend(nullptr, rte);
    // attempt turns the raised error into text, with the error code first and the message after
    // it; nothing follows the slash in this case.
    EXPECT_EQ(attempt([&] { jumbled_query(q); }), "XX000 unrecognized RTE kind: 9 / ");
}

} // namespace
