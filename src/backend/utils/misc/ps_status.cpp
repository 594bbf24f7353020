/*
 * The process title, written over the contiguous storage of the argument
 * and environment strings that the process received. The environment is
 * moved to the heap first, so that the area may be overwritten.
 */
#include "corvex.h"

#include "miscadmin.h"
#include "utils/log_params.h"
#include "utils/ps_status.h"

extern char **environ;

static int save_argc;
static char **save_argv;

static char *ps_buffer = nullptr;
static size_t ps_area_size = 0;
static size_t ps_fixed_len = 0;
static size_t ps_current_len = 0;
static size_t ps_last_len = 0;

/* Out of memory before the report machinery exists: say so and stop. */
static char *strdup_or_die(const char *s)
{
    char *copy = strdup(s);
    if (copy == nullptr) {
        fprintf(stderr, "out of memory\n");
        exit(1);
    }
    return copy;
}

static char **new_vector(int n)
{
    char **v = static_cast<char **>(malloc((n + 1) * sizeof(char *)));
    if (v == nullptr) {
        fprintf(stderr, "out of memory\n");
        exit(1);
    }
    return v;
}

char **save_ps_display_args(int argc, char **argv)
{
    save_argc = argc;
    save_argv = argv;

    if (argc <= 0 || argv == nullptr || argv[0] == nullptr) {
        ps_buffer = nullptr;
        ps_area_size = 0;
        return argv;
    }

    /* The area runs over every string that starts right after the previous one. */
    char *end_of_area = nullptr;
    for (int i = 0; i < argc; i++) {
        if (i == 0 || end_of_area + 1 == argv[i])
            end_of_area = argv[i] + strlen(argv[i]);
    }
    for (int i = 0; environ[i] != nullptr; i++) {
        if (end_of_area + 1 == environ[i])
            end_of_area = environ[i] + strlen(environ[i]);
    }

    ps_buffer = argv[0];
    ps_area_size = end_of_area - argv[0];
    ps_last_len = ps_area_size;
    /* A new area holds no title yet. */
    ps_fixed_len = 0;
    ps_current_len = 0;

    /* Move the environment out of the way. */
    int envc = 0;
    while (environ[envc] != nullptr)
        envc++;
    char **new_environ = new_vector(envc);
    for (int i = 0; i < envc; i++)
        new_environ[i] = strdup_or_die(environ[i]);
    new_environ[envc] = nullptr;
    environ = new_environ;

    /* Later option parsing must not see the title. */
    char **new_argv = new_vector(argc);
    for (int i = 0; i < argc; i++)
        new_argv[i] = strdup_or_die(argv[i]);
    new_argv[argc] = nullptr;
    return new_argv;
}

static bool title_available()
{
    return IsUnderQxmaster && save_argv != nullptr && ps_buffer != nullptr && ps_area_size > 0;
}

void init_ps_display(const char *username, const char *dbname, const char *host_info,
                     const char *initial_str)
{
    if (!title_available())
        return;

    /* Other tools read the title from the first argument only. */
    for (int i = 1; i < save_argc; i++)
        save_argv[i] = ps_buffer + ps_area_size;

    snprintf(ps_buffer, ps_area_size, "corvex: %s %s %s ", username, dbname, host_info);
    ps_fixed_len = strlen(ps_buffer);
    ps_current_len = ps_fixed_len;

    set_ps_display(initial_str, true);
}

void set_ps_display(const char *activity, bool force)
{
    if (!force && !update_process_title)
        return;
    if (!title_available() || ps_fixed_len >= ps_area_size)
        return;

    size_t room = ps_area_size - ps_fixed_len;
    size_t len = strlen(activity);
    if (len >= room)
        len = room - 1;
    memcpy(ps_buffer + ps_fixed_len, activity, len);
    ps_buffer[ps_fixed_len + len] = '\0';
    ps_current_len = ps_fixed_len + len;

    /* Blank out what is left of a longer previous title, after the new end. */
    if (ps_last_len > ps_current_len + 1)
        memset(ps_buffer + ps_current_len + 1, ' ', ps_last_len - ps_current_len - 1);
    ps_last_len = ps_current_len;
}

const char *get_ps_display(int *displen)
{
    if (ps_buffer == nullptr || ps_area_size == 0) {
        *displen = 0;
        return "";
    }
    *displen = (int) (ps_current_len - ps_fixed_len);
    return ps_buffer + ps_fixed_len;
}
