/*
 * qx_config: prints where the parts of this installation are and with which
 * settings it was built, one value a line. Directories are derived from where
 * this program itself lies, so a moved installation reports its new place.
 */
#include "corvex_fe.h"

#include "port/exec.h"
#include "port/path.h"
#include "qx_config_build.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Maps command-line switches to small print functions through one table. main first stores the
// program's own path in mypath; the directory functions derive their answers from it, while the
// others print strings fixed at build time. With no arguments the whole table is printed with
// labels, otherwise just the values asked for, without labels. progname and mypath must both be
// set before a print function or an error message uses them.
static const char *progname;
static char mypath[MAXQXPATH];

// Lets get turn the program's path into a directory and prints it. The getter receives no buffer
// size, so path has to keep the full MAXQXPATH bytes. The prefix appears only in the complete
// listing; a single switch prints the bare value, which a script can use directly.
static void show_dir(bool all, const char *prefix, void (*get)(const char *, char *))
{
    char path[MAXQXPATH];
    get(mypath, path);
    if (all)
        fputs(prefix, stdout);
    printf("%s\n", path);
}

// The counterpart of show_dir for text that is already at hand. The text goes through %s, so a
// percent sign in a compiler flag is printed as it stands.
static void show_text(bool all, const char *prefix, const char *text)
{
    if (all)
        fputs(prefix, stdout);
    printf("%s\n", text);
}

static void show_bindir(bool all)
{
    char path[MAXQXPATH];
    // Works on a copy because cutting mypath itself would spoil the directory lookups that follow
    // in a full listing. For /opt/corvex/bin/qx_config the last slash is replaced and
    // /opt/corvex/bin remains.
    snprintf(path, sizeof(path), "%s", mypath);
    char *lastsep = strrchr(path, '/');
    if (lastsep != nullptr)
        *lastsep = '\0';
    show_text(all, "BINDIR = ", path);
}

// These wrappers bind a label and a path getter, so that the table can hold plain function
// pointers that take only the bool.
static void show_docdir(bool all) { show_dir(all, "DOCDIR = ", get_doc_path); }
static void show_htmldir(bool all) { show_dir(all, "HTMLDIR = ", get_html_path); }
static void show_includedir(bool all) { show_dir(all, "INCLUDEDIR = ", get_include_path); }
static void show_pkgincludedir(bool all) { show_dir(all, "PKGINCLUDEDIR = ", get_pkginclude_path); }
static void show_includedir_server(bool all) { show_dir(all, "INCLUDEDIR-SERVER = ", get_includeserver_path); }
static void show_libdir(bool all) { show_dir(all, "LIBDIR = ", get_lib_path); }
static void show_pkglibdir(bool all) { show_dir(all, "PKGLIBDIR = ", get_pkglib_path); }
static void show_localedir(bool all) { show_dir(all, "LOCALEDIR = ", get_locale_path); }
static void show_mandir(bool all) { show_dir(all, "MANDIR = ", get_man_path); }
static void show_sharedir(bool all) { show_dir(all, "SHAREDIR = ", get_share_path); }
static void show_sysconfdir(bool all) { show_dir(all, "SYSCONFDIR = ", get_etc_path); }

static void show_qxxs(bool all)
{
    char pkglib[MAXQXPATH];
    get_pkglib_path(mypath, pkglib);
    // The makefile lies at a fixed place below the package library directory. Joining in a
    // std::string keeps the suffix from having to fit into the MAXQXPATH buffer: /opt/corvex/lib
    // becomes /opt/corvex/lib/qxxs/src/makefiles/qxxs.mk.
    std::string path = std::string(pkglib) + "/qxxs/src/makefiles/qxxs.mk";
    show_text(all, "QXXS = ", path.c_str());
}

// From here on the values do not depend on mypath: they are fixed when the program is built and
// stay the same if the installation is moved.
static void show_configure(bool all) { show_text(all, "CONFIGURE = ", QXCFG_CONFIGURE); }
static void show_cc(bool all) { show_text(all, "CC = ", QXCFG_CC); }
static void show_cppflags(bool all) { show_text(all, "CPPFLAGS = ", QXCFG_CPPFLAGS); }
static void show_cflags(bool all) { show_text(all, "CFLAGS = ", QXCFG_CFLAGS); }
static void show_cflags_sl(bool all) { show_text(all, "CFLAGS_SL = ", QXCFG_CFLAGS_SL); }
static void show_ldflags(bool all) { show_text(all, "LDFLAGS = ", QXCFG_LDFLAGS); }
static void show_ldflags_ex(bool all) { show_text(all, "LDFLAGS_EX = ", QXCFG_LDFLAGS_EX); }
static void show_ldflags_sl(bool all) { show_text(all, "LDFLAGS_SL = ", QXCFG_LDFLAGS_SL); }
static void show_libs(bool all) { show_text(all, "LIBS = ", QXCFG_LIBS); }
static void show_version(bool all) { show_text(all, "VERSION = ", QX_VERSION_STR); }

// Pairs a switch, spelled exactly as the user types it, with the function that prints its value. A
// null switchname marks the end of the table for both loops that walk it.
struct InfoItem {
    const char *switchname;
    // Given true, the function prints its label before the value; given false, the value alone.
    void (*show_func)(bool all);
};

// The order here is the order of the full listing. A new switch needs a row before the null entry,
// a line in help(), which is written by hand, and a new count in the assertion below.
static const InfoItem info_items[] = {
    {"--bindir", show_bindir},
    {"--docdir", show_docdir},
    {"--htmldir", show_htmldir},
    {"--includedir", show_includedir},
    {"--pkgincludedir", show_pkgincludedir},
    {"--includedir-server", show_includedir_server},
    {"--libdir", show_libdir},
    {"--pkglibdir", show_pkglibdir},
    {"--localedir", show_localedir},
    {"--mandir", show_mandir},
    {"--sharedir", show_sharedir},
    {"--sysconfdir", show_sysconfdir},
    {"--qxxs", show_qxxs},
    {"--configure", show_configure},
    {"--cc", show_cc},
    {"--cppflags", show_cppflags},
    {"--cflags", show_cflags},
    {"--cflags_sl", show_cflags_sl},
    {"--ldflags", show_ldflags},
    {"--ldflags_ex", show_ldflags_ex},
    {"--ldflags_sl", show_ldflags_sl},
    {"--libs", show_libs},
    {"--version", show_version},
    {nullptr, nullptr},
};
// Counts 23 switches and the terminating null entry, so a row added or lost by accident stops the
// build.
static_assert(sizeof(info_items) / sizeof(info_items[0]) == 24);

// Goes to standard output because the user asked for it. --help and -? have no row in info_items;
// main answers them before it consults the table.
static void help()
{
    printf("\n%s provides information about the installed version of Corvex.\n\n", progname);
    printf("Usage:\n");
    printf("  %s [OPTION]...\n\n", progname);
    printf("Options:\n");
    printf("  --bindir              show location of user executables\n");
    printf("  --docdir              show location of documentation files\n");
    printf("  --htmldir             show location of HTML documentation files\n");
    printf("  --includedir          show location of C header files of the client\n"
           "                        interfaces\n");
    printf("  --pkgincludedir       show location of other C header files\n");
    printf("  --includedir-server   show location of C header files for the server\n");
    printf("  --libdir              show location of object code libraries\n");
    printf("  --pkglibdir           show location of dynamically loadable modules\n");
    printf("  --localedir           show location of locale support files\n");
    printf("  --mandir              show location of manual pages\n");
    printf("  --sharedir            show location of architecture-independent support files\n");
    printf("  --sysconfdir          show location of system-wide configuration files\n");
    printf("  --qxxs                show location of extension makefile\n");
    printf("  --configure           show options given to \"configure\" script when\n"
           "                        Corvex was built\n");
    printf("  --cc                  show CC value used when Corvex was built\n");
    printf("  --cppflags            show CPPFLAGS value used when Corvex was built\n");
    printf("  --cflags              show CFLAGS value used when Corvex was built\n");
    printf("  --cflags_sl           show CFLAGS_SL value used when Corvex was built\n");
    printf("  --ldflags             show LDFLAGS value used when Corvex was built\n");
    printf("  --ldflags_ex          show LDFLAGS_EX value used when Corvex was built\n");
    printf("  --ldflags_sl          show LDFLAGS_SL value used when Corvex was built\n");
    printf("  --libs                show LIBS value used when Corvex was built\n");
    printf("  --version             show the Corvex version\n");
    printf("  -?, --help            show this help, then exit\n");
    printf("\nWith no arguments, all known items are shown.\n\n");
    printf("Report bugs to the Corvex developers.\n");
}

static void advice()
{
    // Goes to standard error, so it does not mix with values a script captures. It returns; the
    // caller ends the program.
    fprintf(stderr, "Try \"%s --help\" for more information.\n", progname);
}

static void show_all()
{
    // Passes true so that the lines carry their labels, without which a listing of bare values
    // could not be told apart.
    for (int i = 0; info_items[i].switchname != nullptr; i++)
        info_items[i].show_func(true);
}

// Several switches may be given; their values come out in command-line order, one line each, and a
// repeated switch prints its value again.
int main(int argc, char **argv)
{
    set_qxlocale_qxservice(argv[0], "qx_config-9.2");
    progname = get_progname(argv[0]);

    /* Help wins wherever it stands. */
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-?") == 0) {
            help();
            exit(0);
        }
    }

    // Must succeed before any value is shown, since the directories are computed from mypath. It
    // follows the help scan, so help is available even when the executable cannot be located.
    if (find_my_exec(argv[0], mypath) < 0) {
        fprintf(stderr, "%s: could not find own program executable\n", progname);
        exit(1);
    }

    if (argc < 2) {
        show_all();
        exit(0);
    }

    // Arguments are handled one at a time, so values printed before an invalid argument remain on
    // standard output even though the exit status is then 1.
    for (int i = 1; i < argc; i++) {
        int j = 0;
        for (; info_items[j].switchname != nullptr; j++) {
            // The whole string has to match, so --cflags does not select --cflags_sl, and
            // abbreviations are not accepted.
            if (strcmp(argv[i], info_items[j].switchname) == 0) {
                info_items[j].show_func(false);
                break;
            }
        }
        // j rests on the matching row after a break and on the null entry when nothing matched,
        // which is why it is declared outside the inner loop.
        if (info_items[j].switchname == nullptr) {
            fprintf(stderr, "%s: invalid argument: %s\n", progname, argv[i]);
            advice();
            exit(1);
        }
    }
    return 0;
}
