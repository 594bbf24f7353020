/*
 * Size functions: the disk space of databases, tablespaces, relation forks,
 * tables with their TOAST data and indexes, summed from the files under the
 * data directory (the working directory); the formatting of byte counts for
 * people; a relation's file node and file path.
 */
#include "corvex.h"

#include "access/heapam.h"
#include "catalog/catalog.h"
#include "catalog/namespace.h"
#include "catalog/qx_columns.h"
#include "catalog/qx_oids.h"
#include "commands/dbcommands.h"
#include "commands/tablespace.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "nodes/list.h"
#include "storage/fd.h"
#include "storage/relfilenode.h"
#include "utils/acl.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"
#include "utils/numeric.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/relmapper.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace {

/*
 * Formats into a path buffer; a path that does not fit is an error, never a
 * shortened path that could name another file.
 */
template <size_t N> void format_path(char (&buf)[N], const char *fmt, auto... args)
{
    int n = snprintf(buf, N, fmt, args...);
    // snprintf returns the length the whole text would need, without the zero byte, so a result
    // equal to N already means truncation.
    if (n < 0 || static_cast<size_t>(n) >= N)
        ereport(ERROR, (errcode(ERRCODE_NAME_TOO_LONG), errmsg("path is too long")));
}

bool is_dot_entry(const char *name) { return strcmp(name, ".") == 0 || strcmp(name, "..") == 0; }

/* Status of path; false for a file that vanished, ERROR for any other failure. */
bool stat_or_missing(const char *path, struct stat *st, const char *routine = __builtin_FUNCTION())
{
    if (stat(path, st) == 0)
        return true;
    // A file can be dropped between reading its directory entry and this stat, so ENOENT is an
    // expected outcome. errno must be tested before another call can change it.
    if (errno != ENOENT)
        ereport_as(routine, ERROR, (errcode_for_file_access(), errmsg("could not stat file \"%s\": %m", path)));
    return false;
}

/* The sizes of the entries of one directory, not recursing; 0 when it cannot be opened. */
int64 db_dir_size(const char *path)
{
    DIR *dirdesc = AllocateDir(path);
    if (dirdesc == nullptr)
        return 0;
    int64 dirsize = 0;
    while (struct dirent *direntry = ReadDir(dirdesc, path)) {
        CHECK_FOR_INTERRUPTS();
        if (is_dot_entry(direntry->d_name))
            continue;
        char filename[MAXQXPATH];
        format_path(filename, "%s/%s", path, direntry->d_name);
        struct stat fst;
        // A vanished file adds nothing and the scan goes on. A subdirectory would count with its
        // own st_size only, not with its contents.
        if (stat_or_missing(filename, &fst))
            dirsize += fst.st_size;
    }
    FreeDir(dirdesc);
    return dirsize;
}

// Needs CONNECT on the database. The total is the database's directory under base plus its
// directory, if there is one, in each tablespace listed under qx_tblspc. A total of 0 means that
// nothing was found, which the SQL-level callers turn into NULL.
int64 calculate_database_size(Oid dbOid, const char *routine = __builtin_FUNCTION())
{
    AclResult aclresult = qx_database_aclcheck(dbOid, GetUserId(), ACL_CONNECT);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_DATABASE, get_database_name(dbOid));

    char pathname[MAXQXPATH];
    format_path(pathname, "base/%u", dbOid);
    int64 totalsize = db_dir_size(pathname);

    const char *tblspc = "qx_tblspc";
    DIR *dirdesc = AllocateDir(tblspc);
    // Unlike a missing database directory, which counts as 0, a qx_tblspc that cannot be opened is
    // an ERROR, since the sum would silently leave out the other tablespaces.
    if (dirdesc == nullptr)
        ereport_as(routine, ERROR,
                   (errcode_for_file_access(), errmsg("could not open tablespace directory \"%s\": %m", tblspc)));
    while (struct dirent *direntry = ReadDir(dirdesc, tblspc)) {
        CHECK_FOR_INTERRUPTS();
        if (is_dot_entry(direntry->d_name))
            continue;
        // The database need not have files in this tablespace; db_dir_size then cannot open the
        // path and returns 0. The pathname buffer is free for reuse because the base directory has
        // already been summed.
        format_path(pathname, "qx_tblspc/%s/%s/%u", direntry->d_name, TABLESPACE_VERSION_DIRECTORY, dbOid);
        totalsize += db_dir_size(pathname);
    }
    FreeDir(dirdesc);
    return totalsize;
}

/* -1 when the tablespace's directory cannot be opened. */
int64 calculate_tablespace_size(Oid tblspcOid, const char *routine = __builtin_FUNCTION())
{
    // The current database's default tablespace needs no privilege; for another one the user must
    // have CREATE on it.
    if (tblspcOid != MyDatabaseTableSpace) {
        AclResult aclresult = qx_tablespace_aclcheck(tblspcOid, GetUserId(), ACL_CREATE);
        if (aclresult != ACLCHECK_OK)
            aclcheck_error(aclresult, ACL_KIND_TABLESPACE, get_tablespace_name(tblspcOid));
    }
    char tblspcPath[MAXQXPATH];
    // The two built-in tablespaces live directly in the data directory, while others are reached
    // through qx_tblspc and the version directory beneath their oid.
    if (tblspcOid == DEFAULTTABLESPACE_OID)
        format_path(tblspcPath, "%s", "base");
    else if (tblspcOid == GLOBALTABLESPACE_OID)
        format_path(tblspcPath, "%s", "global");
    else
        format_path(tblspcPath, "qx_tblspc/%u/%s", tblspcOid, TABLESPACE_VERSION_DIRECTORY);

    DIR *dirdesc = AllocateDir(tblspcPath);
    if (dirdesc == nullptr)
        return -1;
    int64 totalsize = 0;
    while (struct dirent *direntry = ReadDir(dirdesc, tblspcPath)) {
        CHECK_FOR_INTERRUPTS();
        if (is_dot_entry(direntry->d_name))
            continue;
        char pathname[MAXQXPATH];
        format_path(pathname, "%s/%s", tblspcPath, direntry->d_name);
        struct stat fst;
        // The routine is passed on, so a stat failure is reported under the name of the SQL-level
        // function that asked for the size.
        if (!stat_or_missing(pathname, &fst, routine))
            continue;
        // A subdirectory, such as that of a database, contributes its files one level down and
        // then, through the line below, its own st_size as well. Deeper levels are not entered.
        if (S_ISDIR(fst.st_mode))
            totalsize += db_dir_size(pathname);
        totalsize += fst.st_size;
    }
    FreeDir(dirdesc);
    return totalsize;
}

/* One fork: segment 0 at the fork's path, then path.1, path.2 ... until one is missing. */
int64 calculate_relation_size(RelFileNode *rfn, int backend, ForkNumber forknum)
{
    // The backend is part of the path's computation, because a temporary relation's files are
    // named differently from those of a permanent one. The returned string is freed below.
    char *relationpath = relpathbackend(*rfn, backend, forknum);
    int64 totalsize = 0;
    for (unsigned int segcount = 0;; segcount++) {
        CHECK_FOR_INTERRUPTS();
        char pathname[MAXQXPATH];
        if (segcount == 0)
            format_path(pathname, "%s", relationpath);
        else
            format_path(pathname, "%s.%u", relationpath, segcount);
        struct stat fst;
        // If segment 0 is already missing, the fork does not exist and its size is 0, which lets
        // callers ask for all forks without checking first.
        if (!stat_or_missing(pathname, &fst))
            break;
        totalsize += fst.st_size;
    }
    pfree(relationpath);
    return totalsize;
}

int64 all_forks_size(Relation rel)
{
    int64 size = 0;
    // MAX_FORKNUM is the highest valid fork number, not a count, hence the <= in the test.
    for (int fork = 0; fork <= MAX_FORKNUM; fork++)
        size += calculate_relation_size(&rel->rd_node, rel->rd_backend, static_cast<ForkNumber>(fork));
    return size;
}

/* The four forks of the relation relid (opened at access-share mode). */
int64 all_forks_size_of(Oid relid)
{
    Relation rel = relation_open(relid, AccessShareLock);
    int64 size = all_forks_size(rel);
    relation_close(rel, AccessShareLock);
    return size;
}

// Sums the table's own forks, its TOAST table and the index on that TOAST table. The table's
// ordinary indexes are left to calculate_indexes_size, so the two results can be added without
// counting anything twice.
int64 calculate_table_size(Relation rel)
{
    int64 size = all_forks_size(rel);
    Oid toastrelid = rel->rd_rel->reltoastrelid;
    if (OidIsValid(toastrelid)) {
        Relation toastRel = relation_open(toastrelid, AccessShareLock);
        size += all_forks_size(toastRel);
        // The index oid is copied out before the close, since the relation's fields must not be
        // read once the reference is given up.
        Oid toastidx = toastRel->rd_rel->reltoastidxid;
        relation_close(toastRel, AccessShareLock);
        if (OidIsValid(toastidx))
            size += all_forks_size_of(toastidx);
    }
    return size;
}

// The caller keeps rel open; each index is opened and closed in turn by all_forks_size_of. A
// relation with relhasindex unset gives 0 without building the list.
int64 calculate_indexes_size(Relation rel)
{
    int64 size = 0;
    if (!rel->rd_rel->relhasindex)
        return 0;
    List *index_oids = RelationGetIndexList(rel);
    ListItem *cell;
    foreach (cell, index_oids)
        size += all_forks_size_of(lfirst_oid(cell));
    list_free(index_oids);
    return size;
}

/* Which size of an opened relation a relation-level function reports. */
enum class RelationMeasure { Table, Indexes, Total };

// Common body of the three relation-level SQL functions. A relation that no longer exists gives
// NULL instead of an ERROR, so a query that runs over many catalog rows survives a concurrent
// drop.
Datum relation_measure(FunctionCallFrame *fcinfo, RelationMeasure what)
{
    Relation rel = try_relation_open(QX_GETARG_OID(0), AccessShareLock);
    if (rel == nullptr)
        QX_RETURN_NULL();
    int64 size = 0;
    // Each test rules out just the one measure that does not want the part, so Total passes both
    // and is the sum of Table and Indexes.
    if (what != RelationMeasure::Indexes)
        size += calculate_table_size(rel);
    if (what != RelationMeasure::Table)
        size += calculate_indexes_size(rel);
    relation_close(rel, AccessShareLock);
    QX_RETURN_INT64(size);
}

Datum numeric_of_int64(int64 v) { return DirectFunctionCall1(int8_numeric, Int64GetDatum(v)); }

/* A shift to the right by n bits in numeric arithmetic: division by 2^n, truncated. */
Datum numeric_shift_right(Datum d, int n)
{
    // The one is widened to int64 before shifting, so the divisor is computed in 64 bits. Shifting
    // by 10 divides by 1024: 20479 becomes 19.
    return DirectFunctionCall2(numeric_div_trunc, d, numeric_of_int64(int64{1} << n));
}

bool numeric_below(Datum a, int64 limit)
{
    return DatumGetBool(DirectFunctionCall2(numeric_lt, a, numeric_of_int64(limit)));
}

/* (value + 1) / 2, truncated: the one extra bit kept by the shifts rounds half up. */
char *numeric_half_rounded_text(Datum d)
{
    // With d in half units, 21 (10.5) gives 22 / 2 = 11, while 20 (10.0) gives 21 / 2, truncated
    // to 10.
    Datum plus1 = DirectFunctionCall2(numeric_add, d, numeric_of_int64(1));
    Datum half = DirectFunctionCall2(numeric_div_trunc, plus1, numeric_of_int64(2));
    return DatumGetCString(DirectFunctionCall1(numeric_out, half));
}

/* The relation's catalog fields the file node and path functions read; false when no row or no storage. */
struct StoredRelation {
    Oid filenode;
    Oid tablespace;
    Oid nsp;
    bool shared;
    char persistence;
};

// On false the fields of out may already be filled, but callers must not use them.
bool stored_relation(Oid relid, StoredRelation *out)
{
    HeapTuple tuple = SearchSysCache1(RELATION_BY_OID, ObjectIdGetDatum(relid));
    if (tuple == nullptr)
        return false;
    bool isnull;
    auto attr = [&](int attnum) { return SysCacheGetAttr(RELATION_BY_OID, tuple, attnum, &isnull); };
    char relkind = DatumGetChar(attr(Anum_qx_class_relkind));
    out->filenode = DatumGetObjectId(attr(Anum_qx_class_relfilenode));
    out->tablespace = DatumGetObjectId(attr(Anum_qx_class_reltablespace));
    out->nsp = DatumGetObjectId(attr(Anum_qx_class_relnamespace));
    out->shared = DatumGetBool(attr(Anum_qx_class_relisshared));
    out->persistence = DatumGetChar(attr(Anum_qx_class_relpersistence));
    // The attributes have been copied into plain variables by now, so nothing points into the
    // tuple after its release.
    ReleaseSysCache(tuple);
    // Only tables, indexes, sequences and TOAST tables pass; for the other kinds the result is
    // false whatever their relfilenode holds.
    if (relkind != 'r' && relkind != 'i' && relkind != 'S' && relkind != 't')
        return false;
    /* A mapped relation's file node lives in the relation mapper. */
    if (out->filenode == InvalidOid)
        out->filenode = RelationMapOidToFilenode(relid, out->shared);
    return out->filenode != InvalidOid;
}

} // namespace

Datum qx_database_size_oid(QX_FUNCTION_ARGS)
{
    int64 size = calculate_database_size(QX_GETARG_OID(0));
    // Zero stands for a database without any files found, so the answer is NULL rather than a size
    // of 0.
    if (size == 0)
        QX_RETURN_NULL();
    QX_RETURN_INT64(size);
}

Datum qx_database_size_name(QX_FUNCTION_ARGS)
{
    // Once the name is resolved, the privilege check and the rule for zero are the same as in the
    // oid variant.
    Oid dbOid = get_database_oid(NameStr(*DatumGetName(QX_GETARG_DATUM(0))), false);
    int64 size = calculate_database_size(dbOid);
    if (size == 0)
        QX_RETURN_NULL();
    QX_RETURN_INT64(size);
}

Datum qx_tablespace_size_oid(QX_FUNCTION_ARGS)
{
    int64 size = calculate_tablespace_size(QX_GETARG_OID(0));
    // Only -1, a directory that could not be opened, becomes NULL; an empty tablespace is a real
    // 0, unlike in the database functions.
    if (size < 0)
        QX_RETURN_NULL();
    QX_RETURN_INT64(size);
}

Datum qx_tablespace_size_name(QX_FUNCTION_ARGS)
{
    Oid tblspcOid = get_tablespace_oid(NameStr(*DatumGetName(QX_GETARG_DATUM(0))), false);
    int64 size = calculate_tablespace_size(tblspcOid);
    if (size < 0)
        QX_RETURN_NULL();
    QX_RETURN_INT64(size);
}

// Measures a single fork, chosen by name, without TOAST data or indexes. A relation that cannot be
// opened gives NULL before the fork name is looked at.
Datum qx_relation_size(QX_FUNCTION_ARGS)
{
    Oid relOid = QX_GETARG_OID(0);
    char *forkName = text_to_cstring(DatumGetTextPP(QX_GETARG_DATUM(1)));
    Relation rel = try_relation_open(relOid, AccessShareLock);
    if (rel == nullptr)
        QX_RETURN_NULL();
    ForkNumber fork = forkname_to_number(forkName);
    int64 size = calculate_relation_size(&rel->rd_node, rel->rd_backend, fork);
    relation_close(rel, AccessShareLock);
    QX_RETURN_INT64(size);
}

Datum qx_table_size(QX_FUNCTION_ARGS) { return relation_measure(fcinfo, RelationMeasure::Table); }
Datum qx_indexes_size(QX_FUNCTION_ARGS) { return relation_measure(fcinfo, RelationMeasure::Indexes); }
Datum qx_total_relation_size(QX_FUNCTION_ARGS) { return relation_measure(fcinfo, RelationMeasure::Total); }

Datum qx_size_pretty(QX_FUNCTION_ARGS)
{
    int64 size = QX_GETARG_INT64(0);
    char buf[64];
    constexpr int64 limit = 10 * 1024;
    // This is the 10240 limit expressed in half units. The largest value below it, 20478, prints
    // as (20478 + 1) / 2 = 10239, whereas 20479 would round up to 10240 and so moves on to the
    // next unit.
    constexpr int64 limit2 = limit * 2 - 1;
    // Negative sizes are below the limit too, so they print as plain bytes and the shifts below
    // see only values of at least 10240.
    if (size < limit) {
        snprintf(buf, sizeof(buf), "%ld bytes", static_cast<long>(size));
    } else {
        // The value now counts units of 512 bytes: 10240 becomes 20 and prints as "10 kB", 10752
        // becomes 21 and prints as "11 kB".
        size >>= 9; /* one bit more than kB, for rounding */
        if (size < limit2) {
            snprintf(buf, sizeof(buf), "%ld kB", static_cast<long>((size + 1) / 2));
        } else {
            // From here each step shifts by a full 10 bits, which keeps the value in half units of
            // the next size: 20479 half kB become 19 half MB, printed as "10 MB".
            size >>= 10;
            if (size < limit2) {
                snprintf(buf, sizeof(buf), "%ld MB", static_cast<long>((size + 1) / 2));
            } else {
                size >>= 10;
                if (size < limit2) {
                    snprintf(buf, sizeof(buf), "%ld GB", static_cast<long>((size + 1) / 2));
                } else {
                    // TB is the last unit, so no limit is tested here and larger sizes just get
                    // more digits; the largest int64 prints as "8388608 TB".
                    size >>= 10;
                    snprintf(buf, sizeof(buf), "%ld TB", static_cast<long>((size + 1) / 2));
                }
            }
        }
    }
    return PointerGetDatum(cstring_to_text(buf));
}

// Follows the same steps and limits as qx_size_pretty, but in numeric arithmetic, so sizes beyond
// the int64 range work as well.
Datum qx_size_pretty_numeric(QX_FUNCTION_ARGS)
{
    Datum size = QX_GETARG_DATUM(0);
    constexpr int64 limit = 10 * 1024;
    constexpr int64 limit2 = limit * 2 - 1;
    char *result;
    if (numeric_below(size, limit)) {
        // Below the limit the value is printed as it came, with any fractional digits it has.
        char *num = DatumGetCString(DirectFunctionCall1(numeric_out, size));
        result = psprintf("%s bytes", num);
    } else {
        size = numeric_shift_right(size, 9); /* one bit more than kB, for rounding */
        const char *unit = " kB";
        // Value and unit must advance together: the shift to half units of the next size is paired
        // with its name. After TB the list is exhausted and the value is printed however large it
        // is.
        for (const char *next : {" MB", " GB", " TB"}) {
            if (numeric_below(size, limit2))
                break;
            size = numeric_shift_right(size, 10);
            unit = next;
        }
        result = psprintf("%s%s", numeric_half_rounded_text(size), unit);
    }
    return PointerGetDatum(cstring_to_text(result));
}

// NULL is returned for an unknown oid, for a kind of relation without storage and for one whose
// file node cannot be found.
Datum qx_relation_filenode(QX_FUNCTION_ARGS)
{
    StoredRelation r;
    if (!stored_relation(QX_GETARG_OID(0), &r))
        QX_RETURN_NULL();
    QX_RETURN_OID(r.filenode);
}

Datum qx_relation_filepath(QX_FUNCTION_ARGS)
{
    StoredRelation r;
    if (!stored_relation(QX_GETARG_OID(0), &r))
        QX_RETURN_NULL();
    RelFileNode rnode;
    // A zero reltablespace in the catalog means the database's default tablespace, so the real oid
    // has to be filled in before a path can be built.
    rnode.spcNode = OidIsValid(r.tablespace) ? r.tablespace : MyDatabaseTableSpace;
    // Relations in the global tablespace belong to no single database, so their database oid stays
    // invalid.
    rnode.dbNode = rnode.spcNode == GLOBALTABLESPACE_OID ? InvalidOid : MyDatabaseId;
    rnode.relNode = r.filenode;
    int backend;
    switch (r.persistence) {
    case 'p':
    // Permanent and unlogged relations belong to no backend, which -1 expresses.
    case 'u': backend = -1; break;
    // A temporary relation's path contains the id of the backend that owns it: this one if the
    // namespace is its own, otherwise the one derived from the namespace.
    case 't': backend = isTempOrToastNamespace(r.nsp) ? MyBackendId : GetTempNamespaceBackendId(r.nsp); break;
    default:
        elog(ERROR, "invalid relpersistence: %c", r.persistence);
        return 0; /* not reached */
    }
    // The path is that of the main fork's first segment, relative to the data directory. It is
    // computed from the catalog fields; no check is made that the file exists.
    char *path = relpathbackend(rnode, backend, MAIN_FORKNUM);
    return PointerGetDatum(cstring_to_text(path));
}
