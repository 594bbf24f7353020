// The PL/qxSQL parser: hand-written recursive descent over the scanner's
// tokens that builds the statement tree and declares the block variables.
// SQL inside statements is cut out as text and only checked for syntax here;
// it is parsed against the variables when its plan is first prepared.
#include "corvex.h"

#include "plqxsql.h"
#include "pl_scanner.h"

#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "lib/stringinfo.h"
#include "mb/qx_wchar.h"
#include "nodes/makefuncs.h"
#include "parser/parser.h"
#include "parser/scanner.h"
#include "storage/lock.h"
#include "utils/format_type.h"
#include "parser/parse_type.h"
#include "tcop/tcopprot.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/lsyscache.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

/* An enclosing block or loop, for EXIT and CONTINUE. */
struct LabelScope {
    const char *label;
    bool is_loop;
    LabelScope *outer;
};

struct Parser {
    PlTokens t;
    int pos;
    PlFunction *func;
    PlNsItem *ns;
    LabelScope *labels;
    int case_count;
    int in_handler; /* nesting of exception handlers around the statement */
    int *lineno;    /* the line being read, where the compilation's error context finds it */

    const PlToken &peek(int k = 0) const
    {
        int p = pos + k;
        return t.toks[p < t.ntoks ? p : t.ntoks - 1];
    }
    const PlToken &next()
    {
        const PlToken &tok = peek();
        *lineno = tok.lineno;
        if (pos < t.ntoks - 1)
            pos++;
        return tok;
    }
    bool is(const char *kw, int k = 0) const { return plqx_tok_is(peek(k), kw); }
    bool is_op(const char *op, int k = 0) const
    {
        const PlToken &tok = peek(k);
        return tok.kind == PlTokKind::Op && strcmp(tok.text, op) == 0;
    }
};

/*
 * The names and labels in force where a scope opens, put back where it
 * closes: every enter_scope has its leave_scope in the same function.
 */
struct Scope {
    PlNsItem *ns;
    LabelScope *labels;
    LabelScope label; /* a block's or loop's own */
};

void enter_scope(Parser &p, Scope &sc)
{
    sc.ns = p.ns;
    sc.labels = p.labels;
}

/* A block's or loop's scope: its label (or none) is a name and what EXIT and CONTINUE look for. */
void enter_label_scope(Parser &p, Scope &sc, const char *label, bool is_loop)
{
    enter_scope(p, sc);
    p.ns = plqx_ns_add(p.ns, PlNsKind::Label, -1, label != nullptr ? label : "");
    sc.label = LabelScope{label, is_loop, p.labels};
    p.labels = &sc.label;
}

void leave_scope(Parser &p, const Scope &sc)
{
    p.ns = sc.ns;
    p.labels = sc.labels;
}

[[noreturn]] void syntax_error(Parser &p, const PlToken &tok)
{
    *p.lineno = tok.lineno;
    if (tok.kind == PlTokKind::Eof)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("syntax error at end of input")));
    ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("syntax error at or near \"%s\"",
                                                            pnstrdup(p.t.src + tok.start, size_t(tok.end - tok.start)))));
}

void expect_kw(Parser &p, const char *kw)
{
    if (!p.is(kw))
        syntax_error(p, p.peek());
    p.next();
}

void expect_op(Parser &p, const char *op)
{
    if (!p.is_op(op))
        syntax_error(p, p.peek());
    p.next();
}

const char *slice(const Parser &p, int from_tok, int to_tok)
{
    int start = p.t.toks[from_tok].start;
    int end = p.t.toks[to_tok].start;
    /* to_tok's start, but not past trailing white space or comments of the last token */
    if (to_tok > from_tok)
        end = p.t.toks[to_tok - 1].end;
    return pnstrdup(p.t.src + start, size_t(end > start ? end - start : 0));
}

/* SQL text of the body being checked: where it starts, and the lines of an INTO clause cut out of it. */
struct SqlText {
    const char *query;
    int lineno;
    int cut_at;    /* offset in query where the cut was, or -1 */
    int cut_lines; /* line breaks the cut text had */
    int *report_lineno; /* the parser's line, set to the error's */
};

/*
 * Reports a syntax error of SQL text at its own position, as a query of its
 * own (the client's statement is the CREATE FUNCTION, not this text), and at
 * the body's line of that position.
 */
void check_sql_syntax_callback(void *arg)
{
    const auto *text = static_cast<const SqlText *>(arg);
    int pos = geterrposition();
    if (pos > 0) {
        errposition(0);
        internalerrposition(pos);
        internalerrquery(text->query);
        int line = text->lineno;
        /* the position counts characters */
        const char *c = text->query;
        const char *cut = text->cut_at >= 0 ? text->query + text->cut_at : nullptr;
        for (int k = 1; k < pos && *c != '\0'; k++) {
            if (cut != nullptr && c >= cut) {
                line += text->cut_lines;
                cut = nullptr;
            }
            if (*c == '\n')
                line++;
            c += qx_mblen(c);
        }
        *text->report_lineno = line;
    }
}

void check_sql_syntax(Parser &p, const char *query, int lineno, int cut_at, int cut_lines)
{
    SqlText text{query, lineno, cut_at, cut_lines, p.lineno};
    *p.lineno = lineno;
    ErrorContextScope context(check_sql_syntax_callback, &text);
    (void) raw_parser(query);
}

/*
 * Reads tokens up to one of the terminators at nesting depth 0 (a keyword,
 * or an operator such as ";" or ".."); returns the index of the terminator.
 * CASE ... END inside the text nests, so that its THEN and END do not end it.
 */
int scan_until(Parser &p, const char *const *terms, int nterms)
{
    int depth = 0;
    int casedepth = 0;
    for (int k = p.pos;; k++) {
        const PlToken &tok = p.t.toks[k];
        if (tok.kind == PlTokKind::Eof)
            return k;
        if (tok.kind == PlTokKind::Op) {
            if (strcmp(tok.text, "(") == 0 || strcmp(tok.text, "[") == 0) {
                depth++;
                continue;
            }
            if (strcmp(tok.text, ")") == 0 || strcmp(tok.text, "]") == 0) {
                depth--;
                if (depth < 0)
                    return k;
                continue;
            }
        }
        if (depth > 0)
            continue;
        if (plqx_tok_is(tok, "case")) {
            casedepth++;
            continue;
        }
        if (casedepth > 0) {
            if (plqx_tok_is(tok, "end"))
                casedepth--;
            continue;
        }
        for (int i = 0; i < nterms; i++) {
            const char *term = terms[i];
            bool match = isalpha(static_cast<unsigned char>(term[0]))
                             ? plqx_tok_is(tok, term)
                             : tok.kind == PlTokKind::Op && strcmp(tok.text, term) == 0;
            if (match)
                return k;
        }
    }
}

/* Reads up to token end, which is left as the next token. */
void skip_to(Parser &p, int end)
{
    while (p.pos < end)
        p.next();
}

PlExpr *make_expr(Parser &p, const char *query, int lineno)
{
    auto *expr = static_cast<PlExpr *>(palloc0(sizeof(PlExpr)));
    expr->query = query;
    expr->ns = p.ns;
    expr->func = p.func;
    expr->lineno = lineno;
    p.func->fn_exprs = lappend(p.func->fn_exprs, expr);
    return expr;
}

/*
 * SQL text cut from the body, from line lineno: checked, made an expression,
 * and read up to token end, its terminator.
 */
PlExpr *finish_sql(Parser &p, const char *query, int lineno, int end, int cut_at = -1, int cut_lines = 0)
{
    check_sql_syntax(p, query, lineno, cut_at, cut_lines);
    PlExpr *expr = make_expr(p, query, lineno);
    skip_to(p, end);
    return expr;
}

/* prefix, the text up to a terminator (left as the next token; the text must not be empty), suffix. */
PlExpr *read_sql_until(Parser &p, const char *const *terms, int nterms, const char *prefix, const char *suffix)
{
    int start = p.pos;
    int end = scan_until(p, terms, nterms);
    if (end == start)
        syntax_error(p, p.t.toks[end]);
    return finish_sql(p, psprintf("%s%s%s", prefix, slice(p, start, end), suffix), p.t.toks[start].lineno, end);
}

/* An expression up to a terminator, which is left as the next token; it must not be empty. */
PlExpr *read_expr(Parser &p, const char *const *terms, int nterms)
{
    return read_sql_until(p, terms, nterms, "SELECT ", "");
}

PlExpr *read_expr_until(Parser &p, const char *term)
{
    const char *terms[] = {term};
    return read_expr(p, terms, 1);
}

/* The datum a variable reference (one to three names) stands for, or -1. */
int lookup_target(Parser &p, int *ntoks_used)
{
    *ntoks_used = 0;
    const PlToken &t0 = p.peek();
    if (t0.kind == PlTokKind::Param) {
        int used = 0;
        PlNsItem *item = plqx_ns_lookup(p.ns, t0.text, nullptr, &used);
        if (item == nullptr || item->kind == PlNsKind::Label)
            return -1;
        *ntoks_used = 1;
        return item->itemno;
    }
    if (t0.kind != PlTokKind::Ident)
        return -1;
    const char *names[3] = {t0.text, nullptr, nullptr};
    int nnames = 1;
    while (nnames < 3 && p.is_op(".", 2 * nnames - 1) && p.peek(2 * nnames).kind == PlTokKind::Ident) {
        names[nnames] = p.peek(2 * nnames).text;
        nnames++;
    }
    int used = 0;
    PlNsItem *item = plqx_ns_lookup(p.ns, names[0], names[1], &used);
    if (item == nullptr || item->kind == PlNsKind::Label)
        return -1;
    int dno = item->itemno;
    int consumed = used;
    if (item->kind == PlNsKind::Rec && used < nnames) {
        dno = plqx_recfield(p.func, dno, names[used]);
        consumed++;
    }
    *ntoks_used = 2 * consumed - 1;
    return dno;
}

/* A variable that a statement may assign to; 42601 for a constant. */
void check_assignable(Parser &p, int dno)
{
    PlDatum *d = p.func->datums[dno];
    if (d->kind == PlDatumKind::RecField)
        d = p.func->datums[d->recparent];
    if (d->isconst)
        ereport(ERROR, (errcode(ERRCODE_ERROR_IN_ASSIGNMENT), errmsg("\"%s\" is declared CONSTANT", d->refname)));
}

/* The targets of INTO or a FOR loop: a record or row variable alone, or scalars made into a row. */
int read_into_target(Parser &p)
{
    int dnos[FUNC_MAX_ARGS];
    int n = 0;
    for (;;) {
        int used;
        const PlToken &tok = p.peek();
        int dno = lookup_target(p, &used);
        if (dno < 0) {
            if (tok.kind == PlTokKind::Ident)
                ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                                errmsg("\"%s\" is not a known variable", tok.text)));
            syntax_error(p, tok);
        }
        check_assignable(p, dno);
        for (int i = 0; i < used; i++)
            p.next();
        if (n == FUNC_MAX_ARGS)
            ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("too many INTO variables specified")));
        dnos[n++] = dno;
        if (!p.is_op(","))
            break;
        p.next();
    }
    if (n == 1) {
        PlDatum *d = p.func->datums[dnos[0]];
        if (d->kind == PlDatumKind::Rec || d->kind == PlDatumKind::Row)
            return dnos[0];
    }
    for (int i = 0; i < n; i++) {
        PlDatum *d = p.func->datums[dnos[i]];
        if (d->kind == PlDatumKind::Rec || d->kind == PlDatumKind::Row)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("\"%s\" is not a scalar variable", d->refname),
                            errdetail("A record or row variable cannot be part of a multiple-item INTO list.")));
    }
    PlDatum *row = plqx_new_datum(p.func, PlDatumKind::Row, "*internal*", *p.lineno);
    row->nfields = n;
    row->varnos = static_cast<int *>(palloc(sizeof(int) * size_t(n)));
    memcpy(row->varnos, dnos, sizeof(int) * size_t(n));
    return row->dno;
}

/* A statement of kind's struct T, zeroed but for the datum numbers, which are -1 (none) until set. */
template <typename T>
T *new_stmt(PlStmtKind kind, int lineno)
{
    auto *s = static_cast<T *>(palloc0(sizeof(T)));
    s->kind = kind;
    s->lineno = lineno;
    if constexpr (requires { s->target; })
        s->target = -1;
    if constexpr (requires { s->varno; })
        s->varno = -1;
    if constexpr (requires { s->t_varno; })
        s->t_varno = -1;
    if constexpr (requires { s->curvar; })
        s->curvar = -1;
    return s;
}

List *parse_stmts(Parser &p);
PlStmtBlock *parse_block(Parser &p, const char *label, int lineno);
char *literal_text(const PlToken &tok);
bool valid_sqlstate(const char *code);
void read_sql_stmt(Parser &p, PlSqlPart *s, const char *prefix);
void read_dynamic(Parser &p, PlSqlPart *s, bool allow_into, const char *end);

const char *const kStmtEnds[] = {"end", "else", "elsif", "elseif", "when", "exception"};

/* type_name -> any text the catalog's type parser reads (read up to token end, the terminator) */
PlTypeSpec read_type_name(Parser &p, int end)
{
    PlTypeSpec type = plqx_plain_type(InvalidOid);
    parseTypeString(slice(p, p.pos, end), &type.type, &type.typmod);
    skip_to(p, end);
    return type;
}

/* Whether the type text from start to end is name{.name} % {TYPE | ROWTYPE}. */
bool is_type_ref(const Parser &p, int start, int end)
{
    if (end - start < 3)
        return false;
    const PlToken &pct = p.t.toks[end - 2];
    const PlToken &kw = p.t.toks[end - 1];
    return pct.kind == PlTokKind::Op && strcmp(pct.text, "%") == 0 &&
           (plqx_tok_is(kw, "type") || plqx_tok_is(kw, "rowtype"));
}

/* name{.name}, from start to the "%" at pct: the names (a parameter by number, $0 too, names a variable alone) */
List *read_type_ref_names(Parser &p, int start, int pct, bool rowtype)
{
    List *names = NIL;
    for (int k = start; k < pct; k++) {
        const PlToken &tok = p.t.toks[k];
        if ((k - start) % 2 == 0) {
            bool param = tok.kind == PlTokKind::Param && pct - start == 1 && !rowtype;
            if (tok.kind != PlTokKind::Ident && !param)
                syntax_error(p, tok);
            names = lappend(names, makeString(pstrdup(tok.text)));
        } else if (!(tok.kind == PlTokKind::Op && strcmp(tok.text, ".") == 0)) {
            syntax_error(p, tok);
        }
    }
    return names;
}

/* copied_type -> var %TYPE | [label.]var %TYPE | [schema.]tbl.col %TYPE: a variable's type first, else a column's */
PlTypeSpec copied_type(Parser &p, List *names)
{
    int used = 0;
    const char *n1 = strVal(linitial(names));
    const char *n2 = list_length(names) > 1 ? strVal(lsecond(names)) : nullptr;
    PlNsItem *item = plqx_ns_lookup(p.ns, n1, n2, &used);
    if (item != nullptr && item->kind != PlNsKind::Label && used == list_length(names))
        return p.func->datums[item->itemno]->declared;
    if (list_length(names) < 2)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("variable \"%s\" does not exist", n1)));
    List *relnames = list_truncate(list_copy(names), list_length(names) - 1);
    const char *colname = strVal(llast(names));
    Oid relid = RangeVarGetRelid(makeRangeVarFromNameList(relnames), NoLock, false);
    int16 attnum = get_attnum(relid, colname);
    if (attnum <= 0)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                        errmsg("column \"%s\" of relation \"%s\" does not exist", colname,
                               NameListToString(relnames))));
    PlTypeSpec type{};
    get_atttypetypmodcoll(relid, attnum, &type.type, &type.typmod, &type.collation);
    return type;
}

/* row_type -> [schema.]tbl %ROWTYPE: the table's composite type */
PlTypeSpec row_type(List *names)
{
    Oid relid = RangeVarGetRelid(makeRangeVarFromNameList(names), NoLock, false);
    PlTypeSpec type = plqx_plain_type(get_rel_type_id(relid));
    if (!OidIsValid(type.type))
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("relation \"%s\" does not have a composite type", NameListToString(names))));
    return type;
}

/* decl_type -> copied_type | row_type | type_name (read up to what follows the type) */
PlTypeSpec read_decl_type(Parser &p)
{
    static const char *const terms[] = {";", ":=", "=", "default", "not", "collate"};
    int start = p.pos;
    int end = scan_until(p, terms, 6);
    if (end == start)
        syntax_error(p, p.t.toks[end]);
    if (!is_type_ref(p, start, end))
        return read_type_name(p, end);
    bool rowtype = plqx_tok_is(p.t.toks[end - 1], "rowtype");
    List *names = read_type_ref_names(p, start, end - 2, rowtype);
    PlTypeSpec type = rowtype ? row_type(names) : copied_type(p, names);
    skip_to(p, end);
    return type;
}

/* alias_decl -> name ALIAS FOR var ; (read from ALIAS) */
void parse_alias_decl(Parser &p, const char *name)
{
    p.next();
    expect_kw(p, "for");
    int used;
    int dno = lookup_target(p, &used);
    if (dno < 0)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("variable \"%s\" does not exist",
                               pnstrdup(p.t.src + p.peek().start, size_t(p.peek().end - p.peek().start)))));
    for (int i = 0; i < used; i++)
        p.next();
    PlDatum *d = p.func->datums[dno];
    PlNsKind kind = d->kind == PlDatumKind::Rec   ? PlNsKind::Rec
                    : d->kind == PlDatumKind::Row ? PlNsKind::Row
                                                  : PlNsKind::Var;
    p.ns = plqx_ns_add(p.ns, kind, dno, name);
    expect_op(p, ";");
}

bool at_cursor_decl(const Parser &p)
{
    return p.is("cursor") || (p.is("scroll") && p.is("cursor", 1)) ||
           (p.is("no") && p.is("scroll", 1) && p.is("cursor", 2));
}

/* cursor_args -> ( name type {, name type} ): variables of the query alone, added to the names in force */
void read_cursor_args(Parser &p, PlDatum *d)
{
    p.next();
    int argnos[FUNC_MAX_ARGS];
    int nargs = 0;
    for (;;) {
        const PlToken &an = p.next();
        if (an.kind != PlTokKind::Ident)
            syntax_error(p, an);
        static const char *const argterms[] = {",", ")"};
        int end = scan_until(p, argterms, 2);
        if (end == p.pos)
            syntax_error(p, p.t.toks[end]);
        PlTypeSpec argtype = read_type_name(p, end);
        if (nargs == FUNC_MAX_ARGS)
            ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("too many cursor arguments")));
        argnos[nargs] = plqx_build_variable(p.func, an.text, an.lineno, argtype);
        p.ns = plqx_ns_add(p.ns, PlNsKind::Var, argnos[nargs], an.text);
        nargs++;
        if (p.is_op(")"))
            break;
        expect_op(p, ",");
    }
    p.next();
    d->cursor_nargs = nargs;
    d->cursor_argvarnos = static_cast<int *>(palloc(sizeof(int) * size_t(nargs)));
    memcpy(d->cursor_argvarnos, argnos, sizeof(int) * size_t(nargs));
}

/* cursor_decl -> name [[NO] SCROLL] CURSOR [cursor_args] {FOR | IS} query ; (read from after the name) */
void parse_cursor_decl(Parser &p, const char *name, int lineno, List **initvars)
{
    int options = 0;
    if (p.is("no")) {
        options = CURSOR_OPT_NO_SCROLL;
        p.next();
        p.next();
    } else if (p.is("scroll")) {
        options = CURSOR_OPT_SCROLL;
        p.next();
    }
    p.next();
    int dno = plqx_build_variable(p.func, name, lineno, plqx_plain_type(REFCURSOROID));
    PlDatum *d = p.func->datums[dno];
    d->cursor_options = options;
    Scope qs;
    enter_scope(p, qs);
    if (p.is_op("("))
        read_cursor_args(p, d);
    if (!p.is("for") && !p.is("is"))
        syntax_error(p, p.peek());
    p.next();
    PlSqlPart tmp{};
    tmp.target = -1;
    read_sql_stmt(p, &tmp, nullptr);
    leave_scope(p, qs);
    if (tmp.into)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("a cursor's query cannot have INTO")));
    d->cursor_query = tmp.query;
    p.ns = plqx_ns_add(p.ns, PlNsKind::Var, dno, name);
    *initvars = lappend_int(*initvars, dno);
}

/* COLLATE name[.name]: the collation, for a type that has one (read from COLLATE) */
Oid read_decl_collation(Parser &p, Oid typoid)
{
    p.next();
    List *collname = NIL;
    for (;;) {
        const PlToken &tok = p.next();
        if (tok.kind != PlTokKind::Ident)
            syntax_error(p, tok);
        collname = lappend(collname, makeString(pstrdup(tok.text)));
        if (!p.is_op("."))
            break;
        p.next();
    }
    Oid collation = get_collation_oid(collname, false);
    if (!type_is_collatable(typoid))
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("collations are not supported by type %s", format_type_be(typoid))));
    return collation;
}

/* var_decl -> name [CONSTANT] type [COLLATE name] [NOT NULL] [{:= | = | DEFAULT} expr] ; (read from after the name) */
void parse_var_decl(Parser &p, const char *name, int lineno, List **initvars)
{
    bool isconst = false;
    if (p.is("constant")) {
        isconst = true;
        p.next();
    }
    PlTypeSpec type = read_decl_type(p);
    if (p.is("collate"))
        type.collation = read_decl_collation(p, type.type);
    bool notnull = false;
    if (p.is("not")) {
        p.next();
        expect_kw(p, "null");
        notnull = true;
    }
    int dno = plqx_build_variable(p.func, name, lineno, type);
    PlDatum *d = p.func->datums[dno];
    d->isconst = isconst;
    d->notnull = notnull;
    if (p.is_op(":=") || p.is_op("=") || p.is("default")) {
        p.next();
        d->default_val = read_expr_until(p, ";");
    } else if (notnull && d->kind == PlDatumKind::Var) {
        ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
                        errmsg("variable \"%s\" must have a default value, since it's declared NOT NULL", name)));
    }
    expect_op(p, ";");
    /* the default may not see the variable itself: it is added to the names after */
    p.ns = plqx_ns_add(p.ns, d->kind == PlDatumKind::Rec ? PlNsKind::Rec : PlNsKind::Var, dno, name);
    *initvars = lappend_int(*initvars, dno);
}

/*
 * decls -> {alias_decl | cursor_decl | var_decl} up to BEGIN; the variables
 * to set up at the block's entry, in order, are appended to initvars.
 */
void parse_declarations(Parser &p, List **initvars)
{
    while (!p.is("begin")) {
        CHECK_FOR_INTERRUPTS();
        const PlToken &nametok = p.peek();
        if (p.is_op("<<") || nametok.kind != PlTokKind::Ident)
            syntax_error(p, nametok);
        p.next();
        if (p.is("alias"))
            parse_alias_decl(p, nametok.text);
        else if (at_cursor_decl(p))
            parse_cursor_decl(p, nametok.text, nametok.lineno, initvars);
        else
            parse_var_decl(p, nametok.text, nametok.lineno, initvars);
    }
}

/* END [label] of a block or END LOOP [label]: the label must match. */
void check_end_label(Parser &p, const char *label)
{
    const PlToken &tok = p.peek();
    if (tok.kind != PlTokKind::Ident || p.is_op(";"))
        return;
    /* a keyword where the ";" belongs is a missing ";", not a label */
    static const char *const reserved[] = {"end", "begin", "declare", "if", "loop", "else", "elsif",
                                           "when", "exception", "return", "for", "while", "case"};
    for (const char *kw : reserved)
        if (plqx_tok_is(tok, kw))
            syntax_error(p, tok);
    if (label == nullptr)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("end label \"%s\" specified for unlabelled block", tok.text)));
    if (strcmp(label, tok.text) != 0)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("end label \"%s\" differs from block's label \"%s\"", tok.text, label)));
    p.next();
}

/* The 'code' after SQLSTATE: five digits or capital letters. */
const char *read_sqlstate_code(Parser &p)
{
    const PlToken &code = p.next();
    if (code.kind != PlTokKind::String)
        syntax_error(p, code);
    char *text = literal_text(code);
    if (!valid_sqlstate(text))
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("invalid SQLSTATE code")));
    return text;
}

/* handlers -> WHEN cond {OR cond} THEN stmts {WHEN cond {OR cond} THEN stmts}, after EXCEPTION */
void parse_handlers(Parser &p, PlStmtBlock *s)
{
    /* SQLSTATE and SQLERRM: variables of the handlers only */
    Scope sc;
    enter_scope(p, sc);
    s->sqlstate_varno = plqx_build_variable(p.func, "sqlstate", p.peek().lineno, plqx_plain_type(TEXTOID));
    s->sqlerrm_varno = plqx_build_variable(p.func, "sqlerrm", p.peek().lineno, plqx_plain_type(TEXTOID));
    p.ns = plqx_ns_add(p.ns, PlNsKind::Var, s->sqlstate_varno, "sqlstate");
    p.ns = plqx_ns_add(p.ns, PlNsKind::Var, s->sqlerrm_varno, "sqlerrm");
    p.in_handler++;
    if (!p.is("when"))
        syntax_error(p, p.peek());
    while (p.is("when")) {
        p.next();
        auto *h = static_cast<PlHandler *>(palloc0(sizeof(PlHandler)));
        for (;;) {
            auto *c = static_cast<PlCondition *>(palloc0(sizeof(PlCondition)));
            const PlToken &tok = p.next();
            if (plqx_tok_is(tok, "sqlstate")) {
                const char *text = read_sqlstate_code(p);
                c->sqlerrstate = sqlstate_from_text(text);
                c->is_class = strcmp(text + 2, "000") == 0;
            } else if (plqx_tok_is(tok, "others")) {
                c->others = true;
            } else if (tok.kind == PlTokKind::Ident) {
                bool known = false;
                for (const ErrcodeEntry *e = errcode_table; e->condition_name != nullptr; e++)
                    if (strcmp(e->condition_name, tok.text) == 0) {
                        /* a name may stand for more than one code: each is a condition */
                        if (known) {
                            h->conds = lappend(h->conds, c);
                            c = static_cast<PlCondition *>(palloc0(sizeof(PlCondition)));
                        }
                        c->sqlerrstate = e->sqlerrcode;
                        c->is_class = ERRCODE_IS_CATEGORY(e->sqlerrcode);
                        known = true;
                    }
                if (!known)
                    ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                                    errmsg("unrecognized exception condition \"%s\"", tok.text)));
            } else {
                syntax_error(p, tok);
            }
            h->conds = lappend(h->conds, c);
            if (!p.is("or"))
                break;
            p.next();
        }
        expect_kw(p, "then");
        h->stmts = parse_stmts(p);
        s->handlers = lappend(s->handlers, h);
    }
    p.in_handler--;
    leave_scope(p, sc);
}

/* block -> [DECLARE decls] BEGIN stmts [EXCEPTION handlers] END [label] */
PlStmtBlock *parse_block(Parser &p, const char *label, int lineno)
{
    auto *s = new_stmt<PlStmtBlock>(PlStmtKind::Block, lineno);
    s->label = label;
    Scope sc;
    enter_label_scope(p, sc, label, false);
    List *initvars = NIL;
    if (p.is("declare")) {
        p.next();
        parse_declarations(p, &initvars);
    }
    expect_kw(p, "begin");
    s->body = parse_stmts(p);
    if (p.is("exception")) {
        p.next();
        parse_handlers(p, s);
    }
    expect_kw(p, "end");
    check_end_label(p, label);
    s->n_initvars = list_length(initvars);
    s->initvarnos = static_cast<int *>(palloc(sizeof(int) * size_t(s->n_initvars + 1)));
    int i = 0;
    ListItem *lc;
    foreach (lc, initvars)
        s->initvarnos[i++] = lfirst_int(lc);
    leave_scope(p, sc);
    return s;
}

/* An SQL statement up to ";", with its INTO clause taken out. */
void read_sql_stmt(Parser &p, PlSqlPart *s, const char *prefix)
{
    int start = p.pos;
    static const char *const semi[] = {";"};
    int end = scan_until(p, semi, 1);
    if (end == start)
        syntax_error(p, p.t.toks[end]);
    bool is_insert = plqx_tok_is(p.t.toks[start], "insert");
    bool skipped_insert_into = false;
    int into_start = -1, into_end = -1;
    int depth = 0;
    for (int k = start; k < end; k++) {
        const PlToken &tok = p.t.toks[k];
        if (tok.kind == PlTokKind::Op && (strcmp(tok.text, "(") == 0 || strcmp(tok.text, "[") == 0))
            depth++;
        else if (tok.kind == PlTokKind::Op && (strcmp(tok.text, ")") == 0 || strcmp(tok.text, "]") == 0))
            depth--;
        if (depth != 0 || !plqx_tok_is(tok, "into"))
            continue;
        if (is_insert && !skipped_insert_into) {
            skipped_insert_into = true;
            continue;
        }
        if (into_start >= 0)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("INTO specified more than once")));
        into_start = k;
        int save = p.pos;
        p.pos = k + 1;
        if (p.is("strict")) {
            s->strict = true;
            p.next();
        }
        s->target = read_into_target(p);
        s->into = true;
        into_end = p.pos;
        p.pos = save;
        k = into_end - 1;
    }
    StringInfoData buf;
    initStringInfo(&buf);
    if (prefix != nullptr)
        appendStringInfoString(&buf, prefix);
    int cut_at = -1, cut_lines = 0;
    if (into_start >= 0) {
        if (into_start > start)
            appendStringInfoString(&buf, slice(p, start, into_start));
        cut_at = buf.len;
        appendStringInfoChar(&buf, ' ');
        if (into_end < end) {
            /* the lines from the end of the text before INTO to the start of the text after it */
            int from = into_start > start ? p.t.toks[into_start - 1].end : p.t.toks[into_start].start;
            for (int i = from; i < p.t.toks[into_end].start; i++)
                if (p.t.src[i] == '\n')
                    cut_lines++;
            appendStringInfoString(&buf, slice(p, into_end, end));
        }
    } else {
        appendStringInfoString(&buf, slice(p, start, end));
    }
    s->query = finish_sql(p, buf.data, p.t.toks[start].lineno, end, cut_at, cut_lines);
    expect_op(p, ";");
}

/* The text of an SQL string literal token ('...', E'...', $tag$...$tag$). */
char *literal_text(const PlToken &tok)
{
    const char *s = tok.text;
    size_t len = strlen(s);
    if (s[0] == '$') {
        const char *body = strchr(s + 1, '$') + 1;
        size_t taglen = size_t(body - s);
        return pnstrdup(body, len - 2 * taglen);
    }
    bool escapes = s[0] == 'e' || s[0] == 'E' || (s[0] == '\'' && !standard_conforming_strings);
    const char *q = strchr(s, '\'');
    StringInfoData buf;
    initStringInfo(&buf);
    for (const char *c = q + 1; c < s + len - 1; c++) {
        if (*c == '\'' && c[1] == '\'') {
            appendStringInfoChar(&buf, '\'');
            c++;
        } else if (escapes && *c == '\\' && c + 1 < s + len - 1) {
            c++;
            switch (*c) {
            case 'n':
                appendStringInfoChar(&buf, '\n');
                break;
            case 't':
                appendStringInfoChar(&buf, '\t');
                break;
            case 'r':
                appendStringInfoChar(&buf, '\r');
                break;
            case 'b':
                appendStringInfoChar(&buf, '\b');
                break;
            case 'f':
                appendStringInfoChar(&buf, '\f');
                break;
            default:
                appendStringInfoChar(&buf, *c);
                break;
            }
        } else {
            appendStringInfoChar(&buf, *c);
        }
    }
    return buf.data;
}

bool valid_sqlstate(const char *code)
{
    if (strlen(code) != 5)
        return false;
    for (const char *c = code; *c != '\0'; c++)
        if (!isdigit(static_cast<unsigned char>(*c)) && !(*c >= 'A' && *c <= 'Z'))
            return false;
    return true;
}

/* The text expression of a dynamic query and its USING list, up to one of the terminators. */
void read_dynamic(Parser &p, PlSqlPart *s, bool allow_into, const char *end)
{
    const char *terms1[] = {"into", "using", end};
    s->dynquery = read_expr(p, terms1, 3);
    for (;;) {
        if (p.is("into") && allow_into && !s->into) {
            p.next();
            if (p.is("strict")) {
                s->strict = true;
                p.next();
            }
            s->target = read_into_target(p);
            s->into = true;
            continue;
        }
        if (p.is("using") && s->params == NIL) {
            p.next();
            const char *terms2[] = {",", "into", end};
            for (;;) {
                s->params = lappend(s->params, read_expr(p, terms2, 3));
                if (!p.is_op(","))
                    break;
                p.next();
            }
            continue;
        }
        break;
    }
}

/*
 * A code of the successful-completion class cannot be an error's: refused
 * where the RAISE names it literally (a computed one is raised as P0001).
 */
void check_raise_code(const PlStmtRaise *s, const char *name)
{
    if (s->elog_level < ERROR)
        return;
    int code = -1;
    if (valid_sqlstate(name)) {
        code = sqlstate_from_text(name);
    } else {
        for (const ErrcodeEntry *e = errcode_table; e->condition_name != nullptr; e++)
            if (strcmp(e->condition_name, name) == 0)
                code = e->sqlerrcode;
    }
    if (code >= 0 && ERRCODE_TO_CATEGORY(code) == ERRCODE_SUCCESSFUL_COMPLETION)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("SQLSTATE %s is a successful completion and cannot be raised as an error",
                               unpack_sql_state(code))));
}

/* raise_level -> DEBUG | LOG | INFO | NOTICE | WARNING | EXCEPTION; ERROR when none is given */
int read_raise_level(Parser &p)
{
    static const struct {
        const char *name;
        int level;
    } levels[] = {{"debug", DEBUG1}, {"log", LOG}, {"info", INFO}, {"notice", NOTICE}, {"warning", WARNING},
                  {"exception", ERROR}};
    for (const auto &l : levels)
        if (p.is(l.name)) {
            p.next();
            return l.level;
        }
    return ERROR;
}

/* raise_format -> 'format' [, expr ...]: an expression for each % of the format but %% (read after the format) */
void read_raise_format(Parser &p, PlStmtRaise *s)
{
    static const char *const terms[] = {",", ";", "using"};
    while (p.is_op(",")) {
        p.next();
        s->params = lappend(s->params, read_expr(p, terms, 3));
    }
    int expected = 0;
    for (const char *c = s->message; *c != '\0'; c++)
        if (*c == '%') {
            if (c[1] == '%')
                c++;
            else
                expected++;
        }
    if (expected > list_length(s->params))
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("too few parameters specified for RAISE")));
    if (expected < list_length(s->params))
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("too many parameters specified for RAISE")));
}

/* A condition's name in a RAISE: it must be a known one. */
const char *read_raise_condition(Parser &p, const PlStmtRaise *s)
{
    const PlToken &tok = p.next();
    bool known = false;
    for (const ErrcodeEntry *e = errcode_table; e->condition_name != nullptr; e++)
        if (strcmp(e->condition_name, tok.text) == 0)
            known = true;
    if (!known)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("unrecognized exception condition \"%s\"", tok.text)));
    check_raise_code(s, tok.text);
    return tok.text;
}

/* SQLSTATE 'code' in a RAISE (read from SQLSTATE) */
const char *read_raise_sqlstate(Parser &p, const PlStmtRaise *s)
{
    p.next();
    const char *text = read_sqlstate_code(p);
    check_raise_code(s, text);
    return text;
}

/* The kind of a RAISE option named by the token; each may be given once, and not beside what it repeats. */
int raise_option_kind(const PlStmtRaise *s, const PlToken &opt)
{
    static const struct {
        const char *name;
        int kind;
    } opts[] = {{"errcode", PLRAISE_ERRCODE}, {"message", PLRAISE_MESSAGE}, {"detail", PLRAISE_DETAIL},
                {"hint", PLRAISE_HINT}};
    int kind = 0;
    for (const auto &o : opts)
        if (plqx_tok_is(opt, o.name))
            kind = o.kind;
    if (kind == 0)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("unrecognized RAISE statement option \"%s\"", opt.text)));
    ListItem *lc;
    foreach (lc, s->options)
        if (static_cast<PlRaiseOption *>(lfirst(lc))->kind == kind)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("RAISE option already specified: %s", opt.text)));
    if ((kind == PLRAISE_MESSAGE && s->message != nullptr) || (kind == PLRAISE_ERRCODE && s->condname != nullptr))
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("RAISE option already specified: %s", opt.text)));
    return kind;
}

/* raise_using -> USING option {= | :=} expr {, option {= | :=} expr} (read from USING) */
void read_raise_using(Parser &p, PlStmtRaise *s)
{
    p.next();
    static const char *const terms[] = {",", ";"};
    for (;;) {
        const PlToken &opt = p.next();
        int kind = raise_option_kind(s, opt);
        if (!p.is_op("=") && !p.is_op(":="))
            syntax_error(p, p.peek());
        p.next();
        auto *o = static_cast<PlRaiseOption *>(palloc(sizeof(PlRaiseOption)));
        o->kind = kind;
        if (kind == PLRAISE_ERRCODE && p.peek().kind == PlTokKind::String && (p.is_op(",", 1) || p.is_op(";", 1)))
            check_raise_code(s, literal_text(p.peek()));
        o->expr = read_expr(p, terms, 2);
        s->options = lappend(s->options, o);
        if (!p.is_op(","))
            break;
        p.next();
    }
}

/* raise_stmt -> RAISE [raise_level] [raise_format | condition | SQLSTATE 'code'] [raise_using] ; */
PlStmt *parse_raise(Parser &p, const char *, int lineno)
{
    p.next();
    auto *s = new_stmt<PlStmtRaise>(PlStmtKind::Raise, lineno);
    s->elog_level = ERROR;
    if (p.is_op(";")) {
        p.next();
        return s; /* re-raise: only inside an exception handler */
    }
    s->elog_level = read_raise_level(p);
    const PlToken &tok = p.peek();
    if (tok.kind == PlTokKind::String) {
        p.next();
        s->message = literal_text(tok);
        read_raise_format(p, s);
    } else if (p.is("sqlstate")) {
        s->condname = read_raise_sqlstate(p, s);
    } else if (tok.kind == PlTokKind::Ident && !p.is("using")) {
        s->condname = read_raise_condition(p, s);
    } else if (!p.is("using")) {
        syntax_error(p, tok);
    }
    if (p.is("using"))
        read_raise_using(p, s);
    expect_op(p, ";");
    return s;
}

/* The refcursor variable a cursor statement names. */
int read_cursor_var(Parser &p)
{
    int used;
    const PlToken &tok = p.peek();
    int dno = lookup_target(p, &used);
    if (dno < 0 || p.func->datums[dno]->kind != PlDatumKind::Var || p.func->datums[dno]->declared.type != REFCURSOROID)
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("\"%s\" is not a cursor variable", pnstrdup(p.t.src + tok.start, size_t(tok.end - tok.start)))));
    for (int i = 0; i < used; i++)
        p.next();
    return dno;
}

/* A bound cursor's arguments in parentheses, as many as it declares. */
List *read_cursor_args(Parser &p, int curvar)
{
    PlDatum *d = p.func->datums[curvar];
    List *args = NIL;
    if (p.is_op("(")) {
        if (d->cursor_nargs == 0)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("cursor \"%s\" has no arguments", d->refname)));
        p.next();
        static const char *const terms[] = {",", ")"};
        for (;;) {
            args = lappend(args, read_expr(p, terms, 2));
            if (p.is_op(")"))
                break;
            expect_op(p, ",");
        }
        p.next();
    }
    if (list_length(args) != d->cursor_nargs)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        d->cursor_nargs > 0 && args == NIL ? errmsg("cursor \"%s\" has arguments", d->refname)
                                                           : errmsg("wrong number of arguments for cursor \"%s\"", d->refname)));
    return args;
}

/* row_source -> {query | EXECUTE expr [USING exprs]} ; where the rows are read by the statement, not INTO; what names it in the error */
void read_row_source(Parser &p, PlSqlPart *s, const char *what)
{
    if (p.is("execute")) {
        p.next();
        read_dynamic(p, s, false, ";");
        expect_op(p, ";");
        return;
    }
    read_sql_stmt(p, s, nullptr);
    if (s->into)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("%s cannot have INTO", what)));
}

/* open_stmt -> OPEN cursor [(args)] ; | OPEN cursor [[NO] SCROLL] FOR {query | EXECUTE expr [USING exprs]} ; */
PlStmt *parse_open(Parser &p, const char *, int lineno)
{
    p.next();
    auto *s = new_stmt<PlStmtOpen>(PlStmtKind::Open, lineno);
    s->curvar = read_cursor_var(p);
    PlDatum *d = p.func->datums[s->curvar];
    if (d->cursor_query != nullptr) {
        s->curargs = read_cursor_args(p, s->curvar);
        expect_op(p, ";");
        return s;
    }
    if (p.is("no") && p.is("scroll", 1)) {
        s->cursor_options = CURSOR_OPT_NO_SCROLL;
        p.next();
        p.next();
    } else if (p.is("scroll")) {
        s->cursor_options = CURSOR_OPT_SCROLL;
        p.next();
    }
    expect_kw(p, "for");
    read_row_source(p, s, "a cursor's query");
    return s;
}

/* close_stmt -> CLOSE cursor ; */
PlStmt *parse_close(Parser &p, const char *, int lineno)
{
    p.next();
    auto *s = new_stmt<PlStmtClose>(PlStmtKind::Close, lineno);
    s->curvar = read_cursor_var(p);
    expect_op(p, ";");
    return s;
}

/* fetch_stmt -> {FETCH | MOVE} [direction] [FROM | IN] cursor [INTO target] ; (INTO for FETCH only) */
PlStmt *parse_fetch(Parser &p, const char *, int lineno)
{
    const PlToken &first = p.next();
    auto *s = new_stmt<PlStmtFetch>(PlStmtKind::Fetch, lineno);
    s->is_move = plqx_tok_is(first, "move");
    s->fetch_direction = FETCH_FORWARD;
    s->how_many = 1;
    static const char *const from_in[] = {"from", "in"};
    /* the cursor itself comes next when FROM/IN is left out */
    auto cursor_next = [&] {
        return p.is("from") || p.is("in") || p.is_op(";", 1) || p.is("into", 1);
    };
    if (p.is("next")) {
        p.next();
    } else if (p.is("prior")) {
        p.next();
        s->fetch_direction = FETCH_BACKWARD;
    } else if (p.is("first")) {
        p.next();
        s->fetch_direction = FETCH_ABSOLUTE;
    } else if (p.is("last")) {
        p.next();
        s->fetch_direction = FETCH_ABSOLUTE;
        s->how_many = -1;
    } else if (p.is("absolute") || p.is("relative")) {
        s->fetch_direction = p.is("absolute") ? FETCH_ABSOLUTE : FETCH_RELATIVE;
        p.next();
        s->fetch_count = read_expr(p, from_in, 2);
    } else if (p.is("forward") || p.is("backward")) {
        if (p.is("backward"))
            s->fetch_direction = FETCH_BACKWARD;
        p.next();
        if (p.is("all")) {
            p.next();
            s->how_many = FETCH_ALL;
        } else if (!cursor_next()) {
            s->fetch_count = read_expr(p, from_in, 2);
        }
        if (!s->is_move && (s->how_many != 1 || s->fetch_count != nullptr))
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("FETCH statement cannot return multiple rows")));
    }
    if (p.is("from") || p.is("in"))
        p.next();
    s->curvar = read_cursor_var(p);
    if (!s->is_move) {
        expect_kw(p, "into");
        s->target = read_into_target(p);
    }
    expect_op(p, ";");
    return s;
}

/* block_stmt -> [<<label>>] block ; */
PlStmt *parse_block_stmt(Parser &p, const char *label, int lineno)
{
    PlStmtBlock *s = parse_block(p, label, lineno);
    expect_op(p, ";");
    return s;
}

/* LOOP stmts END LOOP [label] ; of a loop whose scope enter_label_scope opened, which this closes. */
template <typename Loop>
PlStmt *finish_loop(Parser &p, Loop *s, const char *label, const Scope &sc)
{
    expect_kw(p, "loop");
    s->body = parse_stmts(p);
    expect_kw(p, "end");
    expect_kw(p, "loop");
    check_end_label(p, label);
    expect_op(p, ";");
    s->label = label;
    leave_scope(p, sc);
    return s;
}

/* loop_stmt -> [<<label>>] LOOP stmts END LOOP [label] ; */
PlStmt *parse_loop(Parser &p, const char *label, int lineno)
{
    Scope sc;
    enter_label_scope(p, sc, label, true);
    return finish_loop(p, new_stmt<PlStmtLoop>(PlStmtKind::Loop, lineno), label, sc);
}

/* while_stmt -> [<<label>>] WHILE expr LOOP stmts END LOOP [label] ; */
PlStmt *parse_while(Parser &p, const char *label, int lineno)
{
    Scope sc;
    enter_label_scope(p, sc, label, true);
    p.next();
    auto *s = new_stmt<PlStmtLoop>(PlStmtKind::While, lineno);
    s->expr = read_expr_until(p, "loop");
    return finish_loop(p, s, label, sc);
}

/* foreach_stmt -> [<<label>>] FOREACH target [SLICE number] IN ARRAY expr LOOP stmts END LOOP [label] ; */
PlStmt *parse_foreach(Parser &p, const char *label, int lineno)
{
    Scope sc;
    enter_label_scope(p, sc, label, true);
    p.next();
    auto *s = new_stmt<PlStmtForEach>(PlStmtKind::ForEach, lineno);
    s->target = read_into_target(p);
    /* one scalar takes the elements itself, not as a row of one */
    PlDatum *t = p.func->datums[s->target];
    if (t->kind == PlDatumKind::Row && t->nfields == 1)
        s->target = t->varnos[0];
    if (p.is("slice")) {
        p.next();
        const PlToken &num = p.next();
        if (num.kind != PlTokKind::Number)
            syntax_error(p, num);
        s->slice = atoi(num.text);
    }
    expect_kw(p, "in");
    expect_kw(p, "array");
    s->expr = read_expr_until(p, "loop");
    return finish_loop(p, s, label, sc);
}

/* for_range -> var IN [REVERSE] expr .. expr [BY expr], read from after REVERSE; var is token varpos, IN token in_pos. */
PlStmtForI *parse_for_range(Parser &p, int lineno, int varpos, int in_pos, bool reverse)
{
    const PlToken &var = p.t.toks[varpos];
    if (in_pos != varpos + 1 || var.kind != PlTokKind::Ident)
        syntax_error(p, var);
    auto *s = new_stmt<PlStmtForI>(PlStmtKind::ForI, lineno);
    s->reverse = reverse;
    s->lower = read_expr_until(p, "..");
    expect_op(p, "..");
    static const char *const by_loop[] = {"by", "loop"};
    s->upper = read_expr(p, by_loop, 2);
    if (p.is("by")) {
        p.next();
        s->step = read_expr_until(p, "loop");
    }
    /* the loop variable is the loop's own integer */
    s->varno = plqx_build_variable(p.func, var.text, var.lineno, plqx_plain_type(INT4OID));
    p.ns = plqx_ns_add(p.ns, PlNsKind::Var, s->varno, var.text);
    return s;
}

/* for_query -> target IN {cursor [(args)] | EXECUTE expr [USING exprs] | query}, read from after IN (and REVERSE). */
PlStmtForQuery *parse_for_query(Parser &p, int lineno, int varpos, int in_pos, bool reverse)
{
    if (reverse)
        syntax_error(p, p.t.toks[varpos]);
    const PlToken &var = p.t.toks[varpos];
    auto *s = new_stmt<PlStmtForQuery>(PlStmtKind::ForQuery, lineno);
    int after_in = p.pos;
    /* FOR rec IN bound_cursor [(args)] LOOP: rec is the loop's own record */
    int used;
    int curdno = lookup_target(p, &used);
    bool over_cursor = curdno >= 0 && p.func->datums[curdno]->kind == PlDatumKind::Var &&
                       p.func->datums[curdno]->cursor_query != nullptr && (p.is("loop", used) || p.is_op("(", used));
    if (over_cursor) {
        if (in_pos != varpos + 1 || var.kind != PlTokKind::Ident)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("cursor FOR loop must have only one target variable")));
        s->target = plqx_build_variable(p.func, var.text, var.lineno, plqx_plain_type(RECORDOID));
        for (int i = 0; i < used; i++)
            p.next();
        s->curvar = curdno;
        s->curargs = read_cursor_args(p, curdno);
        p.ns = plqx_ns_add(p.ns, PlNsKind::Rec, s->target, var.text);
        return s;
    }
    p.pos = varpos;
    s->target = read_into_target(p);
    if (p.pos != in_pos)
        syntax_error(p, p.peek());
    p.pos = after_in;
    if (p.is("execute")) {
        p.next();
        read_dynamic(p, s, false, "loop");
        return s;
    }
    static const char *const loopkw[] = {"loop"};
    s->query = read_sql_until(p, loopkw, 1, "", "");
    return s;
}

/* for_stmt -> [<<label>>] FOR {for_range | for_query} LOOP stmts END LOOP [label] ; */
PlStmt *parse_for(Parser &p, const char *label, int lineno)
{
    Scope sc;
    enter_label_scope(p, sc, label, true);
    p.next();
    /* integer range when ".." comes before LOOP, else a query */
    int varpos = p.pos;
    int in_pos = p.pos;
    while (in_pos < p.t.ntoks && !plqx_tok_is(p.t.toks[in_pos], "in") && p.t.toks[in_pos].kind != PlTokKind::Eof)
        in_pos++;
    p.pos = in_pos;
    expect_kw(p, "in");
    bool reverse = false;
    if (p.is("reverse")) {
        reverse = true;
        p.next();
    }
    static const char *const dots_loop[] = {"..", "loop"};
    int term = scan_until(p, dots_loop, 2);
    if (p.t.toks[term].kind == PlTokKind::Op)
        return finish_loop(p, parse_for_range(p, lineno, varpos, in_pos, reverse), label, sc);
    return finish_loop(p, parse_for_query(p, lineno, varpos, in_pos, reverse), label, sc);
}

/* [ELSE stmts] END kw ; the tail of IF and CASE */
template <typename IfOrCase>
void read_else_end(Parser &p, IfOrCase *s, const char *kw)
{
    if (p.is("else")) {
        p.next();
        s->has_else = true;
        s->else_body = parse_stmts(p);
    }
    expect_kw(p, "end");
    expect_kw(p, kw);
    expect_op(p, ";");
}

/* if_stmt -> IF expr THEN stmts {ELSIF expr THEN stmts} [ELSE stmts] END IF ; */
PlStmt *parse_if(Parser &p, const char *, int lineno)
{
    p.next();
    auto *s = new_stmt<PlStmtIf>(PlStmtKind::If, lineno);
    s->expr = read_expr_until(p, "then");
    expect_kw(p, "then");
    s->body = parse_stmts(p);
    while (p.is("elsif") || p.is("elseif")) {
        p.next();
        auto *w = static_cast<PlCaseWhen *>(palloc0(sizeof(PlCaseWhen)));
        w->expr = read_expr_until(p, "then");
        expect_kw(p, "then");
        w->stmts = parse_stmts(p);
        s->elsifs = lappend(s->elsifs, w);
    }
    read_else_end(p, s, "if");
    return s;
}

/* case_stmt -> CASE [expr] WHEN exprs THEN stmts {WHEN exprs THEN stmts} [ELSE stmts] END CASE ; */
PlStmt *parse_case(Parser &p, const char *, int lineno)
{
    p.next();
    auto *s = new_stmt<PlStmtCase>(PlStmtKind::Case, lineno);
    Scope sc;
    enter_scope(p, sc);
    const char *testname = nullptr;
    if (!p.is("when")) {
        s->expr = read_expr_until(p, "when");
        /* the test value, held in a variable that the WHEN lists compare with (of the value's type, set as it runs) */
        s->case_no = p.case_count++;
        testname = psprintf("__case_%d", p.case_count);
        s->t_varno = plqx_build_variable(p.func, testname, lineno, plqx_plain_type(InvalidOid));
        p.ns = plqx_ns_add(p.ns, PlNsKind::Var, s->t_varno, testname);
    }
    if (!p.is("when"))
        syntax_error(p, p.peek());
    while (p.is("when")) {
        p.next();
        auto *w = static_cast<PlCaseWhen *>(palloc0(sizeof(PlCaseWhen)));
        static const char *const then[] = {"then"};
        w->expr = testname != nullptr ? read_sql_until(p, then, 1, psprintf("SELECT \"%s\" IN (", testname), ")")
                                      : read_expr(p, then, 1);
        expect_kw(p, "then");
        w->stmts = parse_stmts(p);
        s->whens = lappend(s->whens, w);
    }
    read_else_end(p, s, "case");
    leave_scope(p, sc);
    return s;
}

/* exit_stmt -> {EXIT | CONTINUE} [label] [WHEN expr] ; */
PlStmt *parse_exit(Parser &p, const char *, int lineno)
{
    const PlToken &first = p.next();
    auto *s = new_stmt<PlStmtExit>(PlStmtKind::Exit, lineno);
    s->is_exit = plqx_tok_is(first, "exit");
    const char *what = s->is_exit ? "EXIT" : "CONTINUE";
    if (p.peek().kind == PlTokKind::Ident && !p.is("when")) {
        s->label = p.next().text;
        LabelScope *l = p.labels;
        while (l != nullptr && (l->label == nullptr || strcmp(l->label, s->label) != 0))
            l = l->outer;
        if (l == nullptr)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("there is no label \"%s\" attached to any block or loop enclosing this statement",
                                   s->label)));
        if (!s->is_exit && !l->is_loop)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("block label \"%s\" cannot be used in CONTINUE", s->label)));
    } else {
        LabelScope *l = p.labels;
        while (l != nullptr && !l->is_loop)
            l = l->outer;
        if (l == nullptr)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                            s->is_exit ? errmsg("EXIT cannot be used outside a loop, unless it has a label")
                                       : errmsg("%s cannot be used outside a loop", what)));
    }
    if (p.is("when")) {
        p.next();
        s->expr = read_expr_until(p, ";");
    }
    expect_op(p, ";");
    return s;
}

/* return_next -> RETURN NEXT [expr] ; (read from NEXT) */
PlStmt *parse_return_next(Parser &p, int lineno)
{
    p.next();
    PlFunction *f = p.func;
    auto *s = new_stmt<PlStmtReturn>(PlStmtKind::ReturnNext, lineno);
    if (!f->fn_retset)
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg("cannot use RETURN NEXT in a non-SETOF function")));
    if (f->out_param_varno >= 0) {
        if (!p.is_op(";"))
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("RETURN NEXT cannot have a parameter in function with OUT parameters")));
    } else {
        s->expr = read_expr_until(p, ";");
    }
    expect_op(p, ";");
    return s;
}

/* return_query -> RETURN QUERY {query | EXECUTE expr [USING exprs]} ; (read from QUERY) */
PlStmt *parse_return_query(Parser &p, int lineno)
{
    p.next();
    auto *s = new_stmt<PlStmtSql>(PlStmtKind::ReturnQuery, lineno);
    if (!p.func->fn_retset)
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg("cannot use RETURN QUERY in a non-SETOF function")));
    read_row_source(p, s, "RETURN QUERY");
    return s;
}

/* return_stmt -> RETURN [expr] ; | return_next | return_query */
PlStmt *parse_return(Parser &p, const char *, int lineno)
{
    p.next();
    if (p.is("next"))
        return parse_return_next(p, lineno);
    if (p.is("query"))
        return parse_return_query(p, lineno);
    PlFunction *f = p.func;
    auto *s = new_stmt<PlStmtReturn>(PlStmtKind::Return, lineno);
    if (p.is_op(";")) {
        if (!f->fn_retset && !f->fn_retvoid && f->out_param_varno < 0 && !f->is_inline)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("missing expression at or near \";\"")));
    } else {
        if (f->fn_retset)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("RETURN cannot have a parameter in function returning set"),
                            errhint("Use RETURN NEXT or RETURN QUERY.")));
        if (f->out_param_varno >= 0)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("RETURN cannot have a parameter in function with OUT parameters")));
        if (f->fn_retvoid || f->is_inline)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("RETURN cannot have a parameter in function returning void")));
        s->expr = read_expr_until(p, ";");
    }
    expect_op(p, ";");
    return s;
}

/* perform_stmt -> PERFORM query ; (run as SELECT query, its rows thrown away) */
PlStmt *parse_perform(Parser &p, const char *, int lineno)
{
    p.next();
    auto *s = new_stmt<PlStmtSql>(PlStmtKind::Perform, lineno);
    read_sql_stmt(p, s, "SELECT ");
    if (s->into)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("PERFORM cannot have INTO")));
    return s;
}

bool starts_null(const Parser &p)
{
    return p.is_op(";", 1);
}

/* null_stmt -> NULL ; */
PlStmt *parse_null(Parser &p, const char *, int lineno)
{
    p.next();
    expect_op(p, ";");
    return new_stmt<PlStmt>(PlStmtKind::Null, lineno);
}

bool starts_getdiag(const Parser &p)
{
    return p.is("diagnostics", 1) || ((p.is("current", 1) || p.is("stacked", 1)) && p.is("diagnostics", 2));
}

/* getdiag_stmt -> GET [CURRENT | STACKED] DIAGNOSTICS var {= | :=} item {, var {= | :=} item} ; */
PlStmt *parse_getdiag(Parser &p, const char *, int lineno)
{
    p.next();
    bool stacked = p.is("stacked");
    if (p.is("current") || stacked)
        p.next();
    p.next();
    auto *s = new_stmt<PlStmtGetDiag>(PlStmtKind::GetDiag, lineno);
    s->stacked = stacked;
    if (stacked && p.in_handler == 0)
        ereport(ERROR, (errcode(ERRCODE_STACKED_DIAGNOSTICS_ACCESSED_WITHOUT_ACTIVE_HANDLER),
                        errmsg("GET STACKED DIAGNOSTICS cannot be used outside an exception handler")));
    s->diag_targets = static_cast<int *>(palloc(sizeof(int) * 8));
    s->diag_items = static_cast<int *>(palloc(sizeof(int) * 8));
    for (;;) {
        int used;
        const PlToken &tok = p.peek();
        int dno = lookup_target(p, &used);
        if (dno < 0 || p.func->datums[dno]->kind != PlDatumKind::Var)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("\"%s\" is not a scalar variable",
                                   pnstrdup(p.t.src + tok.start, size_t(tok.end - tok.start)))));
        check_assignable(p, dno);
        for (int i = 0; i < used; i++)
            p.next();
        if (!p.is_op("=") && !p.is_op(":="))
            syntax_error(p, p.peek());
        p.next();
        const PlToken &item = p.next();
        static const struct {
            const char *name;
            int code;
            bool stacked;
        } items[] = {{"row_count", PLDIAG_ROW_COUNT, false},
                     {"result_oid", PLDIAG_RESULT_OID, false},
                     {"returned_sqlstate", PLDIAG_RETURNED_SQLSTATE, true},
                     {"message_text", PLDIAG_MESSAGE_TEXT, true},
                     {"detail_text", PLDIAG_DETAIL_TEXT, true},
                     {"hint_text", PLDIAG_HINT_TEXT, true},
                     {"context_text", PLDIAG_CONTEXT_TEXT, true}};
        int code = 0;
        for (const auto &it : items)
            if (plqx_tok_is(item, it.name)) {
                if (it.stacked != stacked)
                    ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                                    errmsg("diagnostics item %s is not allowed in GET %s DIAGNOSTICS", item.text,
                                           stacked ? "STACKED" : "CURRENT")));
                code = it.code;
            }
        if (code == 0)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("unrecognized GET DIAGNOSTICS item"),
                            errdetail("Near \"%s\".", item.text)));
        if (s->ndiag == 8)
            ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("too many GET DIAGNOSTICS items")));
        s->diag_targets[s->ndiag] = dno;
        s->diag_items[s->ndiag] = code;
        s->ndiag++;
        if (!p.is_op(","))
            break;
        p.next();
    }
    expect_op(p, ";");
    return s;
}

/* assign_stmt -> var {[expr]} {:= | =} expr ; or null (nothing read) when the tokens are no assignment */
PlStmt *parse_assign(Parser &p, int lineno)
{
    int used;
    int dno = lookup_target(p, &used);
    if (dno < 0 || !(p.is_op(":=", used) || p.is_op("=", used) || p.is_op("[", used)))
        return nullptr;
    auto *s = new_stmt<PlStmtAssign>(PlStmtKind::Assign, lineno);
    check_assignable(p, dno);
    for (int i = 0; i < used; i++)
        p.next();
    s->varno = dno;
    while (p.is_op("[")) {
        p.next();
        s->subscripts = lappend(s->subscripts, read_expr_until(p, "]"));
        expect_op(p, "]");
    }
    if (!p.is_op(":=") && !p.is_op("="))
        syntax_error(p, p.peek());
    p.next();
    s->expr = read_expr_until(p, ";");
    expect_op(p, ";");
    return s;
}

/* execute_stmt -> EXECUTE expr [INTO [STRICT] target] [USING expr {, expr}] ; */
PlStmt *parse_execute(Parser &p, const char *, int lineno)
{
    p.next();
    auto *s = new_stmt<PlStmtSql>(PlStmtKind::DynExecute, lineno);
    read_dynamic(p, s, true, ";");
    expect_op(p, ";");
    return s;
}

/* sql_stmt -> any other SQL statement, with an INTO [STRICT] target taken out of it ; */
PlStmt *parse_sql(Parser &p, int lineno)
{
    auto *s = new_stmt<PlStmtSql>(PlStmtKind::ExecSql, lineno);
    read_sql_stmt(p, s, nullptr);
    return s;
}

/*
 * The statements by their first keyword. The ones marked before_assign start
 * their statement whatever the body declares; the others give way to an
 * assignment to a variable of that name. starts, where set, decides with the
 * tokens after the keyword; parse reads from the keyword on.
 */
struct StmtRule {
    const char *keyword;
    bool before_assign;
    bool takes_label; /* may follow <<label>> */
    bool (*starts)(const Parser &p);
    PlStmt *(*parse)(Parser &p, const char *label, int lineno);
};

const StmtRule kStmtRules[] = {
    {"declare", true, true, nullptr, parse_block_stmt},
    {"begin", true, true, nullptr, parse_block_stmt},
    {"loop", true, true, nullptr, parse_loop},
    {"while", true, true, nullptr, parse_while},
    {"for", true, true, nullptr, parse_for},
    {"foreach", true, true, nullptr, parse_foreach},
    {"if", true, false, nullptr, parse_if},
    {"case", true, false, nullptr, parse_case},
    {"exit", true, false, nullptr, parse_exit},
    {"continue", true, false, nullptr, parse_exit},
    {"return", true, false, nullptr, parse_return},
    {"perform", true, false, nullptr, parse_perform},
    {"null", true, false, starts_null, parse_null},
    {"get", true, false, starts_getdiag, parse_getdiag},
    {"raise", false, false, nullptr, parse_raise},
    {"execute", false, false, nullptr, parse_execute},
    {"open", false, false, nullptr, parse_open},
    {"fetch", false, false, nullptr, parse_fetch},
    {"move", false, false, nullptr, parse_fetch},
    {"close", false, false, nullptr, parse_close},
};

/* stmt -> [<<label>>] a statement of kStmtRules | assign_stmt | sql_stmt */
PlStmt *parse_stmt(Parser &p)
{
    /* blocks, IF, CASE and loops nest through here */
    check_stack_depth();
    int lineno = p.peek().lineno;
    *p.lineno = lineno;
    const char *label = nullptr;
    if (p.is_op("<<")) {
        p.next();
        const PlToken &l = p.next();
        if (l.kind != PlTokKind::Ident)
            syntax_error(p, l);
        label = l.text;
        expect_op(p, ">>");
        lineno = p.peek().lineno;
    }
    const StmtRule *rule = nullptr;
    for (const StmtRule &r : kStmtRules)
        if (p.is(r.keyword) && (r.starts == nullptr || r.starts(p))) {
            rule = &r;
            break;
        }
    if (label != nullptr && (rule == nullptr || !rule->takes_label))
        syntax_error(p, p.peek());
    if (rule != nullptr && rule->before_assign)
        return rule->parse(p, label, lineno);
    if (PlStmt *s = parse_assign(p, lineno))
        return s;
    const PlToken &first = p.peek();
    if (first.kind != PlTokKind::Ident || first.quoted)
        syntax_error(p, first);
    return rule != nullptr ? rule->parse(p, nullptr, lineno) : parse_sql(p, lineno);
}

List *parse_stmts(Parser &p)
{
    List *stmts = NIL;
    for (;;) {
        CHECK_FOR_INTERRUPTS();
        bool end = p.peek().kind == PlTokKind::Eof;
        for (const char *kw : kStmtEnds)
            if (p.is(kw))
                end = true;
        if (end)
            break;
        stmts = lappend(stmts, parse_stmt(p));
    }
    return stmts;
}

} // namespace

void plqx_parse_body(PlFunction *func, const char *src, PlNsItem *ns_root, PlCompileState *cs)
{
    Parser p{};
    p.lineno = &cs->lineno;
    *p.lineno = 0;
    p.t = plqx_scan(src, p.lineno);
    /* the trigger variables a call must set: those the body names */
    if (func->fn_is_trigger) {
        for (int i = 0; i < p.t.ntoks; i++) {
            const PlToken &tok = p.t.toks[i];
            if (tok.kind != PlTokKind::Ident || strncmp(tok.text, "tg_", 3) != 0)
                continue;
            for (int k = PLTG_NAME; k < PLTG_COUNT; k++)
                if (strcmp(tok.text, func->datums[func->tg_varnos[k]]->refname) == 0)
                    func->tg_named |= 1u << k;
        }
    }
    p.pos = 0;
    p.func = func;
    p.ns = ns_root;
    p.labels = nullptr;
    const char *label = nullptr;
    int lineno = p.peek().lineno;
    *p.lineno = lineno;
    if (p.is_op("<<")) {
        p.next();
        const PlToken &l = p.next();
        if (l.kind != PlTokKind::Ident)
            syntax_error(p, l);
        label = l.text;
        expect_op(p, ">>");
    }
    if (!p.is("declare") && !p.is("begin"))
        syntax_error(p, p.peek());
    func->action = parse_block(p, label, lineno);
    func->ncases = p.case_count;
    func->case_seen = static_cast<PlTypeSeen *>(palloc0(sizeof(PlTypeSeen) * size_t(p.case_count + 1)));
    if (p.is_op(";"))
        p.next();
    if (p.peek().kind != PlTokKind::Eof)
        syntax_error(p, p.peek());
}
