/*
 * The run-wide settings of the preprocessor, set from the command line and
 * read by every part, with the include path and the command-line defines.
 */
#include "corvex_fe.h"

#include "preproc_extern.h"

#include <cstdlib>
#include <cstring>

int compat = COMPAT_NATIVE;
bool force_indicator = true;
bool auto_prepare = false;
bool questionmarks = false;
bool autocommit = false;
bool auto_create_c = false;
bool system_includes = false;
bool regression_mode = false;
include_path_entry *include_paths = nullptr;
define_entry *defines = nullptr;
int ret_value = 0;
char *input_filename = nullptr;
char *output_filename = nullptr;
const char *progname;

void add_include_path(char *path)
{
    include_path_entry *ne = (include_path_entry *) mm_alloc(sizeof(include_path_entry));
    ne->path = path;
    ne->next = nullptr;

    include_path_entry **pp = &include_paths;
    while (*pp != nullptr)
        pp = &(*pp)->next;
    *pp = ne;
}

void add_preprocessor_define(const char *define)
{
    char *define_copy = mm_strdup(define);
    define_entry *pd = (define_entry *) mm_alloc(sizeof(define_entry));

    char *ptr = strchr(define_copy, '=');
    if (ptr != nullptr) {
        /* Blanks before the "=" are not part of the name; the value is kept as given. */
        char *tmp = ptr - 1;
        while (tmp >= define_copy && (*tmp == ' ' || *tmp == '\t'))
            tmp--;
        tmp[1] = '\0';
        pd->name = mm_strdup(define_copy);
        pd->value = mm_strdup(ptr + 1);
        free(define_copy);
    } else {
        pd->name = define_copy;
        pd->value = mm_strdup("1");
    }
    pd->cmdvalue = true;
    pd->used = nullptr;
    pd->next = defines;
    defines = pd;
}
