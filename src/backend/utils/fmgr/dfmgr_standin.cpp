/*
 * The least of the module loader that the function manager needs: load a
 * file once and look symbols up.
 *
 * TODO(standin): the module loader (file-name expansion, magic block,
 * initialisation, the loaded-module list) replaces this file; its real
 * definitions override these weak ones.
 */
#include "corvex.h"

#include "fmgr.h"
#include "utils/dfmgr.h"

#include <dlfcn.h>

#define STANDIN __attribute__((weak))

STANDIN void *load_external_function(const char *filename, const char *funcname, bool signalNotFound,
                                     void **filehandle)
{
    void *handle = dlopen(filename, RTLD_NOW | RTLD_GLOBAL);
    if (!handle)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not load library \"%s\": %s", filename, dlerror())));
    if (filehandle)
        *filehandle = handle;
    void *retval = dlsym(handle, funcname);
    if (retval == nullptr && signalNotFound)
        ereport(ERROR, (errcode(SQLSTATE("42883")),
                        errmsg("could not find function \"%s\" in file \"%s\"", funcname, filename)));
    return retval;
}

STANDIN void *lookup_external_function(void *filehandle, const char *funcname)
{
    return dlsym(filehandle, funcname);
}
