/*
 * Extensions: control files, version names and update paths, the running of
 * install and update scripts, the extension commands, and the SQL functions
 * that list what is available and mark configuration tables.
 */
#include "corvex.h"

#include "commands/extension.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/relscan.h"
#include "access/skey.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/catalog.h"
#include "catalog/catalog_rows.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/objectaccess.h"
#include "catalog/objectaddress.h"
#include "catalog/qx_depend.h"
#include "catalog/qx_oids.h"
#include "commands/alter.h"
#include "commands/comment.h"
#include "commands/defrem.h"
#include "commands/schemacmds.h"
#include "executor/execdesc.h"
#include "executor/executor.h"
#include "funcapi.h"
#include "lib/stringinfo.h"
#include "mb/qx_wchar.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "storage/fd.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "tcop/utility.h"
#include "utils/acl.h"
#include "utils/array.h"
#include "utils/boolean.h"
#include "utils/builtins_info.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/name.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/ruleutils.h"
#include "utils/scope_restore.h"
#include "utils/sharedir.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/tuplestore.h"
#include "utils/varlena.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <dirent.h>

// Turns an extension name and a version into script files on disk, runs them, and keeps the
// extension's catalog row and dependency records in step. CREATE and ALTER read the primary
// control file, overlay the one for the version, write the catalog row, and then call
// execute_extension_script. Updates go through a graph built from script file names, whose
// shortest path gives the list of scripts to run. The two globals here are shared state: they are
// set while a script runs, and the commands and the configuration function below test them.
// Failures are raised as errors, so partial catalog work is left to the transaction's abort.
bool creating_extension = false;
// Holds the extension whose script is running, and InvalidOid otherwise. There is room for one
// OID, which is why CreateExtension and ExecAlterExtensionStmt refuse to start while
// creating_extension is set.
Oid CurrentExtensionObject = InvalidOid;

namespace {


/* Every file path of this module is built in a buffer of this size. */
constexpr size_t ExtensionPathBufferSize = 1024;

/* The settings of one extension at one version. */
struct ExtensionControlFile {
    // Taken from the caller's argument; the control file has no parameter for it.
    char *name;
    // Null means the directory of the primary control files. See get_extension_script_directory
    // for absolute and relative values.
    char *directory;
    // Used when the command names no version; null then makes the command fail.
    char *default_version;
    // Replaces MODULE_PATHNAME in scripts; when null, the scripts keep that word as it stands.
    char *module_pathname;
    char *comment;
    // The schema the extension insists on, or null. It cannot be combined with relocatable.
    char *schema;
    bool relocatable;
    // True unless a control file turns it off, so a file that says nothing demands a superuser.
    bool superuser;
    int encoding; /* -1: the database encoding */
    List *requires_names; /* "requires" */
};

/* One vertex of the version graph. */
struct ExtensionVersionInfo {
    // Unique within one graph, because get_ext_ver_info looks a name up before it adds a vertex.
    // Code may therefore compare vertex pointers instead of names.
    char *name;
    List *reachable; /* ExtensionVersionInfo *, in the order the update scripts were found */
    bool installable;
    bool distance_known; /* final in the search */
    // Number of update scripts from the start vertex; INT_MAX means not reached so far.
    int distance;
    // The vertex before this one on the best path found so far. find_update_path walks these links
    // backwards to build its result.
    ExtensionVersionInfo *previous;
};

/* A path in a palloc'd buffer; a path that does not fit is an error, never cut short. */
char *extension_path(const char *routine, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// The routine argument is the function name handed to the error report, so a shared helper can
// report under another function's name.
char *extension_path(const char *routine, const char *fmt, ...)
{
    char *buf = static_cast<char *>(palloc(ExtensionPathBufferSize));
    va_list args;
    va_start(args, fmt);
    int n = vsnprintf(buf, ExtensionPathBufferSize, fmt, args);
    va_end(args);
    // vsnprintf returns the length the full text would have, without the terminating NUL. A result
    // of 1023 just fits the 1024-byte buffer, while 1024 means that the last character was cut
    // off.
    if (n < 0 || size_t(n) >= ExtensionPathBufferSize)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("extension file path is too long"),
                    errdetail("A path must be shorter than %d bytes.", int(ExtensionPathBufferSize))));
    return buf;
}

// Returns a fresh buffer on each call, which the callers here leave to their memory context.
char *share_path()
{
    char *buf = static_cast<char *>(palloc(MAXQXPATH));
    qx_get_share_path(buf);
    return buf;
}

/* The four name rules, in order; msg takes the name, each detail begins with capitalised. */
void check_valid_name(const char *routine, const char *name, const char *msg, const char *capitalised)
{
    // The rules exist because names are joined with "--" into file names and split there again. A
    // name such as "a-" would give "a---1.0", which could be read as "a" followed by version
    // "-1.0".
    int namelen = int(strlen(name));
    // Must come first: the test of the last character below indexes name[namelen - 1], which is
    // outside the string when the length is 0.
    if (namelen == 0)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg(msg, name),
                    errdetail("%s must not be empty.", capitalised)));
    // With "--" allowed, a version "1.0--1.1" would give the same file name as the update script
    // from 1.0 to 1.1.
    if (strstr(name, "--") != nullptr)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg(msg, name),
                    errdetail("%s must not contain \"--\".", capitalised)));
    if (name[0] == '-' || name[namelen - 1] == '-')
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg(msg, name),
                    errdetail("%s must not begin or end with \"-\".", capitalised)));
    // The name becomes part of a path, so a slash would let it point into another directory.
    if (strchr(name, '/') != nullptr)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg(msg, name),
                    errdetail("%s must not contain directory separator characters.", capitalised)));
}

bool has_suffix(const char *filename, const char *suffix)
{
    // Looks at the last dot, so the dots within a version do no harm: "foo--1.0.sql" yields
    // ".sql". The suffix must include its dot, and "foo.sql~" does not match.
    const char *extension = strrchr(filename, '.');
    return extension != nullptr && strcmp(extension, suffix) == 0;
}

bool is_extension_control_filename(const char *filename)
{
    return has_suffix(filename, ".control");
}

bool is_extension_script_filename(const char *filename)
{
    return has_suffix(filename, ".sql");
}

char *get_extension_control_directory()
{
    return extension_path(QX_FUNCNAME_MACRO, "%s/extension", share_path());
}

char *get_extension_script_directory(const ExtensionControlFile *control)
{
    // The directory comes from the control file in three forms: unset gives the control directory,
    // an absolute path is copied as it is, and a relative one is taken from the share directory.
    // So "foo" means share/foo and not share/extension/foo.
    if (control->directory == nullptr)
        return get_extension_control_directory();
    if (control->directory[0] == '/')
        return pstrdup(control->directory);
    return extension_path(QX_FUNCNAME_MACRO, "%s/%s", share_path(), control->directory);
}

char *get_extension_aux_control_filename(const ExtensionControlFile *control, const char *version)
{
    // Secondary files lie beside the scripts, which may be elsewhere than the primary file. For
    // extension foo and version 1.1 the file name is foo--1.1.control.
    return extension_path(QX_FUNCNAME_MACRO, "%s/%s--%s.control", get_extension_script_directory(control),
                          control->name, version);
}

char *get_extension_script_filename(const ExtensionControlFile *control, const char *from_version,
                                    const char *version)
{
    char *scriptdir = get_extension_script_directory(control);
    // The number of version names tells the two kinds of script apart: foo--1.1.sql installs 1.1
    // from nothing, foo--1.0--1.1.sql goes from 1.0 to 1.1. get_ext_ver_list takes the names apart
    // by the same rule.
    if (from_version != nullptr)
        return extension_path(QX_FUNCNAME_MACRO, "%s/%s--%s--%s.sql", scriptdir, control->name, from_version, version);
    return extension_path(QX_FUNCNAME_MACRO, "%s/%s--%s.sql", scriptdir, control->name, version);
}

/* Applies the control file (the secondary one of version, when given) to control. */
void parse_extension_control_file(ExtensionControlFile *control, const char *version)
{
    // For a secondary file the path depends on control->directory, so the primary file must have
    // been applied to control before this call.
    char *filename = version != nullptr ? get_extension_aux_control_filename(control, version)
                                        : get_extension_control_filename(control->name);
    FILE *file = AllocateFile(filename, "r");
    if (file == nullptr) {
        // A secondary file is optional: when it does not exist, the primary settings stand as they
        // are. A missing primary file, or another failure to open either kind, is an error.
        if (version != nullptr && errno == ENOENT)
            return;
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not open extension control file \"%s\": %m", filename)));
    }

    ConfigVariable *head = nullptr;
    ConfigVariable *tail = nullptr;
    /* At ERROR, a syntax problem leaves the file to the abort's cleanup. */
    (void) ParseConfigFp(file, filename, 0, ERROR, &head, &tail);
    FreeFile(file);

    // Parameters are applied in file order, so a repeated one takes its last value. Fields that
    // the file does not mention keep what control already held, which is how a secondary file
    // overrides just some settings.
    for (ConfigVariable *item = head; item != nullptr; item = item->next) {
        if (strcmp(item->name, "directory") == 0) {
            // The directory was needed to find the secondary file itself, so a change here would
            // come too late.
            if (version != nullptr)
                ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                                errmsg("parameter \"%s\" cannot be set in a secondary extension control file",
                                       item->name)));
            control->directory = pstrdup(item->value);
        } else if (strcmp(item->name, "default_version") == 0) {
            // The version has been chosen by the time its secondary file is read, so a default
            // given there could have no effect.
            if (version != nullptr)
                ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                                errmsg("parameter \"%s\" cannot be set in a secondary extension control file",
                                       item->name)));
            control->default_version = pstrdup(item->value);
        } else if (strcmp(item->name, "module_pathname") == 0) {
            control->module_pathname = pstrdup(item->value);
        } else if (strcmp(item->name, "comment") == 0) {
            control->comment = pstrdup(item->value);
        } else if (strcmp(item->name, "schema") == 0) {
            control->schema = pstrdup(item->value);
        } else if (strcmp(item->name, "relocatable") == 0) {
            if (!parse_bool(item->value, &control->relocatable))
                ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                                errmsg("parameter \"%s\" requires a Boolean value", item->name)));
        } else if (strcmp(item->name, "superuser") == 0) {
            if (!parse_bool(item->value, &control->superuser))
                ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                                errmsg("parameter \"%s\" requires a Boolean value", item->name)));
        } else if (strcmp(item->name, "encoding") == 0) {
            // A negative result marks an unknown name. It has to be refused here, because a
            // negative value left in the field would later be read as the database encoding.
            control->encoding = qx_valid_server_encoding(item->value);
            if (control->encoding < 0)
                ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                                errmsg("\"%s\" is not a valid encoding name", item->value)));
        } else if (strcmp(item->name, "requires") == 0) {
            /* SplitIdentifierString scribbles on its input. */
            char *rawnames = pstrdup(item->value);
            if (!SplitIdentifierString(rawnames, ',', &control->requires_names))
                ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                                errmsg("parameter \"%s\" must be a list of extension names", item->name)));
        } else {
            // An unknown parameter is an error rather than ignored, so a misspelt "relocatable" or
            // "superuser" cannot silently leave the default in force.
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("unrecognized parameter \"%s\" in file \"%s\"", item->name, filename)));
        }
    }
    // The values kept above are pstrdup copies, so the parsed list can go.
    FreeConfigVariables(head);

    // Tested on the merged settings after each file. A secondary file that sets relocatable to
    // true therefore fails if the primary one set a schema, although neither file is wrong on its
    // own.
    if (control->relocatable && control->schema != nullptr)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("parameter \"schema\" cannot be specified when \"relocatable\" is true")));
    pfree(filename);
}

ExtensionControlFile *read_extension_control_file(const char *extname)
{
    // Zeroed memory makes the optional strings null and the list of required extensions empty; the
    // assignments below give the defaults that the file may then override.
    auto *control = palloc0_object<ExtensionControlFile>();
    control->name = pstrdup(extname);
    control->relocatable = false;
    control->superuser = true;
    control->encoding = -1;
    parse_extension_control_file(control, nullptr);
    return control;
}

ExtensionControlFile *read_extension_aux_control_file(const ExtensionControlFile *pcontrol, const char *version)
{
    // A shallow copy: the strings are shared with pcontrol at first. Parsing puts new pointers
    // into the copy and does not free the old ones, so pcontrol stays intact and can serve as the
    // base for several versions, as ApplyExtensionUpdates needs.
    auto *acontrol = palloc_object<ExtensionControlFile>();
    *acontrol = *pcontrol;
    parse_extension_control_file(acontrol, version);
    return acontrol;
}

char *read_extension_script_file(const ExtensionControlFile *control, const char *filename)
{
    // The content is a counted byte array without a terminating NUL, so its length is taken from
    // the header and not from strlen.
    bytea *content = read_binary_file(filename, 0, -1);
    char *src_str = VARDATA(content);
    int len = int(VARSIZE(content) - VARHDRSZ);
    // The script is checked in the encoding that the control file declares, then converted to the
    // database's encoding, which the parser works in.
    EncodingId src_encoding = control->encoding < 0 ? GetDatabaseEncoding() : EncodingId(control->encoding);
    (void) qx_verify_mbstr(src_encoding, src_str, len, false);
    auto *dest = reinterpret_cast<char *>(qx_do_encoding_conversion(reinterpret_cast<unsigned char *>(src_str), len,
                                                                     src_encoding, GetDatabaseEncoding()));
    // Getting the same pointer back means that the text still lies inside the bytea.
    if (dest == src_str) {
        /* No conversion: copy to get the terminating NUL. */
        char *copy = static_cast<char *>(palloc(size_t(len) + 1));
        memcpy(copy, src_str, size_t(len));
        copy[len] = '\0';
        return copy;
    }
    return dest;
}

// Finds the vertex of a version or adds one, so a name has one vertex per graph. The list is
// passed by address because the append may change its head.
ExtensionVersionInfo *get_ext_ver_info(const char *versionname, List **evi_list)
{
    ListItem *lc;
    foreach (lc, *evi_list) {
        auto *evi = (ExtensionVersionInfo *) lfirst(lc);
        if (strcmp(evi->name, versionname) == 0)
            return evi;
    }
    auto *evi = palloc_object<ExtensionVersionInfo>();
    evi->name = pstrdup(versionname);
    evi->reachable = NIL;
    evi->installable = false;
    evi->distance_known = false;
    // INT_MAX stands for "not reached"; with these initial values a new graph can be searched once
    // without a reset.
    evi->distance = INT_MAX;
    evi->previous = nullptr;
    *evi_list = lappend(*evi_list, evi);
    return evi;
}

// Builds the version graph from file names alone; no script is opened. For foo, "foo--1.0.sql"
// adds the vertex 1.0 and marks it installable, and "foo--1.0--1.1.sql" adds an edge from 1.0 to
// 1.1. A version known just as the end of an update script becomes a vertex too.
List *get_ext_ver_list(const ExtensionControlFile *control)
{
    List *evi_list = NIL;
    int extnamelen = int(strlen(control->name));
    char *location = get_extension_script_directory(control);
    DIR *dir = AllocateDir(location);
    struct dirent *de;
    while ((de = ReadDir(dir, location)) != nullptr) {
        if (!is_extension_script_filename(de->d_name))
            continue;
        // The prefix must be followed by "--", or files of other extensions would be taken in. For
        // foo, "foobar--1.0.sql" fails on the first character after the prefix and
        // "foo-bar--1.0.sql" on the second. The tests run left to right, so a name that ends early
        // is not read past its NUL.
        if (strncmp(de->d_name, control->name, size_t(extnamelen)) != 0 || de->d_name[extnamelen] != '-' ||
            de->d_name[extnamelen + 1] != '-')
            continue;
        // Skips the name and the two dashes. The suffix is then cut at the last dot, because
        // versions contain dots themselves: "1.0--1.1.sql" becomes "1.0--1.1".
        char *vername = pstrdup(de->d_name + extnamelen + 2);
        *strrchr(vername, '.') = '\0';
        char *vername2 = strstr(vername, "--");
        if (vername2 == nullptr) {
            get_ext_ver_info(vername, &evi_list)->installable = true;
            continue;
        }
        *vername2 = '\0';
        // The NUL written over the first dash ends the source version, and two characters on the
        // target version begins. "1.0--1.1" becomes "1.0" and "1.1".
        vername2 += 2;
        /* Three or more version names: not an update script. */
        if (strstr(vername2, "--") != nullptr)
            continue;
        // Both ends are looked up before the edge is stored, so edges point to vertices of this
        // same list whatever order the directory returns the files in.
        ExtensionVersionInfo *evi = get_ext_ver_info(vername, &evi_list);
        ExtensionVersionInfo *evi2 = get_ext_ver_info(vername2, &evi_list);
        evi->reachable = lappend(evi->reachable, evi2);
    }
    FreeDir(dir);
    return evi_list;
}

// Linear search for the open vertex with the smallest distance. It returns null when no vertex is
// open, and may return one at INT_MAX when just unreached ones are left, so the caller must test
// for both.
ExtensionVersionInfo *get_nearest_unprocessed_vertex(List *evi_list)
{
    ExtensionVersionInfo *evi = nullptr;
    ListItem *lc;
    foreach (lc, evi_list) {
        auto *evi2 = (ExtensionVersionInfo *) lfirst(lc);
        if (evi2->distance_known)
            continue;
        /* Strictly smaller: the earliest in graph order wins a tie. */
        if (evi == nullptr || evi2->distance < evi->distance)
            evi = evi2;
    }
    return evi;
}

// Dijkstra's search with every script counting 1. The result leaves out the start and ends with
// the target, so each entry is the version that one script leads to; NIL means no path. With
// scripts 1.0--1.1, 1.1--2.0 and 1.0--2.0, both 1.1 and 2.0 get distance 1 from 1.0, and the path
// to 2.0 is just (2.0).
List *find_update_path(List *evi_list, ExtensionVersionInfo *evi_start, ExtensionVersionInfo *evi_target,
                       bool reinitialize)
{
    // For equal ends the path would be empty, which could not be told from "no path". The callers
    // rule this case out beforehand.
    Assert(evi_start != evi_target);
    ListItem *lc;
    // The search leaves its state in the vertices. A caller that searches the same graph again
    // must pass true, or distances of the previous search would be taken as final.
    if (reinitialize) {
        foreach (lc, evi_list) {
            auto *evi = (ExtensionVersionInfo *) lfirst(lc);
            evi->distance_known = false;
            evi->distance = INT_MAX;
            evi->previous = nullptr;
        }
    }
    evi_start->distance = 0;

    ExtensionVersionInfo *evi;
    while ((evi = get_nearest_unprocessed_vertex(evi_list)) != nullptr) {
        // The nearest open vertex has not been reached, so neither have the others, and the target
        // cannot be reached. Stopping here also keeps the addition below from overflowing INT_MAX.
        if (evi->distance == INT_MAX)
            break;
        evi->distance_known = true;
        // When the target comes up as nearest, the vertices at smaller distances have been
        // expanded, so both its distance and the choice among equal predecessors are settled.
        if (evi == evi_target)
            break;
        // Each edge is one script. For a finished neighbour this value is not smaller than its
        // distance, so a final distance does not change.
        int newdist = evi->distance + 1;
        ListItem *lc2;
        foreach (lc2, evi->reachable) {
            auto *evi2 = (ExtensionVersionInfo *) lfirst(lc2);
            if (newdist < evi2->distance) {
                evi2->distance = newdist;
                // Example of a tie: with 1.0--1.1, 1.0--1.2, 1.1--2.0 and 1.2--2.0, version 2.0
                // gets distance 2 through whichever middle version is expanded first. The branch
                // below then settles on 1.1, since "1.1" sorts before "1.2", and the path is (1.1,
                // 2.0).
                evi2->previous = evi;
            } else if (newdist == evi2->distance && evi2->previous != nullptr &&
                       strcmp(evi->name, evi2->previous->name) < 0) {
                /* Of equally short paths, the one through the smaller name, whatever the directory order. */
                evi2->previous = evi;
            }
        }
    }

    // distance_known is set on the target just when the loop took it as nearest, so it doubles as
    // the sign that a path exists.
    if (!evi_target->distance_known)
        return NIL;
    List *result = NIL;
    // Walks back from the target and puts each name in front, which gives the list in running
    // order. The names belong to the vertices and are not copied.
    for (evi = evi_target; evi != evi_start; evi = evi->previous)
        result = lcons(evi->name, result);
    return result;
}

List *identify_update_path(const ExtensionControlFile *control, const char *oldVersion, const char *newVersion)
{
    List *evi_list = get_ext_ver_list(control);
    // Both versions must be in the list before the search. One that no script mentions is added
    // here as an isolated vertex, so a mistyped version ends in the "no update path" error below.
    ExtensionVersionInfo *evi_start = get_ext_ver_info(oldVersion, &evi_list);
    ExtensionVersionInfo *evi_target = get_ext_ver_info(newVersion, &evi_list);
    // The graph has just been built, so it needs no reset. The result is never empty on return,
    // which lets CreateExtension take its first element without a test.
    List *result = find_update_path(evi_list, evi_start, evi_target, false);
    if (result == NIL)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("extension \"%s\" has no update path from version \"%s\" to version \"%s\"",
                               control->name, oldVersion, newVersion)));
    return result;
}

/* Lines that begin with a backslash and "echo" are emptied; their line ends stay. */
char *blank_echo_lines(const char *src)
{
    StringInfoData buf;
    initStringInfo(&buf);
    const char *p = src;
    while (*p != '\0') {
        // Works line by line, with the last line possibly lacking its newline. "\echo Use CREATE
        // EXTENSION", a newline and "SELECT 1;" become an empty line and "SELECT 1;". Keeping the
        // newline leaves later statements on their original line numbers.
        const char *eol = strchr(p, '\n');
        size_t linelen = eol != nullptr ? size_t(eol - p) : strlen(p);
        // The test is for the first five characters of the line, so a backslash command after
        // leading spaces is passed on unchanged.
        if (strncmp(p, "\\echo", 5) != 0)
            appendBinaryStringInfo(&buf, p, int(linelen));
        if (eol == nullptr)
            break;
        appendStringInfoChar(&buf, '\n');
        p = eol + 1;
    }
    return buf.data;
}

// Replaces from left to right and continues after the match in the source, so inserted text is not
// searched again. The search string must not be empty: strstr would then match at p each time and
// the loop would not advance.
char *replace_all(const char *src, const char *from, const char *to)
{
    StringInfoData buf;
    initStringInfo(&buf);
    size_t fromlen = strlen(from);
    const char *p = src;
    const char *hit;
    while ((hit = strstr(p, from)) != nullptr) {
        appendBinaryStringInfo(&buf, p, int(hit - p));
        appendStringInfoString(&buf, to);
        p = hit + fromlen;
    }
    appendStringInfoString(&buf, p);
    return buf.data;
}

void execute_sql_string(const char *sql, const char *filename)
{
    (void) filename;
    // The whole script is parsed before its first statement runs, so a syntax error anywhere in it
    // is raised before the script has changed anything.
    List *raw_parsetree_list = qx_parse_query(sql);
    // Rows that the script's queries return are thrown away.
    DestReceiver *dest = CreateDestReceiver(DestNone);
    ListItem *lc1;
    foreach (lc1, raw_parsetree_list) {
        Node *parsetree = (Node *) lfirst(lc1);
        List *stmt_list = qx_plan_queries(qx_analyze_and_rewrite(parsetree, sql, nullptr, 0), 0, nullptr);
        ListItem *lc2;
        foreach (lc2, stmt_list) {
            Node *stmt = (Node *) lfirst(lc2);
            // Planning leaves either a plan or a bare utility statement, and a plan may itself
            // carry a utility statement. After this line, null means that the executor must run
            // the plan, and anything else goes to ProcessUtility.
            Node *utility = IsA(stmt, PlannedStmt) ? ((PlannedStmt *) stmt)->utilityStmt : stmt;
            // The script is a part of the command that runs it. A COMMIT inside would split that
            // command, and a later failure could no longer undo the catalog row and the objects
            // made before.
            if (utility != nullptr && IsA(utility, TransactionStmt))
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("transaction control statements are not allowed within an extension script")));
            // Has to come before the snapshot is taken, so that the statement sees the effects of
            // those that ran before it.
            CommandCounterIncrement();
            PushActiveSnapshot(GetTransactionSnapshot());
            if (utility == nullptr) {
                QueryDesc *qdesc =
                    CreateQueryDesc((PlannedStmt *) stmt, sql, GetActiveSnapshot(), nullptr, dest, nullptr, 0);
                ExecutorStart(qdesc, 0);
                ExecutorRun(qdesc, ScanDirectionKind::Forward, 0);
                ExecutorFinish(qdesc);
                ExecutorEnd(qdesc);
                FreeQueryDesc(qdesc);
            } else {
                ProcessUtility(utility, sql, nullptr, false, dest, nullptr);
            }
            PopActiveSnapshot();
        }
    }
    // The increments above come before a statement, so the effects of the last one need this to be
    // visible to the caller, such as the next update step.
    CommandCounterIncrement();
}

void execute_extension_script(Oid extensionOid, const ExtensionControlFile *control, const char *from_version,
                              const char *version, List *requiredSchemas, const char *schemaName, Oid schemaOid)
{
    (void) schemaOid;
    // Uses the settings merged for this version, so a secondary file can change the demand for a
    // single step. The catalog row has already been written at this point; the error takes it back
    // with the rest of the transaction.
    if (control->superuser && !superuser()) {
        if (from_version == nullptr)
            ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                            errmsg("permission denied to create extension \"%s\"", control->name),
                            errhint("Must be superuser to create this extension.")));
        else
            ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                            errmsg("permission denied to update extension \"%s\"", control->name),
                            errhint("Must be superuser to update this extension.")));
    }

    char *filename = get_extension_script_filename(control, from_version, version);

    // The settings changed below belong to this nesting level and are undone together at the end
    // of the function.
    int save_nestlevel = NewGUCNestLevel();
    // Only raises the threshold. A user who has chosen "error" keeps it, and notices from the
    // script are held back.
    if (client_min_messages < WARNING)
        (void) set_config_option("client_min_messages", "warning", QXC_USER, GUC_SOURCE_SESSION, GUC_APPLY_SAVE, true,
                                 0);
    if (log_min_messages < WARNING)
        (void) set_config_option("log_min_messages", "warning", QXC_SUPERUSER, GUC_SOURCE_SESSION, GUC_APPLY_SAVE,
                                 true, 0);

    StringInfoData pathbuf;
    initStringInfo(&pathbuf);
    // The extension's own schema comes first, because unqualified objects are created in the first
    // schema of the path. The schemas of required extensions follow so that the script finds their
    // objects by bare name, as in "foo, bar".
    appendStringInfoString(&pathbuf, quote_identifier(schemaName));
    ListItem *lc;
    foreach (lc, requiredSchemas) {
        Oid reqschema = lfirst_oid(lc);
        char *reqname = get_namespace_name(reqschema);
        // A schema whose name can no longer be found is left out of the path.
        if (reqname != nullptr)
            appendStringInfo(&pathbuf, ", %s", quote_identifier(reqname));
    }
    (void) set_config_option("search_path", pathbuf.data, QXC_USER, GUC_SOURCE_SESSION, GUC_APPLY_SAVE, true, 0);

    {
        /* The script's objects become members while it runs, and only then. */
        creating_extension = true;
        // The catalog row with this OID must exist by now, since the script's objects are recorded
        // as depending on it.
        CurrentExtensionObject = extensionOid;
        OnExit script_done([] {
            creating_extension = false;
            CurrentExtensionObject = InvalidOid;
        });
        char *sql = read_extension_script_file(control, filename);
        sql = blank_echo_lines(sql);
        // A relocatable extension may move to another schema later, so its script is not given a
        // fixed schema name and the placeholder is left alone. For the others, the quoted name is
        // put in as SQL text.
        if (!control->relocatable)
            sql = replace_all(sql, "@extschema@", quote_identifier(schemaName));
        if (control->module_pathname != nullptr)
            sql = replace_all(sql, "MODULE_PATHNAME", control->module_pathname);
        execute_sql_string(sql, filename);
    }
    // Brings back the message levels and the search path that were in force before the call. It
    // runs on success; after an error, the settings are left to the abort.
    AtEOXact_GUC(true, save_nestlevel);
}

/* ---- the catalog row ---- */

HeapTuple extension_tuple_by_oid(Relation rel, Oid extensionOid)
{
    ScanKeyData key;
    ScanKeyInit(&key, ObjectIdAttributeNumber, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(extensionOid));
    SysScanDesc scan = systable_beginscan(rel, ExtensionOidIndexId, true, SnapshotNow, 1, &key);
    HeapTuple tup = systable_getnext(scan);
    HeapTuple copy = tup != nullptr ? heap_copytuple(tup) : nullptr;
    systable_endscan(scan);
    return copy;
}

// The default argument is evaluated where the call is written, so the error carries the caller's
// name without it being passed by hand.
HeapTuple extension_tuple_by_oid_or_error(Relation rel, Oid extensionOid, const char *routine = __builtin_FUNCTION())
{
    HeapTuple tup = extension_tuple_by_oid(rel, extensionOid);
    if (tup == nullptr)
        elog_as(routine, ERROR, "extension with oid %u does not exist", extensionOid);
    return tup;
}

/* The OIDs of the required extensions and of their schemas; 42704 for one not installed. */
void resolve_requires(const char *routine, const ExtensionControlFile *control, List **requiredExtensions,
                      List **requiredSchemas)
{
    *requiredExtensions = NIL;
    *requiredSchemas = NIL;
    ListItem *lc;
    // The two output lists run in parallel, in the order of the control file, and that order also
    // becomes the order of the schemas in the script's search path. A missing extension is
    // reported and not installed on the way.
    foreach (lc, control->requires_names) {
        char *curreq = (char *) lfirst(lc);
        // Asks for InvalidOid instead of an error, so that the message can say that the extension
        // is a required one.
        Oid reqext = get_extension_oid(curreq, true);
        if (!OidIsValid(reqext))
            ereport_as(
                routine, ERROR,
                (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("required extension \"%s\" is not installed", curreq)));
        *requiredExtensions = lappend_oid(*requiredExtensions, reqext);
        *requiredSchemas = lappend_oid(*requiredSchemas, get_extension_schema(reqext));
    }
}

void ApplyExtensionUpdates(Oid extensionOid, const ExtensionControlFile *pcontrol, const char *initialVersion,
                           List *updateVersions)
{
    const char *oldVersionName = initialVersion;
    ListItem *lcv;
    // Runs one step per version, and an empty list does nothing. From 1.0 with the list (1.1,
    // 2.0), the scripts foo--1.0--1.1.sql and foo--1.1--2.0.sql run in turn, each after its own
    // catalog update.
    foreach (lcv, updateVersions) {
        char *versionName = (char *) lfirst(lcv);
        // Starts again from the primary settings at each step, so what one version's secondary
        // file sets does not carry over to the next.
        ExtensionControlFile *control = read_extension_aux_control_file(pcontrol, versionName);

        // The row is read afresh at each step because the previous step, or its script through
        // qx_extension_config_dump, may have changed it. Working from an older copy could lose
        // those changes.
        Relation rel = heap_open(ExtensionRelationId, RowExclusiveLock);
        HeapTuple tup = extension_tuple_by_oid_or_error(rel, extensionOid);
        bool isnull;
        // The schema comes from the row and not from the control file: an update keeps the
        // extension where it is now, even if it was moved after installation.
        Oid schemaOid =
            DatumGetObjectId(heap_getattr(tup, Anum_qx_extension_extnamespace, RelationGetDescr(rel), &isnull));
        char *schemaName = get_namespace_name(schemaOid);
        CatalogUpdateColumns(rel, tup,
                             {{Anum_qx_extension_extrelocatable, BoolGetDatum(control->relocatable), false},
                              {Anum_qx_extension_extversion, PointerGetDatum(cstring_to_text(versionName)), false}});
        heap_freetuple(tup);
        heap_close(rel, RowExclusiveLock);

        List *requiredExtensions;
        List *requiredSchemas;
        resolve_requires(QX_FUNCNAME_MACRO, control, &requiredExtensions, &requiredSchemas);
        // Replaces the dependencies on other extensions, since a new version may require different
        // ones. The class filter leaves the records for the schema in place.
        deleteDependencyRecordsForClass(ExtensionRelationId, extensionOid, ExtensionRelationId, DEPENDENCY_NORMAL);
        ObjectAddress myself{ExtensionRelationId, extensionOid, 0};
        ListItem *lc;
        foreach (lc, requiredExtensions) {
            ObjectAddress otherext{ExtensionRelationId, lfirst_oid(lc), 0};
            recordDependencyOn(&myself, &otherext, DEPENDENCY_NORMAL);
        }
        // Makes the new version and dependencies visible to the script and to the next pass of the
        // loop.
        CommandCounterIncrement();

        execute_extension_script(extensionOid, control, oldVersionName, versionName, requiredSchemas, schemaName,
                                 schemaOid);
        // The version just reached is the starting point of the next script's name.
        oldVersionName = versionName;
    }
}

/* Checks that the call can take a materialized set; starts its tuple store. */
Tuplestorestate *begin_materialized_result(const char *routine, FunctionCallFrame *fcinfo, TupleDesc *tupdesc_out)
{
    // The caller must provide a SetResultInfo node and allow materialize mode. Both are checked
    // before anything is allocated or stored in it.
    auto *rsinfo = (SetResultInfo *) fcinfo->result_info;
    if (rsinfo == nullptr || !IsA(rsinfo, SetResultInfo))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("set-valued function called in context that cannot accept a set")));
    if ((rsinfo->allowedModes & SFRM_Materialize) == 0)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("materialize mode required, but it is not allowed in this context")));
    TupleDesc tupdesc;
    if (get_call_result_type(fcinfo, nullptr, &tupdesc) != RESULT_COMPOSITE)
        elog_as(routine, ERROR, "return type must be a row type");
    // The row description and the store are read after the function has returned, so they must
    // live in the query's memory and not in the short-lived context of the call.
    MemoryContext old = MemoryContextSwitchTo(rsinfo->econtext->perQueryMemory);
    tupdesc = CreateTupleDescCopy(tupdesc);
    Tuplestorestate *tupstore = tuplestore_begin_heap(true, false, work_mem);
    rsinfo->returnMode = SFRM_Materialize;
    rsinfo->setResult = tupstore;
    rsinfo->setDesc = tupdesc;
    MemoryContextSwitchTo(old);
    *tupdesc_out = tupdesc;
    return tupstore;
}

// Sets the null flag together with the value, so a row can be filled from an optional string
// without a branch.
Datum text_or_null(const char *s, bool *isnull)
{
    *isnull = (s == nullptr);
    return s != nullptr ? PointerGetDatum(cstring_to_text(s)) : Datum(0);
}

void get_available_versions_for_extension(const ExtensionControlFile *pcontrol, Tuplestorestate *tupstore,
                                          TupleDesc tupdesc)
{
    // Writes one row per install script. The file name test is the one of get_ext_ver_list, but
    // update scripts are skipped, so a version that can be reached just by updating does not
    // appear.
    int extnamelen = int(strlen(pcontrol->name));
    char *location = get_extension_script_directory(pcontrol);
    DIR *dir = AllocateDir(location);
    struct dirent *de;
    while ((de = ReadDir(dir, location)) != nullptr) {
        if (!is_extension_script_filename(de->d_name))
            continue;
        if (strncmp(de->d_name, pcontrol->name, size_t(extnamelen)) != 0 || de->d_name[extnamelen] != '-' ||
            de->d_name[extnamelen + 1] != '-')
            continue;
        char *vername = pstrdup(de->d_name + extnamelen + 2);
        *strrchr(vername, '.') = '\0';
        // What remains still holds "--" for an update script: "foo--1.0--1.1.sql" leaves
        // "1.0--1.1".
        if (strstr(vername, "--") != nullptr)
            continue;
        // The row shows the settings as they would be for this version, with its secondary file
        // applied.
        ExtensionControlFile *control = read_extension_aux_control_file(pcontrol, vername);

        Datum values[7];
        bool nulls[7] = {};
        // The name values below are pointers into these local buffers, so the buffers must last
        // until the row has been put into the store.
        NameData extname;
        namestrcpy(&extname, control->name);
        values[0] = NameGetDatum(&extname);
        values[1] = PointerGetDatum(cstring_to_text(vername));
        values[2] = BoolGetDatum(control->superuser);
        values[3] = BoolGetDatum(control->relocatable);
        NameData schema;
        if (control->schema != nullptr) {
            namestrcpy(&schema, control->schema);
            values[4] = NameGetDatum(&schema);
        } else {
            values[4] = Datum(0);
            nulls[4] = true;
        }
        int nreq = list_length(control->requires_names);
        // No required extensions gives a null and not an empty array.
        if (nreq == 0) {
            values[5] = Datum(0);
            nulls[5] = true;
        } else {
            auto *datums = palloc_array<Datum>(nreq);
            int i = 0;
            ListItem *lc;
            foreach (lc, control->requires_names) {
                // Each element needs its own allocation, because the Datum holds just a pointer; a
                // shared buffer would make all elements show the last name.
                Name n = palloc_object<NameData>();
                namestrcpy(n, (char *) lfirst(lc));
                datums[i++] = NameGetDatum(n);
            }
            values[5] = PointerGetDatum(construct_array(datums, nreq, NAMEOID, NAMEDATALEN, false, 'c'));
        }
        values[6] = text_or_null(control->comment, &nulls[6]);
        tuplestore_putvalues(tupstore, tupdesc, values, nulls);
    }
    FreeDir(dir);
}

/* Calls fn with the name of each extension that has a primary control file; none when the directory is missing. */
template <typename Fn> void for_each_available_extension(Fn fn)
{
    char *location = get_extension_control_directory();
    DIR *dir = AllocateDir(location);
    // A missing directory counts as no extensions, so the SQL functions return an empty set. Other
    // failures go on to ReadDir with the null pointer.
    if (dir == nullptr && errno == ENOENT)
        return;
    struct dirent *de;
    while ((de = ReadDir(dir, location)) != nullptr) {
        if (!is_extension_control_filename(de->d_name))
            continue;
        // Cuts ".control" off, so "foo.control" gives foo. A secondary file leaves something like
        // "foo--1.1", and the "--" in it is a sure mark because check_valid_name forbids it in
        // extension names.
        char *extname = pstrdup(de->d_name);
        *strrchr(extname, '.') = '\0';
        /* Secondary control files name a version too. */
        if (strstr(extname, "--") != nullptr)
            continue;
        fn(extname);
    }
    FreeDir(dir);
}

/* Removes the entry of relation relid from the extension's configuration lists, when it is there. */
void remove_extension_config_entry(Oid extensionOid, Oid relid, const char *routine = __builtin_FUNCTION())
{
    Relation rel = heap_open(ExtensionRelationId, RowExclusiveLock);
    HeapTuple tup = extension_tuple_by_oid_or_error(rel, extensionOid, routine);
    TupleDesc desc = RelationGetDescr(rel);
    bool isnull;
    Datum cfg = heap_getattr(tup, Anum_qx_extension_extconfig, desc, &isnull);
    // Null means that no table was ever registered or that the last one was removed, so there is
    // nothing to take out.
    if (isnull) {
        heap_freetuple(tup);
        heap_close(rel, RowExclusiveLock);
        return;
    }
    Datum *cfgs;
    int ncfg;
    deconstruct_array(DatumGetArrayTypeP(cfg), OIDOID, sizeof(Oid), true, 'i', &cfgs, nullptr, &ncfg);
    // Stays null when the condition column is null. The length check below then stops before the
    // loop could index it, unless both lists are empty.
    Datum *conds = nullptr;
    int ncond = 0;
    Datum cond = heap_getattr(tup, Anum_qx_extension_extcondition, desc, &isnull);
    if (!isnull)
        deconstruct_array(DatumGetArrayTypeP(cond), TEXTOID, -1, false, 'i', &conds, nullptr, &ncond);
    // The arrays are parallel: condition i belongs to table i. If the lengths differ, removing by
    // position would pair tables with the wrong conditions.
    if (ncond != ncfg)
        elog_as(routine, ERROR, "extconfig and extcondition arrays do not match");

    // Compacts both arrays in place, moving table and condition together. Removing 20 from {10,
    // 20, 30} leaves {10, 30} with kept at 2, and each keeps its own condition.
    int kept = 0;
    for (int i = 0; i < ncfg; i++) {
        if (DatumGetObjectId(cfgs[i]) == relid)
            continue;
        cfgs[kept] = cfgs[i];
        conds[kept] = conds[i];
        kept++;
    }
    // Equal counts mean that the table was not listed, and the row is left untouched.
    if (kept != ncfg) {
        // An emptied list is stored as null and not as an empty array. qx_extension_config_dump
        // starts a new array on null, but otherwise reads the first dimension, which an empty
        // array does not have.
        if (kept == 0) {
            CatalogUpdateColumns(
                rel, tup,
                {{Anum_qx_extension_extconfig, Datum(0), true}, {Anum_qx_extension_extcondition, Datum(0), true}});
        } else {
            Datum newcfg = PointerGetDatum(construct_array(cfgs, kept, OIDOID, sizeof(Oid), true, 'i'));
            Datum newcond = PointerGetDatum(construct_array(conds, kept, TEXTOID, -1, false, 'i'));
            CatalogUpdateColumns(
                rel, tup,
                {{Anum_qx_extension_extconfig, newcfg, false}, {Anum_qx_extension_extcondition, newcond, false}});
        }
    }
    heap_freetuple(tup);
    heap_close(rel, RowExclusiveLock);
}

} // namespace

/* ---- names and paths ---- */

void check_valid_extension_name(const char *extensionname)
{
    check_valid_name(QX_FUNCNAME_MACRO, extensionname, "invalid extension name: \"%s\"", "Extension names");
}

void check_valid_version_name(const char *versionname)
{
    check_valid_name(QX_FUNCNAME_MACRO, versionname, "invalid extension version name: \"%s\"", "Version names");
}

char *get_extension_control_filename(const char *extname)
{
    return extension_path(QX_FUNCNAME_MACRO, "%s/extension/%s.control", share_path(), extname);
}

/* ---- lookups ---- */

char *get_extension_name(Oid ext_oid)
{
    // Returns a copy of the name, or null when there is no such extension, so a caller must be
    // ready for null.
    Relation rel = heap_open(ExtensionRelationId, AccessShareLock);
    HeapTuple tup = extension_tuple_by_oid(rel, ext_oid);
    char *result = nullptr;
    if (tup != nullptr) {
        bool isnull;
        result = pstrdup(
            NameStr(*DatumGetName(heap_getattr(tup, Anum_qx_extension_extname, RelationGetDescr(rel), &isnull))));
        heap_freetuple(tup);
    }
    heap_close(rel, AccessShareLock);
    return result;
}

Oid get_extension_oid(const char *extname, bool missing_ok)
{
    // With missing_ok, an unknown name gives InvalidOid, which the caller must test; without it,
    // the error is raised here.
    Oid oid = GetCatalogOidByName(ExtensionRelationId, ExtensionNameIndexId, Anum_qx_extension_extname, extname);
    if (!OidIsValid(oid) && !missing_ok)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("extension \"%s\" does not exist", extname)));
    return oid;
}

Oid get_extension_schema(Oid ext_oid)
{
    Relation rel = heap_open(ExtensionRelationId, AccessShareLock);
    HeapTuple tup = extension_tuple_by_oid(rel, ext_oid);
    // InvalidOid is the answer for an extension that does not exist; no error is raised.
    Oid result = InvalidOid;
    if (tup != nullptr) {
        bool isnull;
        result = DatumGetObjectId(heap_getattr(tup, Anum_qx_extension_extnamespace, RelationGetDescr(rel), &isnull));
        heap_freetuple(tup);
    }
    heap_close(rel, AccessShareLock);
    return result;
}

/* ---- commands ---- */

Oid InsertExtensionTuple(const char *extName, Oid extOwner, Oid schemaOid, bool relocatable, const char *extVersion,
                         Datum extConfig, Datum extCondition, List *requiredExtensions)
{
    Relation rel = heap_open(ExtensionRelationId, RowExclusiveLock);
    Datum values[Natts_qx_extension];
    // The columns start out as not null, and the two configuration columns are adjusted below.
    // Attribute numbers begin at 1, hence the subtraction in each index.
    bool nulls[Natts_qx_extension] = {};
    NameData name;
    namestrcpy(&name, extName);
    values[Anum_qx_extension_extname - 1] = NameGetDatum(&name);
    values[Anum_qx_extension_extowner - 1] = ObjectIdGetDatum(extOwner);
    values[Anum_qx_extension_extnamespace - 1] = ObjectIdGetDatum(schemaOid);
    values[Anum_qx_extension_extrelocatable - 1] = BoolGetDatum(relocatable);
    values[Anum_qx_extension_extversion - 1] = PointerGetDatum(cstring_to_text(extVersion));
    values[Anum_qx_extension_extconfig - 1] = extConfig;
    // A zero Datum from the caller means "no value" and is stored as null, which is what
    // CreateExtension passes for a new extension.
    nulls[Anum_qx_extension_extconfig - 1] = extConfig == Datum(0);
    values[Anum_qx_extension_extcondition - 1] = extCondition;
    nulls[Anum_qx_extension_extcondition - 1] = extCondition == Datum(0);

    HeapTuple tuple = heap_form_tuple(RelationGetDescr(rel), values, nulls);
    Oid extensionOid = simple_heap_insert(rel, tuple);
    // Inserting into the heap does not touch the indexes. Without this call, the lookups by name
    // and by OID would miss the row.
    CatalogUpdateIndexes(rel, tuple);
    heap_freetuple(tuple);
    heap_close(rel, RowExclusiveLock);

    recordDependencyOnOwner(ExtensionRelationId, extensionOid, extOwner);
    ObjectAddress myself{ExtensionRelationId, extensionOid, 0};
    ObjectAddress nsp{NamespaceRelationId, schemaOid, 0};
    // Ties the extension to its schema, so the schema cannot be dropped while ignoring the
    // extension. AlterExtensionNamespace must redirect this same record when the extension moves.
    recordDependencyOn(&myself, &nsp, DEPENDENCY_NORMAL);
    ListItem *lc;
    foreach (lc, requiredExtensions) {
        ObjectAddress otherext{ExtensionRelationId, lfirst_oid(lc), 0};
        recordDependencyOn(&myself, &otherext, DEPENDENCY_NORMAL);
    }
    // Comes last, so the hook is called once the row and its dependencies have been recorded.
    InvokeObjectAccessHook(OAT_POST_CREATE, ExtensionRelationId, extensionOid, 0, nullptr);
    return extensionOid;
}

void CreateExtension(CreateExtensionStmt *stmt)
{
    Oid extowner = GetUserId();
    // Must come before the name is used to build file paths.
    check_valid_extension_name(stmt->extname);

    // Comes before the nesting check, so a script may contain CREATE EXTENSION IF NOT EXISTS for
    // an extension that is already installed: it gets the notice and goes on.
    if (OidIsValid(get_extension_oid(stmt->extname, true))) {
        if (stmt->if_not_exists) {
            ereport(NOTICE, (errcode(ERRCODE_DUPLICATE_OBJECT),
                             errmsg("extension \"%s\" already exists, skipping", stmt->extname)));
            return;
        }
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("extension \"%s\" already exists", stmt->extname)));
    }
    if (creating_extension)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("nested CREATE EXTENSION is not supported")));

    ExtensionControlFile *pcontrol = read_extension_control_file(stmt->extname);

    DefElem *d_schema = nullptr;
    DefElem *d_new_version = nullptr;
    DefElem *d_old_version = nullptr;
    ListItem *lc;
    foreach (lc, stmt->options) {
        auto *defel = (DefElem *) lfirst(lc);
        DefElem **slot;
        if (strcmp(defel->defname, "schema") == 0)
            slot = &d_schema;
        else if (strcmp(defel->defname, "new_version") == 0)
            slot = &d_new_version;
        else if (strcmp(defel->defname, "old_version") == 0)
            slot = &d_old_version;
        else
            elog(ERROR, "unrecognized option: %s", defel->defname);
        // Each option has one slot, so a slot that is already filled means that the option was
        // given twice.
        if (*slot != nullptr)
            errorConflictingOptions();
        *slot = defel;
    }

    const char *versionName;
    if (d_new_version != nullptr && d_new_version->arg != nullptr)
        versionName = strVal(d_new_version->arg);
    else if (pcontrol->default_version != nullptr)
        versionName = pcontrol->default_version;
    else
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("version to install must be specified")));
    // Applies to the default from the control file as well, since either source ends up in a
    // script's file name.
    check_valid_version_name(versionName);

    const char *oldVersionName = nullptr;
    List *updateVersions = NIL;
    if (d_old_version != nullptr && d_old_version->arg != nullptr) {
        oldVersionName = strVal(d_old_version->arg);
        check_valid_version_name(oldVersionName);
        // Has to be refused before the path search, which requires two different versions.
        if (strcmp(oldVersionName, versionName) == 0)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("FROM version must be different from installation target version \"%s\"",
                                   versionName)));
        // With FROM, the extension starts from loose objects of an older state. From old to 1.1
        // over the path (1.0, 1.1), versionName becomes 1.0 and the list keeps (1.1). The scripts
        // are then foo--old--1.0.sql and foo--1.0--1.1.sql.
        updateVersions = identify_update_path(pcontrol, oldVersionName, versionName);
        /* The first step is run as the install script; the rest are updates. */
        versionName = (char *) linitial(updateVersions);
        updateVersions = list_delete_first(updateVersions);
    }

    // Must follow the FROM handling, because the settings wanted are those of the version
    // installed first, not of the final target.
    ExtensionControlFile *control = read_extension_aux_control_file(pcontrol, versionName);

    Oid schemaOid;
    const char *schemaName;
    // The schema is chosen in three stages: the one the user names, which must exist; the one the
    // control file demands, created when missing; or else the first schema of the current search
    // path.
    if (d_schema != nullptr && d_schema->arg != nullptr) {
        schemaName = strVal(d_schema->arg);
        // A schema demanded by the control file is binding; naming the same one in the command is
        // allowed.
        if (control->schema != nullptr && strcmp(control->schema, schemaName) != 0)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("extension \"%s\" must be installed in schema \"%s\"", control->name,
                                   control->schema)));
        schemaOid = get_namespace_oid(schemaName, false);
    } else if (control->schema != nullptr) {
        schemaName = control->schema;
        schemaOid = get_namespace_oid(schemaName, true);
        if (!OidIsValid(schemaOid)) {
            CreateSchemaStmt *csstmt = makeNode(CreateSchemaStmt);
            csstmt->schemaname = pstrdup(schemaName);
            csstmt->authid = nullptr;
            csstmt->schema_elts = NIL;
            CreateSchemaCommand(csstmt, nullptr);
            // Without this the lookup on the next line would not see the schema just created. As
            // no script is running yet, CurrentExtensionObject is not set while the schema is
            // made.
            CommandCounterIncrement();
            schemaOid = get_namespace_oid(schemaName, false);
        }
    } else {
        List *search_path = fetch_search_path(false);
        if (search_path == NIL)
            elog(ERROR, "there is no default creation target");
        schemaOid = linitial_oid(search_path);
        schemaName = get_namespace_name(schemaOid);
        if (schemaName == nullptr)
            elog(ERROR, "there is no default creation target");
    }

    List *requiredExtensions;
    List *requiredSchemas;
    // Done before the row is inserted, because the row's dependency records need these OIDs.
    resolve_requires(QX_FUNCNAME_MACRO, control, &requiredExtensions, &requiredSchemas);

    // The row comes before the script, since the objects the script makes need an extension to
    // belong to. It records the version of the first step; ApplyExtensionUpdates moves it on.
    Oid extensionOid = InsertExtensionTuple(control->name, extowner, schemaOid, control->relocatable, versionName,
                                            Datum(0), Datum(0), requiredExtensions);
    if (control->comment != nullptr)
        CreateComments(extensionOid, ExtensionRelationId, 0, control->comment);
    CommandCounterIncrement();

    execute_extension_script(extensionOid, control, oldVersionName, versionName, requiredSchemas, schemaName,
                             schemaOid);
    // Passes the primary settings and not those merged for the first version, so each update step
    // applies its own secondary file to a clean base.
    ApplyExtensionUpdates(extensionOid, pcontrol, versionName, updateVersions);
}

void ExecAlterExtensionStmt(AlterExtensionStmt *stmt)
{
    if (creating_extension)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("nested ALTER EXTENSION is not supported")));

    Oid extensionOid = get_extension_oid(stmt->extname, false);
    Relation rel = heap_open(ExtensionRelationId, AccessShareLock);
    HeapTuple tup = extension_tuple_by_oid_or_error(rel, extensionOid);
    bool isnull;
    Datum datum = heap_getattr(tup, Anum_qx_extension_extversion, RelationGetDescr(rel), &isnull);
    if (isnull)
        elog(ERROR, "extversion is null");
    // Copies the version out of the row, which is freed on the next line.
    char *oldVersionName = text_to_cstring((const text *) DatumGetPointer(datum));
    heap_freetuple(tup);
    heap_close(rel, AccessShareLock);

    // Ownership is checked before the control file is read. Whether a superuser is needed as well
    // is decided later, for each step, in execute_extension_script.
    if (!qx_extension_ownercheck(extensionOid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_EXTENSION, stmt->extname);

    ExtensionControlFile *control = read_extension_control_file(stmt->extname);

    DefElem *d_new_version = nullptr;
    ListItem *lc;
    foreach (lc, stmt->options) {
        auto *defel = (DefElem *) lfirst(lc);
        if (strcmp(defel->defname, "new_version") != 0)
            elog(ERROR, "unrecognized option: %s", defel->defname);
        // There is a single option, so a second one can just be a repetition.
        if (d_new_version != nullptr)
            errorConflictingOptions();
        d_new_version = defel;
    }

    const char *versionName;
    if (d_new_version != nullptr && d_new_version->arg != nullptr)
        versionName = strVal(d_new_version->arg);
    else if (control->default_version != nullptr)
        versionName = control->default_version;
    else
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("version to install must be specified")));
    check_valid_version_name(versionName);

    // Already being at the wanted version is a notice and not an error. Returning here also keeps
    // equal versions away from the path search, which asserts that they differ.
    if (strcmp(oldVersionName, versionName) == 0) {
        ereport(NOTICE, (errmsg("version \"%s\" of extension \"%s\" is already installed", versionName,
                                stmt->extname)));
        return;
    }
    List *updateVersions = identify_update_path(control, oldVersionName, versionName);
    // The steps begin at the version read from the catalog row, so the first script is the one
    // that leaves the installed version.
    ApplyExtensionUpdates(extensionOid, control, oldVersionName, updateVersions);
}

void AlterExtensionNamespace(List *names, const char *newschema)
{
    if (list_length(names) != 1)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("extension name cannot be qualified")));
    const char *extensionName = strVal(linitial(names));
    Oid extensionOid = get_extension_oid(extensionName, false);
    Oid nspOid = LookupCreationNamespace(newschema);

    if (!qx_extension_ownercheck(extensionOid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_EXTENSION, extensionName);
    AclResult aclresult = qx_namespace_aclcheck(nspOid, GetUserId(), ACL_CREATE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_NAMESPACE, newschema);

    // The extension would depend on a schema that is itself its member, a circle of dependencies.
    // ExecAlterExtensionContentsStmt refuses the same circle from the other side.
    if (getExtensionOfObject(NamespaceRelationId, nspOid) == extensionOid)
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("cannot move extension \"%s\" into schema \"%s\" because the extension contains the "
                               "schema",
                               extensionName, newschema)));

    Relation extRel = heap_open(ExtensionRelationId, RowExclusiveLock);
    HeapTuple extTup = extension_tuple_by_oid_or_error(extRel, extensionOid);
    TupleDesc extDesc = RelationGetDescr(extRel);
    bool isnull;
    Oid oldNspOid = DatumGetObjectId(heap_getattr(extTup, Anum_qx_extension_extnamespace, extDesc, &isnull));
    // Moving to the schema it is already in does nothing, and succeeds even for an extension that
    // is not relocatable, because that test comes later.
    if (oldNspOid == nspOid) {
        heap_freetuple(extTup);
        heap_close(extRel, RowExclusiveLock);
        return;
    }
    if (!DatumGetBool(heap_getattr(extTup, Anum_qx_extension_extrelocatable, extDesc, &isnull)))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("extension \"%s\" does not support SET SCHEMA", extensionName)));

    /* The members first, collected before any of them moves. */
    List *members = NIL;
    Relation depRel = heap_open(DependRelationId, AccessShareLock);
    CatalogScanHandle *depScan =
        begin_depend_scan(depRel, DependReferenceIndexId, ExtensionRelationId, extensionOid, 0, false);
    TupleDesc depDesc = RelationGetDescr(depRel);
    for (HeapTuple depTup; (depTup = systable_getnext(depScan)) != nullptr;) {
        // Other records also point at the extension, for instance from an extension that requires
        // it. Those objects are not members and must stay where they are.
        if (DatumGetChar(heap_getattr(depTup, Anum_qx_depend_deptype, depDesc, &isnull)) != DEPENDENCY_EXTENSION)
            continue;
        auto *dep = palloc_object<ObjectAddress>();
        dep->classId = DatumGetObjectId(heap_getattr(depTup, Anum_qx_depend_classid, depDesc, &isnull));
        dep->objectId = DatumGetObjectId(heap_getattr(depTup, Anum_qx_depend_objid, depDesc, &isnull));
        dep->objectSubId = DatumGetInt32(heap_getattr(depTup, Anum_qx_depend_objsubid, depDesc, &isnull));
        // Members are whole objects; a record for a part, such as a column, means that the catalog
        // is not as expected.
        if (dep->objectSubId != 0)
            elog(ERROR, "extension should not have a sub-object dependency");
        members = lappend(members, dep);
    }
    systable_endscan(depScan);
    heap_close(depRel, AccessShareLock);

    ListItem *lc;
    foreach (lc, members) {
        auto *dep = (ObjectAddress *) lfirst(lc);
        // The call moves the member and returns the schema it was in. InvalidOid passes the test
        // below, while a schema other than the extension's own stops the command, and the error
        // undoes the moves made so far.
        Oid dep_oldNspOid = AlterObjectNamespace_oid(dep->classId, dep->objectId, nspOid);
        if (OidIsValid(dep_oldNspOid) && dep_oldNspOid != oldNspOid)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("extension \"%s\" does not support SET SCHEMA", extensionName),
                            errdetail("%s is not in the extension's schema \"%s\"", getObjectDescription(dep),
                                      get_namespace_name(oldNspOid))));
    }

    CatalogUpdateColumns(extRel, extTup, {{Anum_qx_extension_extnamespace, ObjectIdGetDatum(nspOid), false}});
    heap_freetuple(extTup);
    heap_close(extRel, RowExclusiveLock);
    // The row and its dependency record must name the same schema; otherwise dropping either
    // schema would act on the wrong information.
    changeDependencyFor(ExtensionRelationId, extensionOid, NamespaceRelationId, oldNspOid, nspOid);
}

void ExecAlterExtensionContentsStmt(AlterExtensionContentsStmt *stmt)
{
    Oid extensionOid = get_extension_oid(stmt->extension_name, false);
    if (!qx_extension_ownercheck(extensionOid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_EXTENSION, stmt->extension_name);

    Relation relation = nullptr;
    // For kinds of object that belong to a relation, this also opens and locks it; relation stays
    // null for the rest.
    ObjectAddress object = get_object_address(stmt->objkind, stmt->object_name, stmt->object_args, &relation,
                                              ShareUpdateExclusiveLock, false);
    check_object_ownership(GetUserId(), stmt->objkind, object, stmt->object_name, stmt->object_args, relation);

    // An object belongs to at most one extension. ADD therefore demands that there is no owner
    // yet, and DROP that the owner is this very extension.
    Oid oldExtension = getExtensionOfObject(object.classId, object.objectId);
    if (stmt->action > 0) {
        if (OidIsValid(oldExtension))
            ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                            errmsg("%s is already a member of extension \"%s\"", getObjectDescription(&object),
                                   get_extension_name(oldExtension))));
        // Adding the extension's own schema would make each depend on the other.
        if (object.classId == NamespaceRelationId && object.objectId == get_extension_schema(extensionOid))
            ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                            errmsg("cannot add schema \"%s\" to extension \"%s\" because the schema contains the "
                                   "extension",
                                   get_namespace_name(object.objectId), stmt->extension_name)));
        ObjectAddress extension{ExtensionRelationId, extensionOid, 0};
        recordDependencyOn(&object, &extension, DEPENDENCY_EXTENSION);
    } else {
        if (oldExtension != extensionOid)
            ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                            errmsg("%s is not a member of extension \"%s\"", getObjectDescription(&object),
                                   stmt->extension_name)));
        // Exactly one membership record must go. Another count would contradict the lookup above,
        // so it is treated as an internal error.
        if (deleteDependencyRecordsForClass(object.classId, object.objectId, ExtensionRelationId,
                                            DEPENDENCY_EXTENSION) != 1)
            elog(ERROR, "unexpected number of extension dependency records");
        /* A table leaving the extension leaves its configuration list too: no stale OID stays listed. */
        if (object.classId == RelationRelationId)
            remove_extension_config_entry(extensionOid, object.objectId);
    }
    // Closes the relation but keeps its lock until the transaction ends, so it cannot be changed
    // by others before the new membership is committed.
    if (relation != nullptr)
        relation_close(relation, NoLock);
}

void AlterExtensionOwner_oid(Oid extensionOid, Oid newOwnerId)
{
    Relation rel = heap_open(ExtensionRelationId, RowExclusiveLock);
    HeapTuple tup = extension_tuple_by_oid(rel, extensionOid);
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for extension %u", extensionOid);
    bool isnull;
    Oid owner = DatumGetObjectId(heap_getattr(tup, Anum_qx_extension_extowner, RelationGetDescr(rel), &isnull));
    // Giving the extension to its present owner does nothing and needs no permission.
    if (owner != newOwnerId) {
        // A superuser may choose any owner. Others must own the extension and belong to the role
        // that receives it, so nobody can push an extension onto a role they are not in.
        if (!superuser()) {
            if (!qx_extension_ownercheck(extensionOid, GetUserId()))
                aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_EXTENSION,
                               NameStr(*DatumGetName(
                                   heap_getattr(tup, Anum_qx_extension_extname, RelationGetDescr(rel), &isnull))));
            check_is_member_of_role(GetUserId(), newOwnerId);
        }
        CatalogChangeOwner(rel, tup, Anum_qx_extension_extowner, 0, newOwnerId);
    }
    heap_freetuple(tup);
    // NoLock keeps the table lock until the end of the transaction.
    heap_close(rel, NoLock);
}

void RemoveExtensionById(Oid extId)
{
    // A script must not drop the extension it is building, because its later objects would become
    // members of something that is gone. Outside a script the global is InvalidOid, so a real
    // extension does not match.
    if (extId == CurrentExtensionObject)
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("cannot drop extension \"%s\" because it is being modified", get_extension_name(extId))));
    Relation rel = heap_open(ExtensionRelationId, RowExclusiveLock);
    ScanKeyData key;
    ScanKeyInit(&key, ObjectIdAttributeNumber, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(extId));
    SysScanDesc scan = systable_beginscan(rel, ExtensionOidIndexId, true, SnapshotNow, 1, &key);
    HeapTuple tup = systable_getnext(scan);
    // Deletes the extension's own row and nothing else; members are not handled here. A row that
    // is already missing is passed over without an error.
    if (tup != nullptr)
        simple_heap_delete(rel, &tup->t_self);
    systable_endscan(scan);
    heap_close(rel, RowExclusiveLock);
}

/* ---- SQL functions ---- */

Datum qx_available_extensions(QX_FUNCTION_ARGS)
{
    TupleDesc tupdesc;
    Tuplestorestate *tupstore = begin_materialized_result(QX_FUNCNAME_MACRO, fcinfo, &tupdesc);
    // The primary control file alone is read, so the row shows the default version and comment
    // without the settings of a secondary file.
    for_each_available_extension([&](const char *extname) {
        ExtensionControlFile *control = read_extension_control_file(extname);
        Datum values[3];
        bool nulls[3] = {};
        NameData name;
        namestrcpy(&name, control->name);
        values[0] = NameGetDatum(&name);
        values[1] = text_or_null(control->default_version, &nulls[1]);
        values[2] = text_or_null(control->comment, &nulls[2]);
        tuplestore_putvalues(tupstore, tupdesc, values, nulls);
    });
    return Datum(0);
}

Datum qx_available_extension_versions(QX_FUNCTION_ARGS)
{
    TupleDesc tupdesc;
    Tuplestorestate *tupstore = begin_materialized_result(QX_FUNCNAME_MACRO, fcinfo, &tupdesc);
    for_each_available_extension([&](const char *extname) {
        ExtensionControlFile *control = read_extension_control_file(extname);
        get_available_versions_for_extension(control, tupstore, tupdesc);
    });
    return Datum(0);
}

Datum qx_extension_update_paths(QX_FUNCTION_ARGS)
{
    Name extname = DatumGetName(QX_GETARG_DATUM(0));
    // The argument comes straight from the SQL caller and is about to become part of a file path,
    // so it is checked first.
    check_valid_extension_name(NameStr(*extname));
    TupleDesc tupdesc;
    Tuplestorestate *tupstore = begin_materialized_result(QX_FUNCNAME_MACRO, fcinfo, &tupdesc);
    ExtensionControlFile *control = read_extension_control_file(NameStr(*extname));
    List *evi_list = get_ext_ver_list(control);
    ListItem *lc1;
    // Takes each ordered pair of different versions, since a path one way says nothing about the
    // way back. Three versions give 3 * 2 = 6 rows, with a null path where there is none.
    foreach (lc1, evi_list) {
        auto *evi1 = (ExtensionVersionInfo *) lfirst(lc1);
        ListItem *lc2;
        foreach (lc2, evi_list) {
            auto *evi2 = (ExtensionVersionInfo *) lfirst(lc2);
            if (evi1 == evi2)
                continue;
            // The same graph serves all pairs, so each search must clear what the one before left
            // in it.
            List *path = find_update_path(evi_list, evi1, evi2, true);
            Datum values[3];
            bool nulls[3] = {};
            values[0] = PointerGetDatum(cstring_to_text(evi1->name));
            values[1] = PointerGetDatum(cstring_to_text(evi2->name));
            if (path == NIL) {
                values[2] = Datum(0);
                nulls[2] = true;
            } else {
                StringInfoData pathbuf;
                initStringInfo(&pathbuf);
                // find_update_path leaves out the start, so it is written first. From 1.0 with the
                // path (1.1, 2.0) the text is "1.0--1.1--2.0".
                appendStringInfoString(&pathbuf, evi1->name);
                ListItem *lcv;
                foreach (lcv, path)
                    appendStringInfo(&pathbuf, "--%s", (char *) lfirst(lcv));
                values[2] = PointerGetDatum(cstring_to_text(pathbuf.data));
            }
            tuplestore_putvalues(tupstore, tupdesc, values, nulls);
        }
    }
    return Datum(0);
}

Datum qx_extension_config_dump(QX_FUNCTION_ARGS)
{
    Oid tableoid = QX_GETARG_OID(0);
    Datum wherecond = QX_GETARG_DATUM(1);
    // The flag is set for update scripts as well as install scripts, so a table can also be
    // registered during an update.
    if (!creating_extension)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("qx_extension_config_dump() can only be called from an SQL script executed by CREATE "
                               "EXTENSION")));
    char *tablename = get_rel_name(tableoid);
    if (tablename == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE), errmsg("OID %u does not refer to a table", tableoid)));
    // The table must be a member already, so the script has to create it before making this call.
    if (getExtensionOfObject(RelationRelationId, tableoid) != CurrentExtensionObject)
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("table \"%s\" is not a member of the extension being created", tablename)));

    Relation rel = heap_open(ExtensionRelationId, RowExclusiveLock);
    HeapTuple tup = extension_tuple_by_oid_or_error(rel, CurrentExtensionObject);
    TupleDesc desc = RelationGetDescr(rel);
    bool isnull;
    Datum values[2];
    // The loop treats two parallel columns alike: the table's OID and its filter text. The small
    // arrays hold what differs between them: element value, type, length and whether it is passed
    // by value.
    const int columns[2] = {Anum_qx_extension_extconfig, Anum_qx_extension_extcondition};
    const Datum items[2] = {ObjectIdGetDatum(tableoid), wherecond};
    const Oid types[2] = {OIDOID, TEXTOID};
    const int lens[2] = {int(sizeof(Oid)), -1};
    const bool byvals[2] = {true, false};
    for (int i = 0; i < 2; i++) {
        Datum arrayDatum = heap_getattr(tup, columns[i], desc, &isnull);
        // The first registered table finds null columns and starts arrays of one element.
        if (isnull) {
            Datum item = items[i];
            values[i] = PointerGetDatum(construct_array(&item, 1, types[i], lens[i], byvals[i], 'i'));
        } else {
            ArrayValue *a = DatumGetArrayTypeP(arrayDatum);
            // The first free position is the lower bound plus the length: with lower bound 1 and
            // two elements it is 3. Both columns grow by one per call, which keeps them the same
            // length, as remove_extension_config_entry demands.
            int arrayIndex = ARR_LBOUND(a)[0] + ARR_DIMS(a)[0];
            a = array_set(a, 1, &arrayIndex, items[i], false, -1, lens[i], byvals[i], 'i');
            values[i] = PointerGetDatum(a);
        }
    }
    // Both columns are written in a single update, so the row does not hold a table without its
    // condition.
    CatalogUpdateColumns(
        rel, tup,
        {{Anum_qx_extension_extconfig, values[0], false}, {Anum_qx_extension_extcondition, values[1], false}});
    heap_freetuple(tup);
    heap_close(rel, RowExclusiveLock);
    QX_RETURN_VOID();
}
