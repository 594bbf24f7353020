/*
 * SP-GiST, the space-partitioned GiST access method: the operator-class
 * interface (the records its five support procedures take), its WAL
 * records' replay and the cost estimate.
 */
#pragma once

#include "c.h"

#include "access/skey.h"
#include "access/xlogdefs.h"
#include "lib/stringinfo.h"

struct XLogRecordHeader;

/* Support procedure numbers. */
inline constexpr uint16 SPGIST_CONFIG_PROC = 1;
inline constexpr uint16 SPGIST_CHOOSE_PROC = 2;
inline constexpr uint16 SPGIST_PICKSPLIT_PROC = 3;
inline constexpr uint16 SPGIST_INNER_CONSISTENT_PROC = 4;
inline constexpr uint16 SPGIST_LEAF_CONSISTENT_PROC = 5;
inline constexpr uint16 SPGISTNProc = 5;

struct SpGistConfigInput {
    Oid valueTypeOid;
};

struct SpGistConfigOutput {
    Oid prefixTypeOid;
    Oid labelTypeOid;
    bool canReturnValues;   /* leaf_consistent rebuilds the full value */
    bool longValuesAllowed; /* the class shortens values level by level */
};

struct SpGistChooseInput {
    Datum value;     /* the value being inserted, detoasted */
    Datum leafValue; /* what would be stored at leaf level here */
    int level;
    bool allTheSame;
    bool hasPrefix;
    Datum prefix;
    int nodeCount;
    Datum *nodeLabels; /* null when the nodes have no labels */
};

enum SpGistChooseResult { SPG_CHOOSE_MATCH_NODE = 1, SPG_CHOOSE_ADD_NODE = 2, SPG_CHOOSE_SPLIT_TUPLE = 3 };

struct SpGistChooseOutput {
    int result;
    union {
        struct {
            int matchNodeIndex;
            int levelAdd;
            Datum restValue;
        } match;
        struct {
            Datum addLabel;
            int addNodeIndex; /* negative: at the end */
        } addNode;
        struct {
            bool upperHasPrefix;
            Datum upperPrefix;
            Datum upperNodeLabel;
            bool lowerHasPrefix;
            Datum lowerPrefix;
        } split;
    };
};

struct SpGistPickSplitInput {
    int tupleCount;
    Datum *values; /* the value being inserted is the last */
    int level;
};

struct SpGistPickSplitOutput {
    bool hasPrefix;
    Datum prefix;
    int nodeCount;
    Datum *nodeLabels; /* null for unlabelled nodes */
    int *tupleNodes;
    Datum *leafValues;
};

struct SpGistInnerConsistentInput {
    ScanKey keys;
    int keyCount;
    Datum parentValue;
    int level;
    bool wantValues;
    bool allTheSame;
    bool hasPrefix;
    Datum prefix;
    int nodeCount;
    Datum *nodeLabels;
};

struct SpGistInnerConsistentOutput {
    int nodeCount;
    int *nodeIndexes;
    int *levelAdds;     /* null for no level change */
    Datum *childValues; /* null when none are handed down */
};

struct SpGistLeafConsistentInput {
    ScanKey keys;
    int keyCount;
    Datum parentValue;
    int level;
    bool wantValues;
    Datum leafValue;
};

struct SpGistLeafConsistentOutput {
    Datum fullValue;
    bool recheck;
};

/* Replay of one SPGist record (resource manager 16), given the position past its end. */
void spg_redo(XLogRecPtr lsn, XLogRecordHeader *record);
/* Appends a one-line description of a SPGist record to buf. */
void spg_desc(StringInfo buf, uint8 xl_info, char *rec);
/* Called once before replay begins and once after it ends. */
void spg_xlog_startup();
void spg_xlog_cleanup();
