/*
 * The loader of server modules: turns a module name into a file
 * ($libdir, dynamic_library_path, the ".so" suffix), loads each file once
 * per process, refuses modules built for another server (the magic block),
 * runs a module's _QX_init once, and looks symbols up. Also the rendezvous
 * variables through which modules find each other's data.
 *
 * Modules never unload. Every failure is an ERROR.
 */
#pragma once

#include "c.h"

/*
 * The magic block: what a module was built for. Every module exports
 * Qx_magic_func returning its block; QX_MODULE_MAGIC provides it.
 */
struct ModuleMagicBlock {
    int32 length;         /* sizeof(ModuleMagicBlock) */
    int32 version;        /* major version as major * 100 + minor */
    int32 func_max_args;  /* FUNC_MAX_ARGS */
    int32 index_max_keys; /* INDEX_MAX_KEYS */
    int32 namedatalen;    /* NAMEDATALEN */
    int32 float4_byval;   /* FLOAT4PASSBYVAL */
    int32 float8_byval;   /* FLOAT8PASSBYVAL */
};
static_assert(sizeof(ModuleMagicBlock) == 28, "the magic block is seven int32 fields");

#define QX_MODULE_MAGIC_DATA                                                                   \
    {                                                                                           \
        (int32) sizeof(ModuleMagicBlock), QX_VERSION_NUM / 100, FUNC_MAX_ARGS, INDEX_MAX_KEYS, \
            NAMEDATALEN, FLOAT4PASSBYVAL, FLOAT8PASSBYVAL                                       \
    }

using ModuleMagicFunction = const ModuleMagicBlock *(*) ();
using ModuleInitFunction = void (*)();

#define QX_MAGIC_FUNCTION_NAME_STRING "Qx_magic_func"
#define QX_INIT_FUNCTION_NAME_STRING "_QX_init"

/* Put once in every module's source. */
#define QX_MODULE_MAGIC                                                  \
    extern "C" const ModuleMagicBlock *Qx_magic_func();                  \
    extern "C" const ModuleMagicBlock *Qx_magic_func()                   \
    {                                                                    \
        static const ModuleMagicBlock Qx_magic_data = QX_MODULE_MAGIC_DATA; \
        return &Qx_magic_data;                                           \
    }                                                                    \
    extern int qx_module_magic_no_such_variable

/*
 * Loads filename (once) and returns the address of funcname in it; null
 * when the symbol is absent and !signalNotFound, else ERROR 42883. When
 * filehandle is given, the module's handle is stored there.
 */
void *load_external_function(const char *filename, const char *funcname, bool signalNotFound,
                             void **filehandle);
/* The address of funcname in an open module, or null. */
void *lookup_external_function(void *filehandle, const char *funcname);
/*
 * Loads filename (once). Restricted loads (LOAD by non-superusers, the local
 * preload list) accept only files directly inside "$libdir/plugins/".
 */
void load_file(const char *filename, bool restricted);
/* Modules are never unloaded: does nothing. */
void internal_unload_library(const char *libname);
/*
 * The process-lifetime pointer slot of a name (first 63 bytes count);
 * created holding null. Every caller of the same name gets the same slot.
 */
void **find_rendezvous_variable(const char *varName);
