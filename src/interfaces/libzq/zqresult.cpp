/*
 * Result sets: their storage and the accessors. A result's texts live in a
 * chain of blocks that ZQclear frees at once, so that a result of many small
 * values costs few allocations; large values get a block of their own.
 */
#include "libzq-int.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

// Builds query results and answers questions about them. The building functions copy column
// descriptions, rows and message fields into memory from zq_result_alloc, which hands out pieces
// of blocks chained to the result; the array of row pointers is separate because it grows by
// realloc. Columns must be set before rows are added, since each row is sized and filled by the
// column count. The accessors check their arguments and return pointers into the result's own
// storage, which stay valid until ZQclear.
struct ZQresultBlock {
    ZQresultBlock *next;
    /* Keep the space after the header aligned for any type. */
    alignas(std::max_align_t) char space[1];
};

static constexpr size_t RESULT_BLOCK_SIZE = 2048;
/* Requests above this get a block of their own, so blocks are not wasted. */
static constexpr size_t RESULT_SEPARATE_THRESHOLD = 128;
static constexpr size_t RESULT_ALIGN = alignof(std::max_align_t);

static size_t align_up(size_t n)
{
    // Rounds up to a multiple of the alignment, which must be a power of two for the mask to work:
    // with 16, a size of 17 becomes (17 + 15) & ~15 = 32.
    return (n + RESULT_ALIGN - 1) & ~(RESULT_ALIGN - 1);
}

ZQresult *zq_make_empty_result(ExecStatusType status)
{
    // The zeroed memory is a valid empty result: no blocks, rows or columns, and no space left, so
    // the first allocation has to obtain a block.
    auto res = static_cast<ZQresult *>(calloc(1, sizeof(ZQresult)));
    if (res == nullptr)
        return nullptr;
    res->resultStatus = status;
    return res;
}

// Returns uninitialised memory owned by the result, or null when malloc fails. Callers must not
// free a piece on its own.
void *zq_result_alloc(ZQresult *res, size_t nbytes)
{
    if (nbytes == 0)
        nbytes = 1;
    size_t need = align_up(nbytes);
    // This comes before the size test, so even a request above the threshold is served from the
    // current block when it fits there.
    if (need <= res->spaceLeft) {
        void *p = res->nextFree;
        res->nextFree += need;
        res->spaceLeft -= need;
        return p;
    }
    size_t header = offsetof(ZQresultBlock, space);
    if (need > RESULT_SEPARATE_THRESHOLD) {
        auto block = static_cast<ZQresultBlock *>(malloc(header + need));
        if (block == nullptr)
            return nullptr;
        /* Behind the current block, so the current one keeps filling. */
        if (res->blocks != nullptr) {
            // nextFree and spaceLeft describe the block at the head of the chain, so they stay
            // untouched here.
            block->next = res->blocks->next;
            res->blocks->next = block;
        } else {
            block->next = nullptr;
            // With no block yet, the large one becomes the head, but spaceLeft is still 0, so the
            // next request does not try to carve from it.
            res->blocks = block;
        }
        return block->space;
    }
    auto block = static_cast<ZQresultBlock *>(malloc(header + RESULT_BLOCK_SIZE));
    if (block == nullptr)
        return nullptr;
    // The new block becomes the current one and what was left of the old one is given up. With 32
    // bytes left, a request for 48 starts a new block and leaves 2000.
    block->next = res->blocks;
    res->blocks = block;
    res->nextFree = block->space + need;
    res->spaceLeft = RESULT_BLOCK_SIZE - need;
    return block->space;
}

char *zq_result_strdup(ZQresult *res, const char *str)
{
    size_t len = strlen(str) + 1;
    auto copy = static_cast<char *>(zq_result_alloc(res, len));
    if (copy != nullptr)
        memcpy(copy, str, len);
    return copy;
}

bool zq_set_attributes(ZQresult *res, int count, const ZQresAttDesc *descs)
{
    // Columns are cleared first and set again only at the end, so a failure part way leaves a
    // result with no columns rather than half-filled ones.
    res->numAttributes = 0;
    res->attDescs = nullptr;
    if (count == 0)
        return true;
    auto arr = static_cast<ZQresAttDesc *>(zq_result_alloc(res, sizeof(ZQresAttDesc) * size_t(count)));
    if (arr == nullptr)
        return false;
    // Stays 1 only if no column has format 0; formats 1, 0, 1 give 0.
    res->binary = 1;
    for (int i = 0; i < count; i++) {
        arr[i] = descs[i];
        // The struct copy above took the caller's name pointer; this replaces it with a copy that
        // lives as long as the result.
        arr[i].name = zq_result_strdup(res, descs[i].name != nullptr ? descs[i].name : "");
        if (arr[i].name == nullptr)
            return false;
        if (descs[i].format == 0)
            res->binary = 0;
    }
    res->attDescs = arr;
    res->numAttributes = count;
    return true;
}

// Shared by all null values, so they need no allocation; the length of -1 tells them from real
// empty strings.
static char empty_value[1] = "";

bool zq_add_tuple(ZQresult *res, const ZQresAttValue *values)
{
    if (res->ntups >= res->tupArrSize) {
        /* Doubling keeps appends amortised constant; the limit keeps ntups an int. */
        if (res->tupArrSize >= (1 << 29))
            return false;
        int newSize = res->tupArrSize > 0 ? res->tupArrSize * 2 : 128;
        // The old array is kept until realloc succeeds, so on failure the rows stored so far
        // remain reachable.
        auto grown = static_cast<ZQresAttValue **>(realloc(res->tuples, sizeof(ZQresAttValue *) * size_t(newSize)));
        if (grown == nullptr)
            return false;
        res->tuples = grown;
        res->tupArrSize = newSize;
    }
    size_t nattr = size_t(res->numAttributes);
    auto row = static_cast<ZQresAttValue *>(zq_result_alloc(res, sizeof(ZQresAttValue) * (nattr > 0 ? nattr : 1)));
    if (row == nullptr)
        return false;
    for (size_t i = 0; i < nattr; i++) {
        if (values[i].len < 0) {
            row[i].len = -1;
            row[i].value = empty_value;
            continue;
        }
        // The extra byte holds a terminator that len does not count. An empty value therefore gets
        // a one-byte copy of its own and len 0.
        auto copy = static_cast<char *>(zq_result_alloc(res, size_t(values[i].len) + 1));
        if (copy == nullptr)
            return false;
        memcpy(copy, values[i].value, size_t(values[i].len));
        copy[values[i].len] = '\0';
        row[i].len = values[i].len;
        row[i].value = copy;
    }
    // The row is counted only once complete. After an earlier failure ntups is unchanged, and the
    // partial row's memory stays with the result until ZQclear.
    res->tuples[res->ntups++] = row;
    return true;
}

bool zq_save_message_field(ZQresult *res, char code, const char *value)
{
    size_t len = strlen(value);
    auto field = static_cast<ZQMessageField *>(zq_result_alloc(res, offsetof(ZQMessageField, contents) + len + 1));
    if (field == nullptr)
        return false;
    field->code = code;
    memcpy(field->contents, value, len + 1);
    // Fields are pushed at the front, so if a code is saved twice, ZQresultErrorField finds the
    // later one.
    field->next = res->errFields;
    res->errFields = field;
    return true;
}

void zq_set_cmd_status(ZQresult *res, const char *tag)
{
    // A longer tag is cut to fit; strncpy then writes no terminator, so the next line sets it.
    strncpy(res->cmdStatus, tag, sizeof(res->cmdStatus) - 1);
    res->cmdStatus[sizeof(res->cmdStatus) - 1] = '\0';
}

void ZQclear(ZQresult *res)
{
    if (res == nullptr)
        return;
    ZQresultBlock *block = res->blocks;
    while (block != nullptr) {
        // The link is read before the block holding it is freed.
        ZQresultBlock *next = block->next;
        free(block);
        block = next;
    }
    free(res->tuples);
    free(res);
}

void ZQfreemem(void *ptr)
{
    free(ptr);
}

ExecStatusType ZQresultStatus(const ZQresult *res)
{
    // A null result counts as a fatal error, so a caller whose result could not be allocated needs
    // no separate check.
    return res != nullptr ? res->resultStatus : ZQRES_FATAL_ERROR;
}

const char *ZQresStatus(ExecStatusType status)
{
    static const char *const names[] = {
        "ZQRES_EMPTY_QUERY", "ZQRES_COMMAND_OK", "ZQRES_TUPLES_OK", "ZQRES_COPY_OUT",
        "ZQRES_COPY_IN", "ZQRES_BAD_RESPONSE", "ZQRES_NONFATAL_ERROR", "ZQRES_FATAL_ERROR",
        "ZQRES_COPY_BOTH", "ZQRES_SINGLE_TUPLE",
    };
    // The names are indexed by status value, so their order must follow the enum. The unsigned
    // cast turns negative values into huge ones, which this test also rejects.
    if (unsigned(status) >= sizeof(names) / sizeof(names[0]))
        return "invalid ExecStatusType code";
    return names[status];
}

int ZQntuples(const ZQresult *res)
{
    return res != nullptr ? res->ntups : 0;
}

int ZQnfields(const ZQresult *res)
{
    return res != nullptr ? res->numAttributes : 0;
}

static bool field_in_range(const ZQresult *res, int field_num)
{
    return res != nullptr && field_num >= 0 && field_num < res->numAttributes;
}

static bool value_in_range(const ZQresult *res, int tup_num, int field_num)
{
    return field_in_range(res, field_num) && tup_num >= 0 && tup_num < res->ntups;
}

char *ZQfname(const ZQresult *res, int field_num)
{
    return field_in_range(res, field_num) ? res->attDescs[field_num].name : nullptr;
}

// Returns the first matching column, or -1. For example, Foo"Bar""x" is looked up as fooBar"x: the
// part outside quotes is folded and the doubled quote yields one.
int ZQfnumber(const ZQresult *res, const char *field_name)
{
    if (res == nullptr || field_name == nullptr || res->attDescs == nullptr)
        return -1;
    /* An unquoted name matches case-insensitively (folded to lower case), a quoted one exactly. */
    size_t len = strlen(field_name);
    // Folding and unquoting never lengthen the name, so its own length plus the terminator is
    // enough.
    char *wanted = static_cast<char *>(malloc(len + 1));
    if (wanted == nullptr)
        return -1;
    bool in_quotes = false;
    size_t out = 0;
    for (size_t i = 0; i < len; i++) {
        char c = field_name[i];
        if (in_quotes) {
            if (c == '"') {
                if (i + 1 < len && field_name[i + 1] == '"') {
                    wanted[out++] = '"';
                    i++;
                } else {
                    in_quotes = false;
                }
            } else {
                wanted[out++] = c;
            }
        } else if (c == '"') {
            in_quotes = true;
        } else {
            wanted[out++] = char(tolower(static_cast<unsigned char>(c)));
        }
    }
    wanted[out] = '\0';
    int found = -1;
    for (int i = 0; i < res->numAttributes; i++) {
        if (strcmp(wanted, res->attDescs[i].name) == 0) {
            found = i;
            break;
        }
    }
    free(wanted);
    return found;
}

Oid ZQftype(const ZQresult *res, int field_num)
{
    return field_in_range(res, field_num) ? res->attDescs[field_num].typid : 0;
}

int ZQfmod(const ZQresult *res, int field_num)
{
    return field_in_range(res, field_num) ? res->attDescs[field_num].atttypmod : 0;
}

int ZQfformat(const ZQresult *res, int field_num)
{
    return field_in_range(res, field_num) ? res->attDescs[field_num].format : 0;
}

int ZQbinaryTuples(const ZQresult *res)
{
    return res != nullptr ? res->binary : 0;
}

char *ZQgetvalue(const ZQresult *res, int tup_num, int field_num)
{
    // A null value yields an empty string, while a null pointer means the row or column does not
    // exist; ZQgetisnull tells null from empty.
    return value_in_range(res, tup_num, field_num) ? res->tuples[tup_num][field_num].value : nullptr;
}

int ZQgetlength(const ZQresult *res, int tup_num, int field_num)
{
    if (!value_in_range(res, tup_num, field_num))
        return 0;
    int len = res->tuples[tup_num][field_num].len;
    return len >= 0 ? len : 0;
}

int ZQgetisnull(const ZQresult *res, int tup_num, int field_num)
{
    if (!value_in_range(res, tup_num, field_num))
        return 1;
    return res->tuples[tup_num][field_num].len < 0 ? 1 : 0;
}

char *ZQcmdStatus(ZQresult *res)
{
    return res != nullptr ? res->cmdStatus : nullptr;
}

// Returns the row count as text pointing into cmdStatus, or an empty string: "INSERT 0 5" gives
// "5", "SELECT 12" gives "12", and a tag without a count gives "".
char *ZQcmdTuples(ZQresult *res)
{
    static char empty[1] = "";
    if (res == nullptr)
        return empty;
    char *tag = res->cmdStatus;
    char *p;
    if (strncmp(tag, "INSERT ", 7) == 0) {
        /* "INSERT oid count": the count follows the OID. */
        p = tag + 7;
        while (*p != '\0' && *p != ' ')
            p++;
        if (*p == '\0')
            return empty;
        p++;
    } else if (strncmp(tag, "SELECT ", 7) == 0 || strncmp(tag, "DELETE ", 7) == 0 ||
               strncmp(tag, "UPDATE ", 7) == 0) {
        p = tag + 7;
    } else if (strncmp(tag, "FETCH ", 6) == 0) {
        p = tag + 6;
    } else if (strncmp(tag, "MOVE ", 5) == 0 || strncmp(tag, "COPY ", 5) == 0) {
        p = tag + 5;
    } else {
        return empty;
    }
    /* Only digits make a count; anything else in their place means there is none. */
    for (char *c = p; *c != '\0'; c++) {
        if (!isdigit(static_cast<unsigned char>(*c)))
            return empty;
    }
    return *p != '\0' ? p : empty;
}

Oid ZQoidValue(const ZQresult *res)
{
    if (res == nullptr || strncmp(res->cmdStatus, "INSERT ", 7) != 0)
        return 0;
    char *end;
    unsigned long oid = strtoul(res->cmdStatus + 7, &end, 10);
    // The OID must have been parsed, be followed by a space and fit in 32 bits: "INSERT 16384 1"
    // gives 16384. A result of 0 means there is none.
    if (end == res->cmdStatus + 7 || *end != ' ' || oid > 0xFFFFFFFFul)
        return 0;
    return Oid(oid);
}

char *ZQresultErrorMessage(const ZQresult *res)
{
    static char empty[1] = "";
    return res != nullptr && res->errMsg != nullptr ? res->errMsg : empty;
}

char *ZQresultErrorField(const ZQresult *res, int fieldcode)
{
    if (res == nullptr)
        return nullptr;
    for (ZQMessageField *f = res->errFields; f != nullptr; f = f->next) {
        if (f->code == fieldcode)
            return f->contents;
    }
    return nullptr;
}
