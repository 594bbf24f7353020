/*
 * The regular-expression engine's private records and the routines its
 * compilation and matching stages share. Only src/backend/regex includes it.
 * All memory here is process heap (malloc/free).
 */
#pragma once

#include "regex/regex.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace regex_internal {

using chr = qx_wchar;
using color = int16;
constexpr color COLORLESS = -1;
constexpr color WHITE = 0;
constexpr int MAX_COLOR = 32767;
constexpr chr CHR_MAX = 0xFFFFFFFEu; /* the highest character any range may name */

constexpr int DUPMAX = 255; /* repetition counts are at most this */
constexpr int DUPINF = DUPMAX + 1;
constexpr int REG_MAX_STATES = 100000;

/* ----- character vectors (classes, ranges, case forms) ----- */
struct CharVector {
    int nchrs;
    int chrspace;
    chr *chrs;
    int nranges;
    int rangespace;
    chr *ranges; /* pairs: first, last */
};

/* ----- colour map ----- */
struct NfaArc;
struct ColorDesc {
    uint32 nschrs; /* characters of this colour */
    color sub;     /* open subcolour, or itself while open, or the next free colour */
    NfaArc *arcs;  /* chain of top-level arcs of this colour */
    chr firstchr;
    int flags;
    color *block; /* a solid bottom block of this colour, or null */
};
constexpr int CD_FREECOL = 1;
constexpr int CD_PSEUDO = 2;
constexpr int CM_MAGIC = 0x876;
constexpr int CM_NINLINE = 10;

struct CmPtrBlock {
    void *p[256];
};

struct RegexCompileState;
struct ColorMap {
    int magic;
    RegexCompileState *v;
    size_t ncds;
    size_t max;
    color free;
    ColorDesc *cd;
    ColorDesc cdspace[CM_NINLINE];
    CmPtrBlock top;       /* block 1 */
    CmPtrBlock fill2;     /* level-2 fill */
    CmPtrBlock fill3;     /* level-3 fill */
    color fillbottom[256]; /* bottom fill: all white */
};

inline color getcolor(const ColorMap *cm, chr c)
{
    auto *l2 = static_cast<const CmPtrBlock *>(cm->top.p[c >> 24]);
    auto *l3 = static_cast<const CmPtrBlock *>(l2->p[(c >> 16) & 255]);
    auto *b = static_cast<const color *>(l3->p[(c >> 8) & 255]);
    return b[c & 255];
}

/* ----- NFA ----- */
enum ArcType : int8 {
    ARC_PLAIN = 'p',
    ARC_EMPTY = 'e',
    ARC_BEGIN = '^', /* colour 1 begin of line, 0 begin of string */
    ARC_END = '$',
    ARC_AHEAD = '>',
    ARC_BEHIND = '<',
    ARC_LACON = 'L'
};

struct NfaState;
struct NfaArc {
    int type;
    color co;
    NfaState *from;
    NfaState *to;
    NfaArc *outchain; /* also the free-chain link */
    NfaArc *inchain;
    NfaArc *colorchain;
    NfaArc *colorchainRev;
};

constexpr int ABSIZE = 10;
struct ArcBatch {
    ArcBatch *next;
    NfaArc a[ABSIZE];
};

struct NfaState {
    int no; /* -1 while free */
    int flag;
    int nins;
    NfaArc *ins;
    int nouts;
    NfaArc *outs;
    NfaArc *free; /* free arc slots */
    NfaState *tmp; /* traversal mark / map */
    NfaState *next;
    NfaState *prev;
    ArcBatch *batches; /* further batches of arc slots */
    NfaArc inl[ABSIZE];
    int noas; /* inline slots handed out */
};

struct NfaGraph {
    NfaState *pre;
    NfaState *init;
    NfaState *final;
    NfaState *post;
    int nstates; /* counter for numbering */
    NfaState *states;
    NfaState *slast;
    NfaState *free;
    ColorMap *cm;
    color bos[2]; /* 0 string, 1 line */
    color eos[2];
    int size;
    RegexCompileState *v;
    NfaGraph *parent;
};

struct CompactArc {
    color co;
    int32 to;
};

struct CompactNfa {
    int nstates; /* 0: empty */
    int ncolors;
    int flags;
    int pre;
    int post;
    color bos[2];
    color eos[2];
    char *stflags;
    CompactArc **states;
    CompactArc *arcs;
};
constexpr int CNFA_HASLACONS = 1;
constexpr char CNFA_NOPROGRESS = 1;

/* ----- subexpression tree ----- */
struct SubexprNode {
    char op; /* '=' leaf, '.' concat, '|' alt, '(' capture, '*' iteration, 'b' backref */
    char flags;
    int id; /* wider than the 16 bits that suffice, so big trees cannot wrap */
    int subno;
    int16 min;
    int16 max;
    SubexprNode *left;
    SubexprNode *right;
    NfaState *begin;
    NfaState *end;
    CompactNfa cnfa;
    SubexprNode *chain;
};
constexpr int SR_LONGER = 1;
constexpr int SR_SHORTER = 2;
constexpr int SR_MIXED = 4;
constexpr int SR_CAP = 8;
constexpr int SR_BACKR = 16;
constexpr int SR_INUSE = 64;
constexpr int SR_NOPROP = SR_LONGER | SR_SHORTER;
inline int sr_up(int f) { return (f & ~SR_NOPROP) | (((f & SR_LONGER) && (f & SR_SHORTER)) ? SR_MIXED : 0); }
inline int sr_messy(int f) { return f & (SR_MIXED | SR_CAP | SR_BACKR); }
inline int sr_pref(int f) { return f & SR_NOPROP; }
inline int sr_combine(int f1, int f2) { return sr_up(f1 | f2) | (sr_pref(f1) != 0 ? sr_pref(f1) : sr_pref(f2)); }

constexpr int GUTSMAGIC = 0xFED9;

} // namespace regex_internal

/* ----- the compiled program (opaque to callers of regex.h) ----- */
struct RegexProgram {
    int magic;
    int cflags;
    int info;
    size_t nsub;
    regex_internal::SubexprNode *tree;
    regex_internal::CompactNfa search;
    int ntree;
    regex_internal::ColorMap cmap;
    int (*compare)(const qx_wchar *, const qx_wchar *, size_t);
    regex_internal::SubexprNode *lacons; /* indexed from 1 */
    int nlacons;                         /* constraints + 1, or 0 */
};

namespace regex_internal {

/* ----- compile state ----- */
constexpr int NINLINESUBS = 10;
struct RegexCompileState {
    const chr *now;
    const chr *stop;
    const chr *savenow;
    const chr *savestop;
    int err;
    int cflags;
    int lasttype;
    int nexttype;
    chr nextvalue;
    int lexcon;
    int nsubexp;
    SubexprNode **subs;
    size_t nsubs;
    SubexprNode *sub10[NINLINESUBS];
    NfaGraph *nfa;
    ColorMap *cm;
    color nlcolor;
    NfaState *wordchrs;
    SubexprNode *tree;
    SubexprNode *treechain;
    SubexprNode *treefree;
    int ntree;
    CharVector *cv;
    SubexprNode *lacons;
    int nlacons;
    size_t spaceused;
    int info;  /* notes for the info bits */
    int depth; /* nesting of the recursive descent */
    uint64 work; /* steps of compilation so far; every so many polls for interrupts */
};

inline bool iserr(const RegexCompileState *v) { return v->err != 0; }
inline void verr(RegexCompileState *v, int e)
{
    if (v->err == 0)
        v->err = e;
    v->nexttype = 'e'; /* end of pattern: parsing winds down */
}
inline void NOTE(RegexCompileState *v, int bit) { v->info |= bit; }

/*
 * Whether an interrupt is pending that CHECK_FOR_INTERRUPTS would serve now.
 * The engine never throws: on a pending interrupt it records QX_REG_CANCEL,
 * winds down and frees what it built, and its caller serves the interrupt.
 */
bool interrupt_ready();

/*
 * Counts one step of compilation; every QX_REG_POLL_INTERVAL steps, a
 * pending interrupt records QX_REG_CANCEL, so that compilation winds down as
 * on any other error. True when an error is recorded.
 */
inline bool comp_poll(RegexCompileState *v)
{
    if (++v->work % QX_REG_POLL_INTERVAL == 0 && v->err == 0 && interrupt_ready())
        verr(v, QX_REG_CANCEL);
    return iserr(v);
}

/*
 * The steps counted by the most recent qx_regcomp of this process: a measure
 * of compilation work for tests and benchmarks that no clock disturbs.
 */
extern uint64 last_compile_work;

/* Token types of the lexer. */
enum TokenType : int {
    T_EMPTY = 'n', /* before the first token */
    T_EOS = 'e',
    T_PLAIN = 'p',
    T_DIGIT = 'd',
    T_BACKREF = 'b',
    T_COLLEL = 'I',
    T_ECLASS = 'E',
    T_CCLASS = 'C',
    T_END = 'X',
    T_RANGE = 'R',
    T_LACON = 'L',
    T_SHORTHAND = 's',
    T_SBEGIN = 'A',
    T_SEND = 'Z',
    T_WBDRY = 'w',
    T_NWBDRY = 'W'
    /* punctuation tokens are their own characters: ( ) | . ^ $ , * + ? { } [ ] < > */
};

/* Lexical contexts. */
enum LexContext : int { L_ERE = 1, L_BRE, L_Q, L_EBND, L_BBND, L_BRACK, L_CEL, L_ECL, L_CCL };

/* ----- lexer (regc_lex.cpp) ----- */
void lexstart(RegexCompileState *v);
bool next(RegexCompileState *v);
void lexword(RegexCompileState *v);

/* ----- colour map (regc_color.cpp) ----- */
void initcm(RegexCompileState *v, ColorMap *cm);
void freecm(ColorMap *cm);
color maxcolor(ColorMap *cm);
color newcolor(ColorMap *cm);
void freecolor(ColorMap *cm, color co);
color pseudocolor(ColorMap *cm);
color subcolor(ColorMap *cm, chr c);
/*
 * A growable array with room for N elements in place, on the heap beyond
 * that; push is false when memory runs out.
 */
template <typename T, size_t N>
struct SmallArray {
    T local[N];
    T *items = local;
    size_t n = 0;
    size_t room = N;
    SmallArray() = default;
    SmallArray(const SmallArray &) = delete;
    SmallArray &operator=(const SmallArray &) = delete;
    ~SmallArray()
    {
        if (items != local)
            free(items);
    }
    bool push(const T &x)
    {
        if (n == room) {
            size_t nr = room * 2;
            T *ni = static_cast<T *>(items == local ? malloc(nr * sizeof(T)) : realloc(items, nr * sizeof(T)));
            if (ni == nullptr)
                return false;
            if (items == local)
                memcpy(ni, local, n * sizeof(T));
            items = ni;
            room = nr;
        }
        items[n++] = x;
        return true;
    }
};

/* A range of characters, first to last. */
struct ChrRange {
    chr from;
    chr to;
};

/*
 * The colours all of whose characters lie in a set of characters, sorted.
 * Such a colour needs no subcolour when the set gets an arc: its own arc
 * serves, and splitting would only move every arc it has to the new colour.
 */
using WholeColors = SmallArray<color, 16>;
bool wholecolors(RegexCompileState *v, const ChrRange *ranges, size_t nranges, WholeColors *out);
void subrange(RegexCompileState *v, chr from, chr to, NfaState *lp, NfaState *rp, const WholeColors *whole);
void okcolors(NfaGraph *nfa, ColorMap *cm);
void colorchain(ColorMap *cm, NfaArc *a);
void uncolorchain(ColorMap *cm, NfaArc *a);
void rainbow(NfaGraph *nfa, ColorMap *cm, int type, color but, NfaState *from, NfaState *to);
void colorcomplement(NfaGraph *nfa, ColorMap *cm, int type, NfaState *of, NfaState *from, NfaState *to);

/* ----- NFA (regc_nfa.cpp) ----- */
NfaGraph *newnfa(RegexCompileState *v, ColorMap *cm, NfaGraph *parent);
void freenfa(NfaGraph *nfa);
NfaState *newstate(NfaGraph *nfa);
NfaState *newfstate(NfaGraph *nfa, int flag);
void dropstate(NfaGraph *nfa, NfaState *s);
void freestate(NfaGraph *nfa, NfaState *s);
void newarc(NfaGraph *nfa, int t, color co, NfaState *from, NfaState *to);
void freearc(NfaGraph *nfa, NfaArc *a);
NfaArc *findarc(NfaState *s, int type, color co);
void cparc(NfaGraph *nfa, NfaArc *oa, NfaState *from, NfaState *to);
void moveins(NfaGraph *nfa, NfaState *oldState, NfaState *newState);
void copyins(NfaGraph *nfa, NfaState *oldState, NfaState *newState);
void moveouts(NfaGraph *nfa, NfaState *oldState, NfaState *newState);
void copyouts(NfaGraph *nfa, NfaState *oldState, NfaState *newState);
void cloneouts(NfaGraph *nfa, NfaState *old, NfaState *from, NfaState *to, int type);
void delsub(NfaGraph *nfa, NfaState *lp, NfaState *rp);
void dupnfa(NfaGraph *nfa, NfaState *start, NfaState *stop, NfaState *from, NfaState *to);
void specialcolors(NfaGraph *nfa);
int optimize(NfaGraph *nfa);
void compact(NfaGraph *nfa, CompactNfa *cnfa);
void freecnfa(CompactNfa *cnfa);
void makesearch(RegexCompileState *v, NfaGraph *nfa);
int nfatree(RegexCompileState *v, SubexprNode *t);
int nfanode(RegexCompileState *v, SubexprNode *t);

/* ----- locale (regc_locale.cpp) ----- */
void qx_set_regex_collation(Oid collation);
int qx_wc_isdigit(chr c);
int qx_wc_isalpha(chr c);
int qx_wc_isalnum(chr c);
int qx_wc_isupper(chr c);
int qx_wc_islower(chr c);
int qx_wc_isgraph(chr c);
int qx_wc_isprint(chr c);
int qx_wc_ispunct(chr c);
int qx_wc_isspace(chr c);
chr qx_wc_toupper(chr c);
chr qx_wc_tolower(chr c);
CharVector *newcvec(int nchrs, int nranges);
void freecvec(CharVector *cv);
CharVector *getcvec(RegexCompileState *v, int nchrs, int nranges);
void addchr(CharVector *cv, chr c);
void addrange(CharVector *cv, chr from, chr to);
chr element(RegexCompileState *v, const chr *startp, const chr *endp);
CharVector *range(RegexCompileState *v, chr a, chr b, int cases);
CharVector *eclass(RegexCompileState *v, chr c, int cases);
CharVector *cclass(RegexCompileState *v, const chr *startp, const chr *endp, int cases);
CharVector *allcases(RegexCompileState *v, chr c);
int cmp(const chr *x, const chr *y, size_t len);
int casecmp(const chr *x, const chr *y, size_t len);

/* ----- matching (regexec.cpp, rege_dfa.cpp) ----- */
struct StateSet;
struct ArcP {
    StateSet *ss;
    color co;
};
struct StateSet {
    unsigned *states;
    unsigned hash;
    int flags;
    ArcP ins;
    const chr *lastseen;
    StateSet **outs;
    ArcP *inchain;
};
constexpr int SS_STARTER = 1;
constexpr int SS_POSTSTATE = 2;
constexpr int SS_LOCKED = 4;
constexpr int SS_NOPROGRESS = 8;

struct Dfa {
    int nssets;
    int nssused;
    int nstates;
    int ncolors;
    int wordsper;
    StateSet *ssets;
    unsigned *statesarea;
    unsigned *work;
    StateSet **outsarea;
    ArcP *incarea;
    CompactNfa *cnfa;
    ColorMap *cm;
    const chr *lastpost;
    const chr *lastnopr;
    StateSet *search;
    bool ismalloced; /* the areas were allocated one by one */
    void *tofree;    /* the block to free with the DFA, or null */
};

constexpr int FEWSTATES = 20; /* 2 x NFA states at most this for the small form */
constexpr int FEWCOLORS = 15;
struct SmallDfa {
    Dfa dfa;
    StateSet ssets[FEWSTATES * 2];
    unsigned statesarea[FEWSTATES * 2 + 1];
    StateSet *outsarea[FEWSTATES * 2 * FEWCOLORS];
    ArcP incarea[FEWSTATES * 2 * FEWCOLORS];
};

struct RegexExecState {
    CompiledRegex *re;
    RegexProgram *g;
    int eflags;
    size_t nmatch;
    RegexMatch *pmatch;
    RegexDetails *details;
    const chr *start;
    const chr *search_start;
    const chr *stop;
    int err;
    Dfa **subdfas;
    SmallDfa dfa1;
    SmallDfa dfa2;
    unsigned steps; /* work done since the last poll for interrupts */
};

/* Counts one step of work; every so often polls for a pending interrupt. */
bool exec_poll(RegexExecState *v);

Dfa *newdfa(RegexExecState *v, CompactNfa *cnfa, ColorMap *cm, SmallDfa *sml);
void freedfa(Dfa *d);
const chr *longest(RegexExecState *v, Dfa *d, const chr *start, const chr *stop, int *hitstopp);
const chr *shortest(RegexExecState *v, Dfa *d, const chr *start, const chr *min, const chr *max, const chr **coldp,
                    int *hitstopp);

} // namespace regex_internal
