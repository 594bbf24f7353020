/*
 * The road from text to lexemes: the parser cuts the text into tokens, each
 * token passes the dictionaries its type is mapped to, in order, until one
 * knows it. A multi-word dictionary may hold tokens back until it has seen
 * the whole phrase; queued tokens point into the parsed text, never copied.
 */
#include "corvex.h"

#include "tsearch/ts_cache.h"
#include "tsearch/ts_public.h"
#include "tsearch/ts_utils.h"
#include "tsearch/ts_type.h"
#include "utils/fmgrprotos.h"
#include "varatt.h"

namespace {

/* Tokens of this many bytes or more are not indexed. */
constexpr int TS_MAX_TOKEN_BYTES = 2047;

void free_lexemes(TSLexeme *res)
{
    if (res == nullptr)
        return;
    for (TSLexeme *p = res; p->lexeme != nullptr; p++)
        pfree(p->lexeme);
    pfree(res);
}

void queue_append(PendingQueue &q, PendingToken *t)
{
    t->next = nullptr;
    if (q.tail != nullptr)
        q.tail->next = t;
    else
        q.head = t;
    q.tail = t;
}

void RemoveHead(LexizeRun *run)
{
    PendingToken *h = run->to_work.head;
    run->to_work.head = h->next;
    if (run->to_work.head == nullptr)
        run->to_work.tail = nullptr;
    queue_append(run->waste, h);
    run->next_dict_pos = 0;
}

void moveToWaste(LexizeRun *run, PendingToken *stop)
{
    while (run->to_work.head != nullptr) {
        PendingToken *h = run->to_work.head;
        RemoveHead(run);
        if (h == stop) {
            run->cur_sub = run->to_work.head;
            return;
        }
    }
}

void setNewTmpRes(LexizeRun *run, PendingToken *tok, TSLexeme *res)
{
    free_lexemes(run->tmp_res);
    run->tmp_res = res;
    run->last_res = tok;
}

void setCorrLex(LexizeRun *run, PendingToken **correspond)
{
    if (correspond != nullptr) {
        *correspond = run->waste.head;
    } else if (run->waste.head != nullptr) {
        /* Settled tokens wait for reuse instead of a free and an allocation per token. */
        run->waste.tail->next = run->spare;
        run->spare = run->waste.head;
    }
    run->waste.head = run->waste.tail = nullptr;
}

/* The dictionary's record, through a few slots of the run before the cache's own lookup. */
TSDictionaryCacheRecord *run_dictionary(LexizeRun *run, Oid dict_id)
{
    int slot = (int) (dict_id % (Oid) lengthof(run->dict_ids));
    if (run->dict_ids[slot] != dict_id || run->dicts[slot] == nullptr) {
        run->dicts[slot] = ts_pipeline_dictionary_lookup(dict_id);
        run->dict_ids[slot] = dict_id;
    }
    return run->dicts[slot];
}

TokenDictList *type_dicts(LexizeRun *run, int type)
{
    if (type <= 0 || type >= run->config_rec->map_len)
        return nullptr;
    TokenDictList *l = &run->config_rec->map[type];
    return l->count > 0 ? l : nullptr;
}

/* Whether a token is too long to be indexed; says so once per token. */
bool token_too_long(int type, int len)
{
    if (type <= 0 || len < TS_MAX_TOKEN_BYTES)
        return false;
    ereport(NOTICE, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("word is too long to be indexed"),
                     errdetail("Words longer than %d characters are ignored.", TS_MAX_TOKEN_BYTES)));
    return true;
}

void hladdword(HeadlineText *prs, char *buf, int buflen, int type)
{
    while (prs->count >= prs->capacity) {
        prs->capacity *= 2;
        prs->words = static_cast<HeadlineWord *>(repalloc(prs->words, sizeof(HeadlineWord) * (Size) prs->capacity));
    }
    HeadlineWord &w = prs->words[prs->count];
    memset(&w, 0, sizeof(HeadlineWord));
    w.type = (uint8) type;
    w.len = (uint16) buflen;
    w.word = static_cast<char *>(palloc((Size) buflen + 1));
    memcpy(w.word, buf, (size_t) buflen);
    prs->count++;
}

void hlfinditem(HeadlineText *prs, TSQuery query, char *buf, int buflen)
{
    while (prs->count + query->size >= prs->capacity) {
        prs->capacity *= 2;
        prs->words = static_cast<HeadlineWord *>(repalloc(prs->words, sizeof(HeadlineWord) * (Size) prs->capacity));
    }
    if (prs->count == 0)
        return;
    HeadlineWord *word = &prs->words[prs->count - 1];
    QueryItem *item = GETQUERY(query);
    for (int i = 0; i < query->size; i++, item++) {
        if (item->type != ITEM_OPERAND)
            continue;
        QueryOperand *op = &item->qoperand;
        if (tsCompareString(GETOPERAND(query) + op->distance, op->length, buf, buflen, op->prefix) != 0)
            continue;
        if (word->item == nullptr) {
            word->item = op;
        } else {
            /* The copy shares the bytes and goes right after the token (or its other copies). */
            prs->words[prs->count] = *word;
            prs->words[prs->count].item = op;
            prs->words[prs->count].repeated = 1;
            prs->count++;
        }
    }
}

void addHLParsedLex(HeadlineText *prs, TSQuery query, PendingToken *tokens, TSLexeme *norms)
{
    while (tokens != nullptr) {
        if (tokens->type > 0)
            hladdword(prs, tokens->text, tokens->len, tokens->type);
        if (norms != nullptr)
            for (TSLexeme *p = norms; p->lexeme != nullptr; p++)
                hlfinditem(prs, query, p->lexeme, (int) strlen(p->lexeme));
        PendingToken *next = tokens->next;
        pfree(tokens);
        tokens = next;
    }
    free_lexemes(norms);
}

TSLexeme *call_lexize(TSDictionaryCacheRecord *dict, char *text, int len, DictLexizeState *st)
{
    /* The built-in simple template needs neither the call frame nor the state. */
    if (dict->lexize.entry_point == dsimple_lexize)
        return simple_dict_lexize(dict->dict_data, text, len);
    return reinterpret_cast<TSLexeme *>(DatumGetPointer(FunctionCall4Coll(&dict->lexize, InvalidOid, PointerGetDatum(dict->dict_data),
                                                                      PointerGetDatum(text), Int32GetDatum(len),
                                                                      PointerGetDatum(st))));
}

} // namespace

TSDictionaryCacheRecord *(*ts_pipeline_dictionary_lookup)(Oid dictId) = lookup_ts_dictionary_cache;

int parser_next_token(TSParserCacheRecord *prs, Datum state, char **token, int *len)
{
    if (prs->gettoken.entry_point == prsd_nexttoken)
        return default_parser_next_token(DatumGetPointer(state), token, len);
    return DatumGetInt32(FunctionCall3(&prs->gettoken, state, PointerGetDatum(token), PointerGetDatum(len)));
}

void LexizeInit(LexizeRun *run, TSConfigCacheRecord *cfg)
{
    *run = LexizeRun{};
    run->config_rec = cfg;
}

void LexizeFinish(LexizeRun *run)
{
    while (PendingToken *t = run->spare) {
        run->spare = t->next;
        pfree(t);
    }
}

void LexizeAddLemm(LexizeRun *run, int type, char *text, int len)
{
    PendingToken *t = run->spare;
    if (t != nullptr)
        run->spare = t->next;
    else
        t = static_cast<PendingToken *>(palloc(sizeof(PendingToken)));
    t->type = type;
    t->text = text;
    t->len = len;
    queue_append(run->to_work, t);
    run->cur_sub = t;
}

TSLexeme *LexizeExec(LexizeRun *run, PendingToken **correspond)
{
    for (;;) {
        if (run->cur_dict == InvalidOid) {
            /* One token through its dictionaries. */
            PendingToken *h = run->to_work.head;
            if (h == nullptr) {
                setCorrLex(run, correspond);
                return nullptr;
            }
            TokenDictList *map = type_dicts(run, h->type);
            if (map == nullptr) {
                RemoveHead(run);
                continue;
            }
            char *text = h->text;
            int len = h->len;
            bool multi = false;
            for (int i = run->next_dict_pos; i < map->count; i++) {
                TSDictionaryCacheRecord *dict = run_dictionary(run, map->dict_ids[i]);
                run->dict_state = DictLexizeState{false, false, nullptr};
                TSLexeme *res = call_lexize(dict, text, len, &run->dict_state);
                if (run->dict_state.want_next) {
                    run->cur_dict = dict->dict_id;
                    run->next_dict_pos = i + 1;
                    run->cur_sub = h->next;
                    if (res != nullptr)
                        setNewTmpRes(run, h, res);
                    multi = true;
                    break;
                }
                if (res == nullptr)
                    continue;
                if (res[0].lexeme != nullptr && (res[0].flags & LEX_FILTER) != 0) {
                    /* The filtered text goes on; the array itself is done with. */
                    text = res[0].lexeme;
                    len = (int) strlen(text);
                    for (TSLexeme *p = res + 1; p->lexeme != nullptr; p++)
                        pfree(p->lexeme);
                    pfree(res);
                    continue;
                }
                RemoveHead(run);
                setCorrLex(run, correspond);
                return res;
            }
            if (multi)
                continue;
            RemoveHead(run);
            continue;
        }

        /* A multi-word dictionary fed the tokens after the head. */
        TSDictionaryCacheRecord *dict = run_dictionary(run, run->cur_dict);
        bool back_to_one = false;
        while (run->cur_sub != nullptr) {
            PendingToken *t = run->cur_sub;
            if (t->type != 0) {
                TokenDictList *map = type_dicts(run, t->type);
                if (map == nullptr) {
                    run->cur_sub = t->next;
                    continue;
                }
                bool listed = false;
                for (int i = 0; i < map->count && !listed; i++)
                    listed = map->dict_ids[i] == run->cur_dict;
                if (!listed) {
                    back_to_one = true;
                    break;
                }
            }
            run->dict_state.at_end = t->type == 0;
            run->dict_state.want_next = false;
            TSLexeme *res = call_lexize(dict, t->text, t->len, &run->dict_state);
            if (run->dict_state.want_next) {
                run->cur_sub = t->next;
                if (res != nullptr)
                    setNewTmpRes(run, t, res);
                continue;
            }
            if (res != nullptr || run->tmp_res != nullptr) {
                if (res != nullptr) {
                    moveToWaste(run, run->cur_sub);
                    free_lexemes(run->tmp_res);
                } else {
                    res = run->tmp_res;
                    moveToWaste(run, run->last_res);
                }
                run->cur_dict = InvalidOid;
                run->next_dict_pos = 0;
                run->last_res = nullptr;
                run->tmp_res = nullptr;
                setCorrLex(run, correspond);
                return res;
            }
            back_to_one = true;
            break;
        }
        if (back_to_one) {
            /* One-token mode resumes at the head with the dictionary after the multi-word one. */
            run->cur_dict = InvalidOid;
            setNewTmpRes(run, nullptr, nullptr);
            continue;
        }
        setCorrLex(run, correspond);
        return nullptr;
    }
}

namespace {

/*
 * Runs the configuration's parser over buf and feeds every token that is
 * not too long (and the end marker) to the pipeline; drain takes the
 * results after each token. shortcut may take a token itself
 * while nothing waits in the pipeline (returning true): it must then do
 * exactly what adding and draining the token would have done.
 */
template <typename Drain, typename Shortcut>
void run_pipeline(Oid cfgId, char *buf, int buflen, Drain drain, Shortcut shortcut)
{
    TSConfigCacheRecord *cfg = lookup_ts_config_cache(cfgId);
    TSParserCacheRecord *prsobj = lookup_ts_parser_cache(cfg->parser_id);
    Datum prsdata = FunctionCall2(&prsobj->start, PointerGetDatum(buf), Int32GetDatum(buflen));
    LexizeRun run;
    LexizeInit(&run, cfg);
    int type;
    do {
        char *lemm = nullptr;
        int lenlemm = 0;
        type = parser_next_token(prsobj, prsdata, &lemm, &lenlemm);
        if (token_too_long(type, lenlemm))
            continue;
        if (run.to_work.head == nullptr && run.cur_dict == InvalidOid && shortcut(&run, type, lemm, lenlemm))
            continue;
        LexizeAddLemm(&run, type, lemm, lenlemm);
        drain(&run);
    } while (type > 0);
    LexizeFinish(&run);
    FunctionCall1(&prsobj->end, prsdata);
}

/* Room for one more word in the document. */
DocWord &next_doc_word(ParsedDoc *prs)
{
    if (prs->count >= prs->capacity) {
        prs->capacity *= 2;
        prs->words = static_cast<DocWord *>(repalloc(prs->words, sizeof(DocWord) * (Size) prs->capacity));
    }
    return prs->words[prs->count++];
}

/*
 * One token of an idle run as the pipeline would take it, when that needs
 * no queue: an unmapped token (or the end marker) yields nothing, and one
 * whose first dictionary is of the simple template that settles every word
 * (it accepts them, or is the last one) gives its lexeme, or for a stop
 * word just the position. False for any other token.
 */
bool document_shortcut(LexizeRun *run, ParsedDoc *prs, int type, char *text, int len)
{
    TokenDictList *map = type_dicts(run, type);
    if (map == nullptr)
        return true;
    TSDictionaryCacheRecord *dict = run_dictionary(run, map->dict_ids[0]);
    if (dict->lexize.entry_point != dsimple_lexize || (map->count > 1 && !simple_dict_accepts(dict->dict_data)))
        return false;
    bool known = false;
    int lexeme_len = 0;
    char *lexeme = simple_dict_lexeme(dict->dict_data, text, len, &known, &lexeme_len);
    if (!known)
        return true;
    prs->pos++;
    if (lexeme != nullptr) {
        DocWord &w = next_doc_word(prs);
        w.len = (uint16) lexeme_len;
        w.word = lexeme;
        w.variant = 0;
        w.flags = 0;
        w.pos = (uint16) LIMITPOS(prs->pos);
    }
    return true;
}

} // namespace

void parsetext(Oid cfgId, ParsedDoc *prs, char *buf, int buflen)
{
    auto drain = [prs](LexizeRun *run) {
        TSLexeme *norms;
        while ((norms = LexizeExec(run, nullptr)) != nullptr) {
            prs->pos++;
            for (TSLexeme *p = norms; p->lexeme != nullptr; p++) {
                DocWord &w = next_doc_word(prs);
                if ((p->flags & LEX_NEWPOS) != 0)
                    prs->pos++;
                w.len = (uint16) strlen(p->lexeme);
                w.word = p->lexeme;
                w.variant = p->variant;
                w.flags = (uint16) (p->flags & LEX_PREFIX);
                w.pos = (uint16) LIMITPOS(prs->pos);
            }
            pfree(norms);
        }
    };
    run_pipeline(cfgId, buf, buflen, drain, [prs](LexizeRun *run, int type, char *text, int len) {
        return document_shortcut(run, prs, type, text, len);
    });
}

void hlparsetext(Oid cfgId, HeadlineText *prs, TSQuery query, char *buf, int buflen)
{
    auto drain = [prs, query](LexizeRun *run) {
        TSLexeme *norms;
        do {
            PendingToken *tokens = nullptr;
            norms = LexizeExec(run, &tokens);
            addHLParsedLex(prs, query, tokens, norms);
        } while (norms != nullptr);
    };
    /* Every token goes into the headline, so each takes the queue. */
    run_pipeline(cfgId, buf, buflen, drain, [](LexizeRun *, int, char *, int) { return false; });
}

text *generateHeadline(HeadlineText *prs)
{
    int len = 128;
    auto *out = static_cast<text *>(palloc((Size) len));
    char *ptr = VARDATA(out);
    bool infrag = false;
    int numfragments = 0;
    for (int i = 0; i < prs->count; i++) {
        HeadlineWord &w = prs->words[i];
        int written = (int) (ptr - (char *) out);
        while (w.len + prs->start_sel_len + prs->stop_sel_len + prs->frag_delim_len + written >= len) {
            len *= 2;
            out = static_cast<text *>(repalloc(out, (Size) len));
            ptr = (char *) out + written;
        }
        if (w.included && !w.repeated) {
            if (!infrag) {
                infrag = true;
                if (numfragments++ > 0) {
                    memcpy(ptr, prs->frag_delim, (size_t) prs->frag_delim_len);
                    ptr += prs->frag_delim_len;
                }
            }
            if (w.replace) {
                *ptr++ = ' ';
            } else if (!w.skip) {
                if (w.selected) {
                    memcpy(ptr, prs->start_sel, (size_t) prs->start_sel_len);
                    ptr += prs->start_sel_len;
                }
                memcpy(ptr, w.word, w.len);
                ptr += w.len;
                if (w.selected) {
                    memcpy(ptr, prs->stop_sel, (size_t) prs->stop_sel_len);
                    ptr += prs->stop_sel_len;
                }
            }
        } else if (!w.repeated) {
            infrag = false;
            pfree(w.word);
        }
    }
    SET_VARSIZE(out, (uint32) (ptr - (char *) out));
    return out;
}
