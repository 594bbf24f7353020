/*
 * Directory checks and creation with parents.
 */
#ifdef FRONTEND
#include "corvex_fe.h"
#else
#include "corvex.h"
#endif

#include "port/checkdir.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

int qx_check_dir(const char *dir)
{
    errno = 0;
    DIR *chkdir = opendir(dir);
    if (chkdir == nullptr)
        return errno == ENOENT ? 0 : -1;

    int result = 1;
    struct dirent *file;
    while ((file = readdir(chkdir)) != nullptr) {
        if (strcmp(".", file->d_name) == 0 || strcmp("..", file->d_name) == 0)
            continue;
        result = 2;
        break;
    }
    /* readdir leaves errno alone at the end of the directory and sets it on a read error. */
    int read_errno = errno;
    closedir(chkdir);
    if (read_errno != 0) {
        errno = read_errno;
        return -1;
    }
    return result;
}

int qx_mkdir_p(char *path, int mode)
{
    /* Parents must stay writable and searchable by us whatever the mask says. */
    mode_t oumask = umask(0);
    umask(oumask & ~mode_t(S_IWUSR | S_IXUSR));

    struct stat sb;
    int retval = 0;
    char *p = path;
    if (p[0] == '/')
        ++p;
    for (bool last = false; !last; ++p) {
        if (p[0] == '\0')
            last = true;
        else if (p[0] != '/')
            continue;
        *p = '\0';
        if (!last && p[1] == '\0')
            last = true; /* a trailing "/" goes for good */
        if (last)
            umask(oumask);

        if (stat(path, &sb) == 0) {
            if (!S_ISDIR(sb.st_mode)) {
                errno = last ? EEXIST : ENOTDIR;
                retval = -1;
                break;
            }
        } else if (mkdir(path, last ? mode_t(mode) : S_IRWXU | S_IRWXG | S_IRWXO) < 0) {
            retval = -1;
            break;
        }
        if (!last)
            *p = '/';
    }

    int save_errno = errno;
    umask(oumask);
    errno = save_errno;
    return retval;
}
