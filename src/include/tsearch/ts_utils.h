/*
 * Building and restructuring text-search values: the document-text
 * tokenizer (also the query parser's operand reader), the query parser with
 * its push interface for query builders, query trees with their canonical
 * order, the cleanup passes, query signatures and subquery rewriting.
 * Exported for the query builders and for server modules.
 */
#pragma once

#include "tsearch/ts_type.h"
#include "tsearch/ts_public.h"

/* ---- document-text tokenizer ---- */

struct TSVectorParseStateData;
using TSVectorParseState = TSVectorParseStateData *;

/*
 * A tokenizer over the NUL-terminated input. With oprisdelim the query
 * operators and a colon end a word; is_tsquery chooses the error wording.
 */
TSVectorParseState init_tsvector_parser(char *input, bool oprisdelim, bool is_tsquery);
void reset_tsvector_parser(TSVectorParseState state, char *input);
void close_tsvector_parser(TSVectorParseState state);
/*
 * The next token, false at the end of input. *token points into the state
 * (valid until the next call); *pos_ptr, when asked for, becomes a palloc'd
 * array the caller owns (null when the token had no positions). Every out
 * argument may be null.
 */
bool gettoken_tsvector(TSVectorParseState state, char **token, int *len, WordEntryPos **pos, int *poslen,
                       char **endptr);

/* ---- query parser ---- */

struct QueryParseState;
using TSQueryParserState = QueryParseState *;

/*
 * Receives each operand the parser finds; must push exactly one operand
 * subtree in postfix order through the push functions.
 */
using PushValueCallback = void (*)(Datum opaque, TSQueryParserState state, char *token, int tokenlen,
                                   int16 weight, bool prefix);

/* A new query from buf; with isplain the whole text is one operand. */
TSQuery parse_tsquery(char *buf, PushValueCallback pushval, Datum opaque, bool isplain);
void pushValue(TSQueryParserState state, char *strval, int lenval, int16 weight, bool prefix);
void pushStop(TSQueryParserState state);
void pushOperator(TSQueryParserState state, int8 oper);

/* Prints the query from curitem on as its text form (the printer of tsqueryout). */
char *tsquery_to_text(QueryItem *curitem, char *operand);

/* ---- query trees ---- */

constexpr uint32 QTN_NEEDFREE = 0x01;   /* the node owns its item */
constexpr uint32 QTN_NOCHANGE = 0x02;   /* put in place by the current rewrite pass */
constexpr uint32 QTN_WORDFREE = 0x04;   /* the node owns its text */

struct QTNode {
    QueryItem *valnode;
    uint32 flags;
    int32 nchild;
    char *word;
    uint32 sign;
    QTNode **child;
};

/* A tree of the subtree at in; operands get word and sign only with operand. */
QTNode *QT2QTN(QueryItem *in, char *operand);
void QTNFree(QTNode *in);
int QTNodeCompare(QTNode *an, QTNode *bn);
void QTNSort(QTNode *in);
bool QTNEq(QTNode *a, QTNode *b);
void QTNTernary(QTNode *in);
void QTNBinary(QTNode *in);
/* A new query value from a tree of at most two children per node. */
TSQuery QTN2QT(QTNode *in);
QTNode *QTNCopy(QTNode *in);
void QTNClearFlags(QTNode *in, uint32 flags);

/* ---- cleanup passes (new item arrays; null and *len 0 when nothing remains) ---- */
QueryItem *clean_NOT(QueryItem *ptr, int32 *len);
QueryItem *clean_fakeval(QueryItem *ptr, int32 *len);

/* ---- signatures and rewriting ---- */
using TSQuerySign = uint64;
TSQuerySign makeTSQuerySign(TSQuery a);
/*
 * Replaces every occurrence of ex (flattened and sorted, as root must be)
 * in root by a copy of subs (null: removes it). Returns the tree, or null
 * when everything was removed; *isfind, when given, tells whether anything
 * matched.
 */
QTNode *findsubquery(QTNode *root, QTNode *ex, QTNode *subs, bool *isfind);
/* The query of no items, palloc'd. */
TSQuery tsquery_empty();
/* The query's tree with nested operators of one kind merged and children sorted, as findsubquery needs. */
QTNode *tsquery_canonical_tree(TSQuery q);
/* The tree (freed) as a query of two-operand nodes; the empty query for null. */
TSQuery tsquery_from_tree(QTNode *tree);

/* ---- statements of the statistics and rewrite functions ---- */
struct PortalData;
struct SpiPlan;
/*
 * Inside an interface connection: prepares query, opens a read-only cursor
 * on it and fetches the first 100 rows. The caller closes both.
 */
PortalData *open_statement_cursor(const char *query, SpiPlan **plan);

/* ---- selectivity of document @@ query ---- */
constexpr double DEFAULT_TS_MATCH_SEL = 0.005;
/*
 * The estimate of query against a most-common-elements slot (text values
 * sorted by length then bytes, numbers: one frequency each, then the
 * smallest and largest); without a usable slot the estimate without
 * statistics. Not corrected for nulls.
 */
double mcelem_tsquery_selec(TSQuery query, Datum *mcelem, int nmcelem, float4 *numbers, int nnumbers);
double tsquery_selec_without_stats(TSQuery query);

/* ---- the dictionary pipeline and the document builder ---- */
struct TSConfigCacheRecord;
struct TSDictionaryCacheRecord;
struct TSLexeme;

/* One token waiting in the pipeline; its text points into the parsed text. */
struct PendingToken {
    int32 type; /* 0: the end of the text */
    char *text;
    int32 len;
    PendingToken *next;
};

struct PendingQueue {
    PendingToken *head;
    PendingToken *tail;
};

/* The pipeline's state over one text. */
struct LexizeRun {
    TSConfigCacheRecord *config_rec;
    Oid cur_dict;        /* the multi-word dictionary being fed, 0 in one-token mode */
    int32 next_dict_pos; /* where one-token mode goes on in the head token's list */
    DictLexizeState dict_state;
    PendingToken *cur_sub; /* next token for the multi-word dictionary */
    PendingQueue to_work;  /* tokens not yet consumed */
    PendingQueue waste;    /* tokens covered by the result being returned */
    PendingToken *last_res;
    TSLexeme *tmp_res; /* provisional result of the multi-word dictionary */
    PendingToken *spare; /* settled tokens kept for reuse, linked by next */
    /* The dictionaries this run looked up last, by slot (dictionary id modulo the slot count). */
    Oid dict_ids[4];
    TSDictionaryCacheRecord *dicts[4];
};

struct TSParserCacheRecord;
/* The parser's next token (its gettoken call): the default parser directly, any other through its function. */
int parser_next_token(TSParserCacheRecord *prs, Datum state, char **token, int *len);

/* How the pipeline finds a dictionary: the cache, or a test's own table. */
extern TSDictionaryCacheRecord *(*ts_pipeline_dictionary_lookup)(Oid dictId);

void LexizeInit(LexizeRun *run, TSConfigCacheRecord *cfg);
/* Frees the tokens the run kept for reuse. */
void LexizeFinish(LexizeRun *run);
void LexizeAddLemm(LexizeRun *run, int type, char *text, int len);
/*
 * The next result, or null when the queued tokens are used up or held back.
 * With correspond, it receives the tokens consumed since the last call (the
 * caller's to free); else they are freed.
 */
TSLexeme *LexizeExec(LexizeRun *run, PendingToken **correspond);

/* One lexeme collected from a text. */
struct DocWord {
    uint16 len;
    uint16 variant;
    uint16 pos;
    uint16 flags; /* only LEX_PREFIX is kept */
    char *word;
};

struct ParsedDoc {
    DocWord *words;
    int32 capacity;
    int32 count;
    int32 pos; /* the last position handed out */
};

/* Appends the lexemes of buf (buflen bytes) through configuration cfgId. */
void parsetext(Oid cfgId, ParsedDoc *prs, char *buf, int buflen);
/* The document of the collected words (which it consumes); prs->count > 0. */
TSVector make_tsvector(ParsedDoc *prs);
/* make_tsvector, or the empty document when no words were collected (freeing the array). */
TSVector parsed_document(ParsedDoc *prs);

/* Fills prs->words with the tokens of buf and the operands of query their lexemes match. */
void hlparsetext(Oid cfgId, HeadlineText *prs, TSQuery query, char *buf, int buflen);
/* The headline text of the marked tokens. */
text *generateHeadline(HeadlineText *prs);

/* The number of rules in thesaurus file <basename>.ths, read as the thesaurus reads it (for tests). */
int thesaurus_count_rules(const char *basename);
