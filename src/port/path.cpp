/*
 * Path text: tidying and joining paths, parent references, the program
 * name, and the installation directories derived from the running
 * program's location so that an installation can be moved as a whole.
 */
#ifdef FRONTEND
#include "corvex_fe.h"
#else
#include "corvex.h"
#endif

#include "port/path.h"
#include "port/sysutil.h"

#include <unistd.h>

/* Copies src into a MAXQXPATH-sized dst, truncating. */
static void copy_path(char *dst, const char *src, size_t dstsize = MAXQXPATH)
{
    // The length is taken before any byte moves, and memmove is used, so src may overlap dst. A
    // src of dstsize bytes or more is cut to dstsize - 1 so that the terminator fits.
    size_t len = strlen(src);
    if (len >= dstsize)
        len = dstsize - 1;
    memmove(dst, src, len);
    dst[len] = '\0';
}

char *first_dir_separator(const char *filename)
{
    for (const char *p = filename; *p; p++)
        if (IS_DIR_SEP(*p))
            return (char *) p;
    return nullptr;
}

// Scans the whole string and keeps the latest hit. Null means there is no separator, which
// get_progname takes as a bare name.
char *last_dir_separator(const char *filename)
{
    const char *ret = nullptr;
    for (const char *p = filename; *p; p++)
        if (IS_DIR_SEP(*p))
            ret = p;
    return (char *) ret;
}

// Finds the end of the first entry in a colon-separated list, or null when the list holds a single
// entry.
char *first_path_var_separator(const char *pathlist)
{
    for (const char *p = pathlist; *p; p++)
        if (*p == ':')
            return (char *) p;
    return nullptr;
}

bool has_drive_prefix(const char *)
{
    return false;
}

void make_native_path(char *)
{
}

// Appends tail to head in ret_path, which holds MAXQXPATH bytes; a longer result is cut. ret_path
// may be head itself, and the text is then extended in place.
void join_path_components(char *ret_path, const char *head, const char *tail)
{
    if (ret_path != head)
        copy_path(ret_path, head);

    // A leading "./" adds nothing, so "a" joined with "././b" gives "a/b". A tail that is just "."
    // is kept for canonicalize_path to resolve.
    while (tail[0] == '.' && IS_DIR_SEP(tail[1]))
        tail += 2;

    if (*tail != '\0') {
        size_t len = strlen(ret_path);
        // An empty head gets no "/", since that would turn a relative tail into an absolute path.
        snprintf(ret_path + len, MAXQXPATH - len, "%s%s", *head != '\0' ? "/" : "", tail);
    }
}

// Stops at the first character, so "a//" becomes "a" while "/" and "//" both end as "/".
void trim_trailing_separator(char *path)
{
    char *p = path + strlen(path);
    if (p > path)
        for (p--; p > path && IS_DIR_SEP(*p); p--)
            *p = '\0';
}

// Removes the last component in place: "/usr/lib/" becomes "/usr", "/usr" becomes "/", and "usr"
// becomes the empty string. The root stays the root, which canonicalize_path relies on when ".."
// climbs past it.
void trim_directory(char *path)
{
    if (path[0] == '\0')
        return;

    char *p = path + strlen(path) - 1;
    /* Back up over trailing separators, then the name, then the separators before it. */
    for (; p > path && IS_DIR_SEP(*p); p--)
        ;
    for (; p > path && !IS_DIR_SEP(*p); p--)
        ;
    for (; p > path && IS_DIR_SEP(p[-1]); p--)
        ;
    /* Never erase a leading separator. */
    if (p == path && IS_DIR_SEP(*p))
        p++;
    *p = '\0';
}

void get_parent_directory(char *path)
{
    trim_directory(path);
}

static bool ends_with(const char *path, size_t len, const char *suffix)
{
    size_t slen = strlen(suffix);
    return len >= slen && strcmp(path + len - slen, suffix) == 0;
}

// Works on the text alone and in place; symbolic links are not looked up, so "a/.." becomes "."
// whatever "a" is.
void canonicalize_path(char *path)
{
    trim_trailing_separator(path);

    /* Collapse runs of separators. */
    char *to = path;
    bool was_sep = false;
    for (char *from = path; *from; from++) {
        if (IS_DIR_SEP(*from)) {
            if (was_sep)
                continue;
            was_sep = true;
        } else {
            was_sep = false;
        }
        *to++ = *from;
    }
    *to = '\0';

    /*
     * Resolve trailing "." and ".." components; inner ones are left alone.
     * A ".." that cannot be resolved against a name is remembered and put
     * back at the end.
     */
    int pending_strips = 0;
    // Each pass removes one trailing component. "a/b/.." becomes "a/b" with one strip pending,
    // then "a" with none. "a/../.." reaches "a" with two pending, then "." with one left, and ends
    // as "..".
    for (;;) {
        size_t len = strlen(path);
        if (ends_with(path, len, "/.")) {
            trim_directory(path);
        } else if (strcmp(path, ".") == 0) {
            // With strips still owed, the "." is only a placeholder for a used-up path, so it is
            // cleared before the ".." chain is written.
            if (pending_strips > 0)
                *path = '\0';
            break;
        } else if (ends_with(path, len, "/..") || strcmp(path, "..") == 0) {
            trim_directory(path);
            pending_strips++;
        } else if (pending_strips > 0 && *path != '\0') {
            // A real name at the end pays off one pending "..". At the root trim_directory changes
            // nothing but the strip still counts, so "/.." ends as "/".
            trim_directory(path);
            pending_strips--;
            if (*path == '\0')
                strcpy(path, ".");
        } else {
            break;
        }
    }

    if (pending_strips > 0) {
        /* The path was consumed entirely; what is left is a chain of "..". */
        size_t len = strlen(path);
        // Three pending strips write "../" twice and then "..", giving "../../..". The length
        // tests keep the chain within MAXQXPATH.
        while (--pending_strips > 0 && len + 3 < MAXQXPATH) {
            memcpy(path + len, "../", 4);
            len += 3;
        }
        if (len + 2 < MAXQXPATH)
            memcpy(path + len, "..", 3);
    }
}

// Matches ".." as a whole component, at the start, in the middle or at the end, so a name such as
// "a..b" does not count.
bool path_contains_parent_reference(const char *path)
{
    size_t len = strlen(path);
    if (strcmp(path, "..") == 0 || strncmp(path, "../", 3) == 0 || strstr(path, "/../") != nullptr)
        return true;
    return ends_with(path, len, "/..");
}

bool path_is_relative_and_below_cwd(const char *path)
{
    return !is_absolute_path(path) && !path_contains_parent_reference(path);
}

bool path_is_prefix_of_path(const char *path1, const char *path2)
{
    size_t path1_len = strlen(path1);
    // Equal leading bytes prove that path2 is at least path1_len long, so the index is in range.
    // The boundary test keeps "/data" from matching "/database".
    return strncmp(path1, path2, path1_len) == 0 &&
           (IS_DIR_SEP(path2[path1_len]) || path2[path1_len] == '\0');
}

// Returns a heap copy of the part after the last separator, so the result does not depend on argv0
// staying unchanged.
const char *get_progname(const char *argv0)
{
    const char *nodir_name = last_dir_separator(argv0);
    nodir_name = nodir_name != nullptr ? nodir_name + 1 : argv0;

    /* The system allocator in both builds: this runs before memory contexts exist. */
    char *progname = strdup(nodir_name);
    if (progname == nullptr) {
        fprintf(stderr, "%s: out of memory\n", nodir_name);
        abort();
    }
    return progname;
}

// Moves target_path to where the program really is. With target "/usr/local/share", bin
// "/usr/local/bin" and program "/opt/qx/bin/prog", the common prefix is 11 characters and the tail
// is "bin". "/opt/qx/bin" ends in that tail, so it is cut to "/opt/qx" and the result is
// "/opt/qx/share".
void make_relative_path(char *ret_path, const char *target_path, const char *bin_path,
                        const char *my_exec_path)
{
    /* The common leading part must end with a separator in both. */
    size_t prefix_len = 0;
    for (size_t i = 0; target_path[i] && bin_path[i]; i++) {
        if (IS_DIR_SEP(target_path[i]) && IS_DIR_SEP(bin_path[i]))
            prefix_len = i + 1;
        else if (target_path[i] != bin_path[i])
            break;
    }

    if (prefix_len > 0) {
        size_t tail_len = strlen(bin_path) - prefix_len;
        copy_path(ret_path, my_exec_path);
        trim_directory(ret_path); /* the program name */
        canonicalize_path(ret_path);

        size_t ret_len = strlen(ret_path);
        // Strictly longer, because the character before the tail is read next and must be a
        // separator; "xbin" does not match "bin".
        if (ret_len > tail_len) {
            size_t tail_start = ret_len - tail_len;
            if (IS_DIR_SEP(ret_path[tail_start - 1]) &&
                strcmp(ret_path + tail_start, bin_path + prefix_len) == 0) {
                ret_path[tail_start] = '\0';
                trim_trailing_separator(ret_path);
                join_path_components(ret_path, ret_path, target_path + prefix_len);
                canonicalize_path(ret_path);
                return;
            }
        }
    }

    // Without a common prefix, or when the program's directory does not end like bin_path, the
    // configured target is used as it stands.
    copy_path(ret_path, target_path);
    canonicalize_path(ret_path);
}

// This getter and those down to get_man_path differ only in the target directory. Each measures it
// against QXBINDIR, so they agree on whether the installation has moved.
void get_share_path(const char *my_exec_path, char *ret_path)
{
    make_relative_path(ret_path, QXSHAREDIR, QXBINDIR, my_exec_path);
}

void get_etc_path(const char *my_exec_path, char *ret_path)
{
    make_relative_path(ret_path, SYSCONFDIR, QXBINDIR, my_exec_path);
}

void get_include_path(const char *my_exec_path, char *ret_path)
{
    make_relative_path(ret_path, INCLUDEDIR, QXBINDIR, my_exec_path);
}

void get_pkginclude_path(const char *my_exec_path, char *ret_path)
{
    make_relative_path(ret_path, PKGINCLUDEDIR, QXBINDIR, my_exec_path);
}

void get_includeserver_path(const char *my_exec_path, char *ret_path)
{
    make_relative_path(ret_path, INCLUDEDIRSERVER, QXBINDIR, my_exec_path);
}

void get_lib_path(const char *my_exec_path, char *ret_path)
{
    make_relative_path(ret_path, LIBDIR, QXBINDIR, my_exec_path);
}

void get_pkglib_path(const char *my_exec_path, char *ret_path)
{
    make_relative_path(ret_path, PKGLIBDIR, QXBINDIR, my_exec_path);
}

void get_locale_path(const char *my_exec_path, char *ret_path)
{
    make_relative_path(ret_path, LOCALEDIR, QXBINDIR, my_exec_path);
}

void get_doc_path(const char *my_exec_path, char *ret_path)
{
    make_relative_path(ret_path, DOCDIR, QXBINDIR, my_exec_path);
}

void get_html_path(const char *my_exec_path, char *ret_path)
{
    make_relative_path(ret_path, HTMLDIR, QXBINDIR, my_exec_path);
}

void get_man_path(const char *my_exec_path, char *ret_path)
{
    make_relative_path(ret_path, MANDIR, QXBINDIR, my_exec_path);
}

// Takes the home directory from the password database entry of the effective user. On failure it
// returns false and leaves ret_path untouched.
bool get_home_path(char *ret_path)
{
    char pwdbuf[BUFSIZ];
    struct passwd pwdstr;
    struct passwd *pwd = nullptr;

    if (zqGetpwuid(geteuid(), &pwdstr, pwdbuf, sizeof(pwdbuf), &pwd) != 0)
        return false;
    // The entry's strings may lie in pwdbuf, which dies with this call, so the directory is copied
    // out first.
    copy_path(ret_path, pwd->pw_dir);
    return true;
}
