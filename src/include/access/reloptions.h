/*
 * Relation options: the storage parameters of tables, TOAST tables, views,
 * indexes, columns and tablespaces, kept in the catalogs as text arrays of
 * "name=value", parsed into the binary records the rest of the server reads.
 * Server modules register options of their own here when they are loaded.
 */
#pragma once

#include "corvex.h"

#include "access/htup.h"
#include "nodes/list.h"
#include "utils/rel.h"

/* Value types of an option. */
enum relopt_type : int {
    RELOPT_TYPE_BOOL = 0,
    RELOPT_TYPE_INT = 1,
    RELOPT_TYPE_REAL = 2,
    RELOPT_TYPE_STRING = 3,
};

/* Kinds of relation an option applies to; a bit set. */
enum relopt_kind : uint32 {
    RELOPT_KIND_HEAP = 1,
    RELOPT_KIND_TOAST = 2,
    RELOPT_KIND_BTREE = 4,
    RELOPT_KIND_HASH = 8,
    RELOPT_KIND_GIN = 16,
    RELOPT_KIND_GIST = 32,
    RELOPT_KIND_ATTRIBUTE = 64,
    RELOPT_KIND_TABLESPACE = 128,
    RELOPT_KIND_SPGIST = 256,
    RELOPT_KIND_VIEW = 512,
    RELOPT_KIND_LAST_DEFAULT = RELOPT_KIND_VIEW,
    /* The last kind add_reloption_kind hands out. */
    RELOPT_KIND_MAX = 1u << 30,
};

/* What every option definition has. */
struct relopt_gen {
    const char *name;
    const char *desc; /* may be null */
    bits32 kinds;
    int namelen;
    relopt_type type;
};

struct relopt_bool {
    relopt_gen gen;
    bool default_val;
};

struct relopt_int {
    relopt_gen gen;
    int default_val;
    int min;
    int max;
};

struct relopt_real {
    relopt_gen gen;
    double default_val;
    double min;
    double max;
};

/* Checks a string option's value; reports its own error. Called with null for a null default. */
using validate_string_relopt = void (*)(const char *value);

struct relopt_string {
    relopt_gen gen;
    int default_len;
    bool default_isnull;
    validate_string_relopt validate_cb;
    const char *default_val;
};

/* One option of a parsed array: its definition, whether the array set it, and the value. */
struct relopt_value {
    relopt_gen *gen;
    bool isset;
    union {
        bool bool_val;
        int int_val;
        double real_val;
        char *string_val; /* allocated in the caller's context */
    } values;
};

/* One entry of a fill table: which option goes to which field of a record. */
struct relopt_parse_elt {
    const char *optname;
    relopt_type opttype;
    int offset;
};

/* The autovacuum settings of a table or TOAST table; -1 means the server-wide setting. */
struct AutovacuumRelOptions {
    bool enabled;
    int vacuum_threshold;
    int analyze_threshold;
    int vacuum_cost_delay;
    int vacuum_cost_limit;
    int freeze_min_age;
    int freeze_max_age;
    int freeze_table_age;
    double vacuum_scale_factor;
    double analyze_scale_factor;
};

/* The options record of tables, TOAST tables, views and the B-tree, hash and SP-GiST indexes. */
struct StandardRelOptions {
    int32 vl_len_; /* varlena header: the record's total size */
    int fillfactor;
    AutovacuumRelOptions autovacuum;
    bool security_barrier;
};

/* The options record of a table column. */
struct AttributeOptions {
    int32 vl_len_;
    double n_distinct;
    double n_distinct_inherited;
};

/* The options record of a tablespace. */
struct TablespaceOptions {
    int32 vl_len_;
    double random_page_cost;
    double seq_page_cost;
};

#define HEAP_MIN_FILLFACTOR 10
#define HEAP_DEFAULT_FILLFACTOR 100

/* The relation's fillfactor, or defaultff when it has no options record. */
static inline int RelationGetFillFactor(Relation relation, int defaultff)
{
    return relation->rd_options ? ((const StandardRelOptions *) relation->rd_options)->fillfactor : defaultff;
}

/* Bytes a page of the relation keeps free for updates: BLCKSZ * (100 - fillfactor) / 100. */
static inline Size RelationGetTargetPageFreeSpace(Relation relation, int defaultff)
{
    return (Size) (BLCKSZ * (100 - RelationGetFillFactor(relation, defaultff)) / 100);
}

/*
 * Registering options (modules, at load time). Definitions live in the top
 * memory context for the life of the process. add_reloption_kind raises 54000
 * once the last kind has been handed out.
 */
relopt_kind add_reloption_kind();
void add_bool_reloption(bits32 kinds, const char *name, const char *desc, bool default_val);
void add_int_reloption(bits32 kinds, const char *name, const char *desc, int default_val, int min_val, int max_val);
void add_real_reloption(bits32 kinds, const char *name, const char *desc, double default_val, double min_val,
                        double max_val);
/* default_val may be null; validator, when given, is called on it first. */
void add_string_reloption(bits32 kinds, const char *name, const char *desc, const char *default_val,
                          validate_string_relopt validator);

/*
 * The text array for CREATE/ALTER ... WITH/SET/RESET: the old array (0 for
 * none) with the definitions in defList applied; 0 when the result is empty.
 * Only definitions of namspace (null: those without one) are taken; validnsps
 * is a null-terminated list of the namespaces accepted at all (null: none).
 * The result is in the current memory context.
 */
Datum transformRelOptions(Datum oldOptions, List *defList, const char *namspace, const char *const validnsps[],
                          bool ignoreOids, bool isReset);
/* A DefElem per "name=value" element of options (0 for none); the list is the caller's. */
List *untransformRelOptions(Datum options);

/*
 * The options record of a relation from its qx_class row, without validating;
 * amoptions is the index method's options function for an index. Null when
 * the relation has no options.
 */
bytea *extractRelOptions(HeapTuple tuple, TupleDesc tupdesc, Oid amoptions);

/*
 * Parses an option array against the options of one kind. Returns the
 * options of that kind (their count in *numrelopts) with the values the array
 * set, null when no option applies to the kind. With validate, unknown
 * options, repeated ones, bad values and values out of bounds are errors;
 * without it they are passed over.
 */
relopt_value *parseRelOptions(Datum options, bool validate, relopt_kind kind, int *numrelopts);
/* A zeroed record of base bytes plus room for the string options' values. */
void *allocateReloptStruct(Size base, relopt_value *options, int numoptions);
/* Stores the parsed values (or defaults) into rdopts by the fill table elems and sets its length word. */
void fillRelOptions(void *rdopts, Size basesize, relopt_value *options, int numoptions, bool validate,
                    const relopt_parse_elt *elems, int numelems);

/* The standard record for a kind; null when no option applies to it. */
bytea *default_reloptions(Datum reloptions, bool validate, relopt_kind kind);
/* The record of a table ('r'), TOAST table ('t') or view ('v'); null for other kinds. */
bytea *heap_reloptions(char relkind, Datum reloptions, bool validate);
/* The index method's record through its options function; null for no array or a null result. */
bytea *index_reloptions(RegProcedure amoptions, Datum reloptions, bool validate);
bytea *attribute_reloptions(Datum reloptions, bool validate);
bytea *tablespace_reloptions(Datum reloptions, bool validate);
