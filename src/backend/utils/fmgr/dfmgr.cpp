/*
 * The loader of server modules: name expansion, loading each file once per
 * process, the magic-block check, _QX_init, symbol look-up, and the
 * rendezvous variables.
 */
#include "corvex.h"

#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "port.h"
#include "utils/dfmgr.h"
#include "utils/hsearch.h"
#include "utils/log_params.h"

#include <dlfcn.h>
#include <sys/stat.h>


/*
 * One loaded module file. Entries come from malloc, not a memory context,
 * because they live until the process ends, like the modules themselves.
 */
struct LoadedModule {
    LoadedModule *next;
    dev_t device;
    ino_t inode;
    void *handle;
    char file_name[1]; /* the full name it was loaded under; allocated longer */
};

static LoadedModule *file_list = nullptr;
static LoadedModule *file_tail = nullptr;

static const ModuleMagicBlock magic_data = QX_MODULE_MAGIC_DATA;

#define SAME_INODE(A, B) ((A).st_ino == (B)->inode && (A).st_dev == (B)->device)

static void *internal_load_library(const char *libname);
qx_attribute_noreturn static void incompatible_module_error(const char *libname,
                                                            const ModuleMagicBlock *module_magic);
static char *expand_dynamic_library_name(const char *name);
static void check_restricted_library_name(const char *name);
static char *substitute_libpath_macro(const char *name);
static char *find_in_dynamic_libpath(const char *basename);
static bool file_exists(const char *name);

void *load_external_function(const char *filename, const char *funcname, bool signalNotFound,
                             void **filehandle)
{
    char *fullname = expand_dynamic_library_name(filename);
    void *lib_handle = internal_load_library(fullname);

    if (filehandle != nullptr)
        *filehandle = lib_handle;

    void *retval = dlsym(lib_handle, funcname);
    if (retval == nullptr && signalNotFound)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("could not find function \"%s\" in file \"%s\"", funcname, fullname)));

    pfree(fullname);
    return retval;
}

void load_file(const char *filename, bool restricted)
{
    if (restricted)
        check_restricted_library_name(filename);

    char *fullname = expand_dynamic_library_name(filename);
    internal_unload_library(fullname);
    (void) internal_load_library(fullname);
    pfree(fullname);
}

void *lookup_external_function(void *filehandle, const char *funcname)
{
    return dlsym(filehandle, funcname);
}

void internal_unload_library(const char *)
{
    /* Modules cannot be unloaded safely: they may have hooked themselves in anywhere. */
}

/* Loads the module of an expanded name, or finds it already loaded; returns its handle. */
static void *internal_load_library(const char *libname)
{
    LoadedModule *file_scanner;
    struct stat stat_buf;

    for (file_scanner = file_list; file_scanner != nullptr; file_scanner = file_scanner->next) {
        if (strcmp(libname, file_scanner->file_name) == 0)
            return file_scanner->handle;
    }

    /*
     * A bare name here is one the library path did not have. The dynamic
     * loader would look such a name up along the system's own library
     * directories, not where stat looked: it is simply not there. Likewise
     * a name still starting with "$libdir" was not found in the module
     * directory; taken literally it would be a directory below the working
     * directory, outside the one a restricted load is confined to.
     */
    if (first_dir_separator(libname) == nullptr || libname[0] == '$') {
        errno = ENOENT;
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not access file \"%s\": %m", libname)));
    }

    /* Another name for a file already loaded (a link) shares its handle. */
    if (stat(libname, &stat_buf) == -1)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not access file \"%s\": %m", libname)));

    for (file_scanner = file_list; file_scanner != nullptr; file_scanner = file_scanner->next) {
        if (SAME_INODE(stat_buf, file_scanner))
            return file_scanner->handle;
    }

    file_scanner = static_cast<LoadedModule *>(malloc(sizeof(LoadedModule) + strlen(libname)));
    if (file_scanner == nullptr)
        ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    memset(file_scanner, 0, sizeof(LoadedModule));
    strcpy(file_scanner->file_name, libname);
    file_scanner->device = stat_buf.st_dev;
    file_scanner->inode = stat_buf.st_ino;

    /* Bind everything now, and let later modules see this one's symbols. */
    file_scanner->handle = dlopen(file_scanner->file_name, RTLD_NOW | RTLD_GLOBAL);
    if (file_scanner->handle == nullptr) {
        const char *load_error = dlerror();
        char *error_text = pstrdup(load_error != nullptr ? load_error : "unknown error");
        free(file_scanner);
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not load library \"%s\": %s", libname, error_text)));
    }

    auto magic_func = reinterpret_cast<ModuleMagicFunction>(
        dlsym(file_scanner->handle, QX_MAGIC_FUNCTION_NAME_STRING));
    if (magic_func == nullptr) {
        dlclose(file_scanner->handle);
        free(file_scanner);
        ereport(ERROR, (errmsg("incompatible library \"%s\": missing magic block", libname),
                        errhint("Extension libraries are required to use the QX_MODULE_MAGIC macro.")));
    }

    const ModuleMagicBlock *magic_data_ptr = (*magic_func)();
    if (magic_data_ptr->length != magic_data.length ||
        memcmp(magic_data_ptr, &magic_data, magic_data.length) != 0) {
        /* The module's block goes away with the module: keep a copy for the report. */
        ModuleMagicBlock module_magic_data = *magic_data_ptr;
        dlclose(file_scanner->handle);
        free(file_scanner);
        incompatible_module_error(libname, &module_magic_data);
    }

    auto init_func = reinterpret_cast<ModuleInitFunction>(
        dlsym(file_scanner->handle, QX_INIT_FUNCTION_NAME_STRING));
    if (init_func != nullptr)
        (*init_func)();

    /* Only a module whose initialisation returned counts as loaded. */
    if (file_list == nullptr)
        file_list = file_scanner;
    else
        file_tail->next = file_scanner;
    file_tail = file_scanner;

    return file_scanner->handle;
}

static void incompatible_module_error(const char *libname, const ModuleMagicBlock *module_magic)
{
    if (module_magic->version != magic_data.version)
        ereport(ERROR, (errmsg("incompatible library \"%s\": version mismatch", libname),
                        errdetail("Server is version %d.%d, library is version %d.%d.",
                                  magic_data.version / 100, magic_data.version % 100,
                                  module_magic->version / 100, module_magic->version % 100)));

    StringInfoData details;
    initStringInfo(&details);
    /* One line per differing field, separated by newlines. */
#define NEXT_LINE() (details.len > 0 ? appendStringInfoChar(&details, '\n') : (void) 0)
    if (module_magic->func_max_args != magic_data.func_max_args) {
        NEXT_LINE();
        appendStringInfo(&details, "Server has FUNC_MAX_ARGS = %d, library has %d.",
                         magic_data.func_max_args, module_magic->func_max_args);
    }
    if (module_magic->index_max_keys != magic_data.index_max_keys) {
        NEXT_LINE();
        appendStringInfo(&details, "Server has INDEX_MAX_KEYS = %d, library has %d.",
                         magic_data.index_max_keys, module_magic->index_max_keys);
    }
    if (module_magic->namedatalen != magic_data.namedatalen) {
        NEXT_LINE();
        appendStringInfo(&details, "Server has NAMEDATALEN = %d, library has %d.",
                         magic_data.namedatalen, module_magic->namedatalen);
    }
    if (module_magic->float4_byval != magic_data.float4_byval) {
        NEXT_LINE();
        appendStringInfo(&details, "Server has FLOAT4PASSBYVAL = %s, library has %s.",
                         magic_data.float4_byval ? "true" : "false",
                         module_magic->float4_byval ? "true" : "false");
    }
    if (module_magic->float8_byval != magic_data.float8_byval) {
        NEXT_LINE();
        appendStringInfo(&details, "Server has FLOAT8PASSBYVAL = %s, library has %s.",
                         magic_data.float8_byval ? "true" : "false",
                         module_magic->float8_byval ? "true" : "false");
    }
#undef NEXT_LINE

    if (details.len == 0)
        appendStringInfoString(&details, "Magic block has unexpected length or padding difference.");

    ereport(ERROR, (errmsg("incompatible library \"%s\": magic block mismatch", libname),
                    errdetail_internal("%s", details.data)));
}

/*
 * The file a module name stands for: a name with a directory is taken as
 * it is (after $libdir), a bare name is searched along dynamic_library_path;
 * both are tried again with the ".so" suffix. Unresolved names come back
 * unchanged, so that loading them reports the file as missing.
 */
static char *expand_dynamic_library_name(const char *name)
{
    Assert(name != nullptr);
    const bool have_slash = first_dir_separator(name) != nullptr;

    for (int with_suffix = 0; with_suffix <= 1; with_suffix++) {
        char *candidate = with_suffix ? psprintf("%s%s", name, ".so") : pstrdup(name);
        char *full;
        if (have_slash) {
            full = substitute_libpath_macro(candidate);
            if (!file_exists(full)) {
                pfree(full);
                full = nullptr;
            }
        } else {
            full = find_in_dynamic_libpath(candidate);
        }
        pfree(candidate);
        if (full != nullptr)
            return full;
    }

    return pstrdup(name);
}

static void check_restricted_library_name(const char *name)
{
    static const char prefix[] = "$libdir/plugins/";
    if (strncmp(name, prefix, sizeof(prefix) - 1) != 0 ||
        first_dir_separator(name + sizeof(prefix) - 1) != nullptr)
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("access to library \"%s\" is not allowed", name)));
}

/* Replaces a leading "$libdir" by the module directory; any other macro is an error. */
static char *substitute_libpath_macro(const char *name)
{
    Assert(name != nullptr);

    if (name[0] != '$')
        return pstrdup(name);

    const char *sep_ptr = first_dir_separator(name);
    size_t macro_len = sep_ptr != nullptr ? (size_t) (sep_ptr - name) : strlen(name);

    if (macro_len != strlen("$libdir") || strncmp(name, "$libdir", macro_len) != 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_NAME),
                        errmsg("invalid macro name in dynamic library path: %s", name)));

    return psprintf("%s%s", pkglib_path, name + macro_len);
}

/* Looks for basename in each directory of dynamic_library_path; null when none has it. */
static char *find_in_dynamic_libpath(const char *basename)
{
    Assert(basename != nullptr);
    Assert(first_dir_separator(basename) == nullptr);

    const char *p = Dynamic_library_path;
    if (p == nullptr || *p == '\0')
        return nullptr;

    size_t baselen = strlen(basename);
    for (;;) {
        const char *sep = first_path_var_separator(p);
        size_t len = sep != nullptr ? (size_t) (sep - p) : strlen(p);

        if (len == 0)
            ereport(ERROR, (errcode(ERRCODE_INVALID_NAME),
                            errmsg("zero-length component in parameter \"dynamic_library_path\"")));

        char *piece = static_cast<char *>(palloc(len + 1));
        memcpy(piece, p, len);
        piece[len] = '\0';

        char *mangled = substitute_libpath_macro(piece);
        pfree(piece);

        canonicalize_path(mangled);

        if (!is_absolute_path(mangled))
            ereport(ERROR, (errcode(ERRCODE_INVALID_NAME),
                            errmsg("component in parameter \"dynamic_library_path\" is not an "
                                   "absolute path")));

        char *full = static_cast<char *>(palloc(strlen(mangled) + 1 + baselen + 1));
        sprintf(full, "%s/%s", mangled, basename);
        pfree(mangled);

        elog(DEBUG3, "find_in_dynamic_libpath: trying \"%s\"", full);

        if (file_exists(full))
            return full;

        pfree(full);

        if (sep == nullptr)
            break;
        p = sep + 1;
    }

    return nullptr;
}

static bool file_exists(const char *name)
{
    struct stat st;

    Assert(name != nullptr);

    if (stat(name, &st) == 0)
        return !S_ISDIR(st.st_mode);
    if (errno != ENOENT && errno != ENOTDIR && errno != EACCES)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not access file \"%s\": %m", name)));
    return false;
}

/* One rendezvous variable: its name and the pointer slot that callers share. */
struct RendezvousHashEntry {
    char varName[NAMEDATALEN]; /* the hash key; must be first */
    void *varValue;
};

void **find_rendezvous_variable(const char *varName)
{
    static DynaHashTable *rendezvousHash = nullptr;

    /* Created on first use; lives, like the modules, for the process. */
    if (rendezvousHash == nullptr) {
        DynaHashControl ctl{};
        ctl.key_size = NAMEDATALEN;
        ctl.entry_size = sizeof(RendezvousHashEntry);
        rendezvousHash = hash_create("Rendezvous variable hash", 16, &ctl, HT_SIZES);
    }

    /* String keys: the name is cut to NAMEDATALEN - 1 bytes. */
    bool found;
    auto *hentry = static_cast<RendezvousHashEntry *>(
        hash_search(rendezvousHash, varName, HT_INSERT, &found));
    if (!found)
        hentry->varValue = nullptr;

    return &hentry->varValue;
}
