/*
 * The Ispell dictionary: reading its word list and affix file (both affix
 * formats), the word and affix trees built from them, and normalisation by
 * undoing affixes and splitting compounds. The dictionary template's entry
 * points and the tests use it; everything here runs in the backend that
 * builds or uses one dictionary.
 */
#pragma once

#include "corvex.h"

#include "regex/regex.h"
#include "tsearch/dicts/regis.h"
#include "tsearch/ts_public.h"
#include "utils/palloc.h"

/* Compound bits of flag characters, affix rules and words. */
constexpr int FF_COMPOUNDONLY = 0x01;
constexpr int FF_COMPOUNDBEGIN = 0x02;
constexpr int FF_COMPOUNDMIDDLE = 0x04;
constexpr int FF_COMPOUNDLAST = 0x08;
constexpr int FF_COMPOUNDFLAG = FF_COMPOUNDBEGIN | FF_COMPOUNDMIDDLE | FF_COMPOUNDLAST;
constexpr int FF_COMPOUNDFLAGMASK = 0x0f;
constexpr int FF_COMPOUNDPERMITFLAG = 0x10;
constexpr int FF_COMPOUNDFORBIDFLAG = 0x20;
constexpr int FF_CROSSPRODUCT = 0x40;

/* Affix rule kinds. */
constexpr int FF_PREFIX = 0;
constexpr int FF_SUFFIX = 1;

constexpr int MAXFLAGLEN = 16;

/* One word of the word list: its flags while reading, its set and length after sorting. */
struct SpellWord {
    union {
        char flag[MAXFLAGLEN];
        struct {
            int32 affix;
            int32 len;
        } d;
    } p;
    char word[1];
};
constexpr Size SPELLHDRSZ = offsetof(SpellWord, word);

struct WordTrieNode;

struct WordTrieEdge {
    uint32 val : 8;
    uint32 isword : 1;
    uint32 compoundflag : 4;
    uint32 affix : 19;
    WordTrieNode *node;
};

/* Edges sorted by byte, ascending unsigned. */
struct WordTrieNode {
    uint32 length;
    WordTrieEdge data[1];
};
constexpr Size SPNHDRSZ = offsetof(WordTrieNode, data);

struct AffixRule {
    uint32 flag : 8;
    uint32 type : 1;
    uint32 flagflags : 7;
    uint32 issimple : 1;
    uint32 isregis : 1;
    uint32 replen : 14;
    char *find; /* what the inflection removed from the base form */
    char *repl; /* what the inflection added */
    union {
        CompiledRegex *regex;
        RegisPattern regis;
    } reg;
};

struct AffixTrieNode;

struct AffixTrieEdge {
    uint32 val : 8;
    uint32 naff : 24;
    AffixRule **aff;
    AffixTrieNode *node;
};

struct AffixTrieNode {
    uint32 isvoid : 1;
    uint32 length : 31;
    AffixTrieEdge data[1];
};
constexpr Size ANHRDSZ = offsetof(AffixTrieNode, data);

/* An affix text that may join the parts of a compound; a list ends with a null text. */
struct CompoundAffix {
    char *affix;
    int32 len;
    bool issuffix;
};

struct IspellDictionary {
    int32 maffixes;
    int32 naffixes;
    AffixRule *Affix;

    AffixTrieNode *Suffix;
    AffixTrieNode *Prefix;

    WordTrieNode *Dictionary;
    char **AffixData;
    int32 lenAffixData;
    int32 nAffixData;

    CompoundAffix *CompoundAffixes;

    unsigned char flagval[256];
    bool usecompound;

    /* Only while building. */
    MemoryContext buildCxt;
    SpellWord **Spell;
    int32 nspell;
    int32 mspell;

    char *firstfree;
    Size avail;
};

/* Starts the build of Conf (zero-filled by the caller) in a temporary context under the transaction's. */
void NIStartBuild(IspellDictionary *Conf);
/* Reads the word list; F0000 when it cannot be opened. */
void NIImportDictionary(IspellDictionary *Conf, const char *filename);
/* Reads an affix file in either format (the newer one is recognised on the fly). */
void NIImportAffixes(IspellDictionary *Conf, const char *filename);
/* Reads an affix file of the newer format (PFX, SFX and compound keywords). */
void NIImportOOAffixes(IspellDictionary *Conf, const char *filename);
/* Builds the affix-set table and the word tree from the word list. */
void NISortDictionary(IspellDictionary *Conf);
/* Sorts the rules and builds the compound affix list and both affix trees. */
void NISortAffixes(IspellDictionary *Conf);
/* Releases the build context; the dictionary keeps only its trees. */
void NIFinishBuild(IspellDictionary *Conf);

/*
 * Whether word is a dictionary word whose affix set holds affixflag (0: any)
 * and that may stand at compound position flag (0: alone).
 */
bool FindWord(IspellDictionary *Conf, const char *word, char affixflag, int flag);
/*
 * The next edge with rules along word's path (spelled backwards for
 * suffixes) from node at *level, or null; *level is advanced past it.
 */
AffixTrieEdge *FindAffixes(AffixTrieNode *node, const char *word, int wrdlen, int *level, int type);

/*
 * The normal forms of a lower-cased word as lexemes with variant numbers
 * (palloc'd in the current context), or null when it has none.
 */
TSLexeme *NINormalizeWord(IspellDictionary *Conf, char *word);

/* Zero-filled storage carved from the dictionary's chunks; lives as long as the dictionary. */
void *compact_palloc0(IspellDictionary *Conf, Size size);
