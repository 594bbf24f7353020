/*
 * Option scanning without permutation: the first argument that is not an
 * option ends the scan, as the server and client programs expect.
 */
#ifdef FRONTEND
#include "corvex_fe.h"
#else
#include "corvex.h"
#endif

#include "port/getopt.h"

int qx_optind = 1;
int qx_opterr = 1;
int qx_optopt = 0;
char *qx_optarg = nullptr;

#define BADCH '?'
#define BADARG ':'

static char empty_place[] = "";
/* The next option character inside the current argument, or "" between arguments. */
static char *place = empty_place;
/*
 * Where place points: a scan of another vector, or one restarted by setting
 * qx_optind, must not read through a pointer into an old argument.
 */
static char *const *place_argv = nullptr;
static int place_optind = -1;

static int getopt_scan(int argc, char *const argv[], const char *optstring)
{
    const char *oli;

    if (*place == '\0') {
        if (qx_optind >= argc || *(place = argv[qx_optind]) != '-') {
            place = empty_place;
            return -1;
        }
        if (place[1] && *++place == '-' && place[1] == '\0') {
            /* "--" ends the options. */
            ++qx_optind;
            place = empty_place;
            return -1;
        }
    }

    if ((qx_optopt = (unsigned char) *place++) == ':' ||
        (oli = strchr(optstring, qx_optopt)) == nullptr) {
        if (qx_optopt == '-') {
            /* Forget the rest of the argument: the next scan may get another vector. */
            place = empty_place;
            return -1;
        }
        if (*place == '\0')
            ++qx_optind;
        if (qx_opterr && *optstring != ':')
            fprintf(stderr, "illegal option -- %c\n", qx_optopt);
        return BADCH;
    }

    if (oli[1] != ':') {
        qx_optarg = nullptr;
        if (*place == '\0')
            ++qx_optind;
    } else {
        if (*place != '\0') {
            qx_optarg = place;
        } else if (argc <= ++qx_optind) {
            place = empty_place;
            if (*optstring == ':')
                return BADARG;
            if (qx_opterr)
                fprintf(stderr, "option requires an argument -- %c\n", qx_optopt);
            return BADCH;
        } else {
            qx_optarg = argv[qx_optind];
        }
        place = empty_place;
        ++qx_optind;
    }
    return qx_optopt;
}

int qx_getopt(int argc, char *const argv[], const char *optstring)
{
    if (argv != place_argv || qx_optind != place_optind)
        place = empty_place;
    int result = getopt_scan(argc, argv, optstring);
    place_argv = argv;
    place_optind = qx_optind;
    return result;
}
