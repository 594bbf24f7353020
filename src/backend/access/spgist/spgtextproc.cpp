/*
 * The SP-GiST radix tree over text: an inner tuple's prefix is a run of
 * bytes shared by everything below it, each node's label the one byte that
 * follows (or the mark that the string ends there), and a leaf keeps the
 * bytes left over.
 * Prefixes and labels are compared as raw bytes; collation-aware
 * conditions prune inner tuples only under a byte-order collation.
 */
#include "corvex.h"

#include "access/spgist.h"
#include "catalog/qx_oids.h"
#include "port/qsort.h"
#include "utils/fmgrprotos.h"
#include "utils/qx_locale.h"
#include "utils/varlena.h"

#include <algorithm>
#include <cstring>

namespace {

/* A prefix fits an inner tuple on a page with room left for its nodes. */
inline constexpr int SPGIST_MAX_PREFIX_LENGTH = 3996;

// Builds a text value with the smallest header that fits. 126 bytes take a 1-byte header, 127
// total; 127 bytes need the 4-byte one, 131 total. Readers must therefore use VARDATA_ANY and
// VARSIZE_ANY_EXHDR. data may be null when datalen is 0.
Datum formTextDatum(const char *data, int datalen)
{
    bool isShort = datalen + VARHDRSZ_SHORT <= VARATT_SHORT_MAX;
    int hdr = isShort ? VARHDRSZ_SHORT : VARHDRSZ;
    char *p = static_cast<char *>(palloc(datalen + hdr));
    if (isShort)
        SET_VARSIZE_SHORT(p, uint32(datalen + hdr));
    else
        SET_VARSIZE(p, uint32(datalen + hdr));
    if (datalen > 0)
        memcpy(p + hdr, data, datalen);
    return PointerGetDatum(p);
}

/*
 * Node labels are int2: a byte of the string (0-255), LABEL_END where the
 * string ends, or LABEL_PASS for the node above an all-the-same tuple split
 * off below it, which adds no byte and which no new string ever takes. One
 * byte-sized label 0 could not tell the last two apart: a string ending at
 * such a node would be led into the tuple below, split there again, and so
 * on without end.
 */
inline constexpr int16 LABEL_END = -1;
// Both marks are negative, so they sort before the byte labels and cannot equal one. The search
// treats any negative label as adding no byte.
inline constexpr int16 LABEL_PASS = -2;

int16 labelOf(Datum d)
{
    return DatumGetInt16(d);
}

Datum makeLabel(int16 c)
{
    return Int16GetDatum(c);
}

// Length of the shared start in bytes, which may end inside a multibyte character. A zero or
// negative length gives 0.
int commonPrefix(const char *a, const char *b, int lena, int lenb)
{
    int i = 0;
    while (i < lena && i < lenb && a[i] == b[i])
        i++;
    return i;
}

/* Bisects the labels by unsigned byte value: whether c is there, and its position or where it would go. */
bool searchChar(const Datum *nodeLabels, int nNodes, int16 c, int *i)
{
    // Needs labels in ascending order, which spg_text_picksplit creates and spg_text_choose keeps.
    // Looking for 98 in -1, 97, 99 moves lo to 2, then hi to 2, and reports "absent, goes at 2".
    int lo = 0, hi = nNodes;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        int16 middle = labelOf(nodeLabels[mid]);
        if (c < middle) {
            hi = mid;
        } else if (c > middle) {
            lo = mid + 1;
        } else {
            *i = mid;
            return true;
        }
    }
    *i = hi;
    return false;
}

// Picksplit's sorting record: the value, its index in the input and its label. The index lets
// results be written back in input order after the sort.
struct SpgNodePtr {
    Datum d;
    int i;
    int16 c;
};

// Ascending by label with LABEL_END first, the order searchChar bisects by.
int cmpNodePtr(const void *a, const void *b)
{
    int16 x = static_cast<const SpgNodePtr *>(a)->c, y = static_cast<const SpgNodePtr *>(b)->c;
    return x == y ? 0 : (x < y ? -1 : 1);
}

/* The strategy a collation-aware key acts as, or 0 when it cannot prune under this collation. */
int effectiveStrategy(int strategy, Oid collation, bool forInner)
{
    // Strategies above 10 are the collation-aware forms of 1-5, so 12 acts as 2. Under another
    // collation, byte order of a prefix proves nothing about the full string, so the inner test
    // has to let the key pass and leave it to the leaf.
    if (strategy > 10) {
        if (forInner && !lc_collate_is_c(collation))
            return 0;
        return strategy - 10;
    }
    return strategy;
}

// Turns a three-way comparison result into the answer for strategies 1-5. The default argument is
// evaluated at the call, so an error names the calling function.
bool strategyHolds(int strategy, int r, const char *routine = __builtin_FUNCTION())
{
    switch (strategy) {
    case 1: return r < 0;
    case 2: return r <= 0;
    case 3: return r == 0;
    case 4: return r >= 0;
    case 5: return r > 0;
    default:
        elog_as(routine, ERROR, "unrecognized strategy number: %d", strategy);
    }
    return false;
}

} // namespace

// Labels are int2 to leave room for the two marks beside 256 byte values. Long values are allowed
// because each level down takes bytes off the string, until the rest fits.
Datum spg_text_config(QX_FUNCTION_ARGS)
{
    auto *cfg = reinterpret_cast<SpGistConfigOutput *>(QX_GETARG_POINTER(1));
    cfg->prefixTypeOid = TEXTOID;
    cfg->labelTypeOid = INT2OID;
    cfg->canReturnValues = true;
    cfg->longValuesAllowed = true;
    QX_RETURN_VOID();
}

// level counts the bytes used up above, so the comparison starts at inStr + level. The string then
// follows a matching node, splits the tuple where it leaves the prefix, or gets a new node.
Datum spg_text_choose(QX_FUNCTION_ARGS)
{
    auto *in = reinterpret_cast<SpGistChooseInput *>(QX_GETARG_POINTER(0));
    auto *out = reinterpret_cast<SpGistChooseOutput *>(QX_GETARG_POINTER(1));
    text *inText = DatumGetTextPP(in->value);
    const char *inStr = VARDATA_ANY(inText);
    int inSize = int(VARSIZE_ANY_EXHDR(inText));
    int level = in->level;
    int16 nodeChar = LABEL_END;
    int commonLen = 0;

    if (in->hasPrefix) {
        text *prefixText = DatumGetTextPP(in->prefix);
        const char *prefixStr = VARDATA_ANY(prefixText);
        int prefixSize = int(VARSIZE_ANY_EXHDR(prefixText));
        commonLen = commonPrefix(inStr + level, prefixStr, inSize - level, prefixSize);
        if (commonLen < prefixSize) {
            /* The string leaves the prefix part-way. */
            out->result = SPG_CHOOSE_SPLIT_TUPLE;
            // With the prefix "abcd" and a string going on "abxy", commonLen is 2: the upper tuple
            // gets the prefix "ab" and a node labelled c, the lower one keeps "d". The string is
            // not placed by this; x has no node yet.
            out->split.upperHasPrefix = commonLen > 0;
            if (commonLen > 0)
                out->split.upperPrefix = formTextDatum(prefixStr, commonLen);
            out->split.upperNodeLabel = makeLabel(int16(uint8(prefixStr[commonLen])));
            // The byte at commonLen became the label, so the lower prefix starts one later, and
            // there is none if that was the last byte.
            out->split.lowerHasPrefix = commonLen + 1 < prefixSize;
            if (out->split.lowerHasPrefix)
                out->split.lowerPrefix =
                    formTextDatum(prefixStr + commonLen + 1, prefixSize - commonLen - 1);
            QX_RETURN_VOID();
        }
    }
    // The cast to uint8 matters where char is signed: byte 0xFF would otherwise become -1, which
    // is LABEL_END. A string with no byte left keeps LABEL_END.
    if (inSize > level + commonLen)
        nodeChar = int16(uint8(inStr[level + commonLen]));

    int i = 0;
    if (searchChar(in->nodeLabels, in->nodeCount, nodeChar, &i)) {
        out->result = SPG_CHOOSE_MATCH_NODE;
        out->match.matchNodeIndex = i;
        // Skips the prefix and the label byte. For "abcdef" at level 1 with the prefix "bc", the
        // label is d, levelAdd is 3 and the rest is "ef". After LABEL_END, restStart lies past the
        // end and the rest is empty.
        out->match.levelAdd = commonLen + 1;
        int restStart = level + commonLen + 1;
        out->match.restValue = restStart < inSize ? formTextDatum(inStr + restStart, inSize - restStart)
                                                  : formTextDatum(nullptr, 0);
    } else if (in->allTheSame) {
        /* An all-the-same tuple takes no new node: put a one-node tuple above it. */
        out->result = SPG_CHOOSE_SPLIT_TUPLE;
        // The prefix moves to the upper tuple and the lower one gets none, so its bytes still
        // count once on the way down.
        out->split.upperHasPrefix = in->hasPrefix;
        out->split.upperPrefix = in->prefix;
        out->split.upperNodeLabel = makeLabel(LABEL_PASS);
        out->split.lowerHasPrefix = false;
    } else {
        out->result = SPG_CHOOSE_ADD_NODE;
        out->addNode.addLabel = makeLabel(nodeChar);
        // Inserting at the position searchChar found keeps the labels sorted.
        out->addNode.addNodeIndex = i;
    }
    QX_RETURN_VOID();
}

// Splits leaves by their longest common prefix and the byte after it. "abc", "abd" and "ab" give
// the prefix "ab", the labels LABEL_END, c, d, and tupleNodes 1, 2, 0, with empty leaf values.
// Reads values[0] at once, so there must be at least one tuple.
Datum spg_text_picksplit(QX_FUNCTION_ARGS)
{
    auto *in = reinterpret_cast<SpGistPickSplitInput *>(QX_GETARG_POINTER(0));
    auto *out = reinterpret_cast<SpGistPickSplitOutput *>(QX_GETARG_POINTER(1));
    text *text0 = DatumGetTextPP(in->values[0]);
    int commonLen = int(VARSIZE_ANY_EXHDR(text0));
    for (int i = 1; i < in->tupleCount && commonLen > 0; i++) {
        text *texti = DatumGetTextPP(in->values[i]);
        commonLen = std::min(commonLen, commonPrefix(VARDATA_ANY(text0), VARDATA_ANY(texti),
                                                     int(VARSIZE_ANY_EXHDR(text0)), int(VARSIZE_ANY_EXHDR(texti))));
    }
    // Bytes past the cap are not lost: the next one becomes the label and the others stay in the
    // leaf values.
    commonLen = std::min(commonLen, SPGIST_MAX_PREFIX_LENGTH);

    out->hasPrefix = commonLen > 0;
    if (commonLen > 0)
        out->prefix = formTextDatum(VARDATA_ANY(text0), commonLen);

    auto *nodes = static_cast<SpgNodePtr *>(palloc(sizeof(SpgNodePtr) * in->tupleCount));
    for (int i = 0; i < in->tupleCount; i++) {
        text *texti = DatumGetTextPP(in->values[i]);
        nodes[i].c = commonLen < int(VARSIZE_ANY_EXHDR(texti)) ? int16(uint8(VARDATA_ANY(texti)[commonLen])) : LABEL_END;
        nodes[i].i = i;
        nodes[i].d = in->values[i];
    }
    // Brings equal labels together, so that the loop below can open a node at each change of
    // label, and leaves the labels sorted for searchChar.
    qx_qsort(nodes, size_t(in->tupleCount), sizeof(SpgNodePtr), cmpNodePtr);

    out->nodeCount = 0;
    // Room for the worst case, in which no two tuples share a label.
    out->nodeLabels = static_cast<Datum *>(palloc(sizeof(Datum) * in->tupleCount));
    out->tupleNodes = static_cast<int *>(palloc(sizeof(int) * in->tupleCount));
    out->leafValues = static_cast<Datum *>(palloc(sizeof(Datum) * in->tupleCount));
    for (int i = 0; i < in->tupleCount; i++) {
        text *texti = DatumGetTextPP(nodes[i].d);
        if (i == 0 || nodes[i].c != nodes[i - 1].c) {
            out->nodeLabels[out->nodeCount] = makeLabel(nodes[i].c);
            out->nodeCount++;
        }
        int restStart = commonLen + 1;
        int size = int(VARSIZE_ANY_EXHDR(texti));
        // Written under the tuple's original index, since the sort changed the order. The label
        // byte is dropped here because the node already holds it.
        out->leafValues[nodes[i].i] = restStart < size ? formTextDatum(VARDATA_ANY(texti) + restStart, size - restStart)
                                                       : formTextDatum(nullptr, 0);
        out->tupleNodes[nodes[i].i] = out->nodeCount - 1;
    }
    QX_RETURN_VOID();
}

// Rebuilds the bytes on the path to each node and drops nodes whose path already breaks a key. The
// path is just the start of the strings below, so a doubtful case is kept for the leaf test.
Datum spg_text_inner_consistent(QX_FUNCTION_ARGS)
{
    auto *in = reinterpret_cast<SpGistInnerConsistentInput *>(QX_GETARG_POINTER(0));
    auto *out = reinterpret_cast<SpGistInnerConsistentOutput *>(QX_GETARG_POINTER(1));
    Oid collation = QX_GET_COLLATION();
    text *reconstrText = DatumGetPointer(in->parentValue) != nullptr ? DatumGetTextPP(in->parentValue) : nullptr;
    // One byte more than the value above, for the label. At level 1 with the value "a" and the
    // prefix "bc" this is 4: label d gives "abcd", while a negative label stops at 3 with "abc".
    int maxReconstrLen = in->level + 1;
    text *prefixText = nullptr;
    int prefixSize = 0;
    if (in->hasPrefix) {
        prefixText = DatumGetTextPP(in->prefix);
        prefixSize = int(VARSIZE_ANY_EXHDR(prefixText));
        maxReconstrLen += prefixSize;
    }
    /* The work string: the value above, then the prefix, then room for a label. */
    auto *reconstr = static_cast<text *>(palloc(VARHDRSZ + maxReconstrLen));
    SET_VARSIZE(reconstr, uint32(VARHDRSZ + maxReconstrLen));
    // At level 0 there may be no parent value, so it must not be read then.
    if (in->level > 0)
        memcpy(VARDATA(reconstr), VARDATA_ANY(reconstrText), in->level);
    if (prefixSize > 0)
        memcpy(VARDATA(reconstr) + in->level, VARDATA_ANY(prefixText), prefixSize);

    out->nodeIndexes = static_cast<int *>(palloc(sizeof(int) * std::max(in->nodeCount, 1)));
    out->levelAdds = static_cast<int *>(palloc(sizeof(int) * std::max(in->nodeCount, 1)));
    out->childValues = static_cast<Datum *>(palloc(sizeof(Datum) * std::max(in->nodeCount, 1)));
    out->nodeCount = 0;

    for (int i = 0; i < in->nodeCount; i++) {
        int16 nodeChar = labelOf(in->nodeLabels[i]);
        int thisLen;
        if (nodeChar < 0) {
            thisLen = maxReconstrLen - 1;
        } else {
            // The last byte is overwritten for each node in turn, which is why every child value
            // below gets its own copy.
            VARDATA(reconstr)[maxReconstrLen - 1] = char(nodeChar);
            thisLen = maxReconstrLen;
        }
        bool res = true;
        for (int j = 0; j < in->keyCount && res; j++) {
            int strategy = effectiveStrategy(in->keys[j].sk_strategy, collation, true);
            if (strategy == 0)
                continue;
            text *inText = DatumGetTextPP(in->keys[j].sk_argument);
            int inSize = int(VARSIZE_ANY_EXHDR(inText));
            // Compares only the length both have, so 0 means that one is a prefix of the other,
            // not that they are equal.
            int r = memcmp(VARDATA(reconstr), VARDATA_ANY(inText), std::min(inSize, thisLen));
            switch (strategy) {
            case 1:
            case 2:
                // Strict and non-strict forms are treated alike: with r of 0, longer strings below
                // may still fall on either side of the argument.
                if (r > 0)
                    res = false;
                break;
            case 3:
                // An argument shorter than the path cannot equal anything below it. "ab" against
                // the path "abc" gives r of 0 but is ruled out by its length.
                if (r != 0 || inSize < thisLen)
                    res = false;
                break;
            case 4:
            case 5:
                if (r < 0)
                    res = false;
                break;
            default: elog(ERROR, "unrecognized strategy number: %d", int(in->keys[j].sk_strategy));
            }
        }
        if (res) {
            out->nodeIndexes[out->nodeCount] = i;
            // Keeps the level equal to the length of the child value, which the copying here and
            // in spg_text_leaf_consistent relies on.
            out->levelAdds[out->nodeCount] = thisLen - in->level;
            auto *child = static_cast<text *>(palloc(VARHDRSZ + thisLen));
            SET_VARSIZE(child, uint32(VARHDRSZ + thisLen));
            memcpy(VARDATA(child), VARDATA(reconstr), thisLen);
            out->childValues[out->nodeCount] = PointerGetDatum(child);
            out->nodeCount++;
        }
    }
    QX_RETURN_VOID();
}

// Joins the value rebuilt on the way down with the leaf's remaining bytes and tests the full
// string against each key. All bytes are at hand, so no recheck is needed.
Datum spg_text_leaf_consistent(QX_FUNCTION_ARGS)
{
    auto *in = reinterpret_cast<SpGistLeafConsistentInput *>(QX_GETARG_POINTER(0));
    auto *out = reinterpret_cast<SpGistLeafConsistentOutput *>(QX_GETARG_POINTER(1));
    Oid collation = QX_GET_COLLATION();
    out->recheck = false;
    text *leafValue = DatumGetTextPP(in->leafValue);
    int leafSize = int(VARSIZE_ANY_EXHDR(leafValue));
    text *reconstrValue = DatumGetPointer(in->parentValue) != nullptr ? DatumGetTextPP(in->parentValue) : nullptr;
    int level = in->level;

    text *fullText;
    // Nothing to append, so the parent value already is the full string and is used without a
    // copy. At level 0 there may be none, and an empty text is built instead.
    if (leafSize == 0 && level > 0) {
        fullText = reconstrValue;
    } else {
        int fullLen = level + leafSize;
        fullText = static_cast<text *>(palloc(VARHDRSZ + fullLen));
        SET_VARSIZE(fullText, uint32(VARHDRSZ + fullLen));
        if (level > 0)
            memcpy(VARDATA(fullText), VARDATA_ANY(reconstrValue), level);
        if (leafSize > 0)
            memcpy(VARDATA(fullText) + level, VARDATA_ANY(leafValue), leafSize);
    }
    out->fullValue = PointerGetDatum(fullText);
    const char *fullStr = VARDATA_ANY(fullText);
    int fullLen = int(VARSIZE_ANY_EXHDR(fullText));

    bool res = true;
    for (int j = 0; j < in->keyCount && res; j++) {
        int strategy = in->keys[j].sk_strategy;
        text *query = DatumGetTextPP(in->keys[j].sk_argument);
        int queryLen = int(VARSIZE_ANY_EXHDR(query));
        int r;
        if (strategy > 10) {
            /*
             * The whole strings, as the operator compares them: a collation
             * may order two prefixes otherwise than the strings they begin.
             */
            r = varstr_cmp(fullStr, fullLen, VARDATA_ANY(query), queryLen, collation);
            strategy -= 10;
        } else {
            r = memcmp(fullStr, VARDATA_ANY(query), std::min(queryLen, fullLen));
        }
        // memcmp saw only the shared length, so the shorter string sorts first: "ab" against "abc"
        // turns 0 into -1.
        if (r == 0) {
            if (fullLen < queryLen)
                r = -1;
            else if (fullLen > queryLen)
                r = 1;
        }
        // Checked here so that the message shows the key's own number: 17 has become 7 by now but
        // is reported as 17.
        if (strategy < 1 || strategy > 5)
            elog(ERROR, "unrecognized strategy number: %d", int(in->keys[j].sk_strategy));
        res = strategyHolds(strategy, r);
    }
    QX_RETURN_BOOL(res);
}
