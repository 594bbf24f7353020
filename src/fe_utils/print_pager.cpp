/*
 * The pager: whether a table goes to the user's pager or to standard output,
 * decided from the terminal's height and the pager setting.
 */
#include "corvex_fe.h"

#include "fe_utils/print.h"
#include "fe_utils/print_internal.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/ioctl.h>
#include <unistd.h>

FILE *PageOutput(int lines, unsigned short pager)
{
    if (pager == 0 || !isatty(fileno(stdin)) || !isatty(fileno(stdout)))
        return stdout;
    struct winsize screen_size;
    int result = ioctl(fileno(stdout), TIOCGWINSZ, &screen_size);
    if (result != -1 && lines < screen_size.ws_row && pager <= 1)
        return stdout;
    /* Starting the user's pager through the shell is the point of the setting. */
    const char *pagerprog = getenv("PAGER");
    if (pagerprog == nullptr)
        pagerprog = "more";
    signal(SIGPIPE, SIG_IGN);
    FILE *pagerpipe = popen(pagerprog, "w");
    return pagerpipe != nullptr ? pagerpipe : stdout;
}

void ClosePager(FILE *pagerpipe)
{
    if (pagerpipe == nullptr || pagerpipe == stdout)
        return;
    if (cancel_pressed)
        fprintf(pagerpipe, "Interrupted\n");
    pclose(pagerpipe);
    signal(SIGPIPE, SIG_DFL);
}

/* Replaces *fout by the pager when the table is too long for the screen. */
void IsPagerNeeded(const TableOutputContent *content, int extra_lines, bool expanded, FILE **fout, bool *is_pager)
{
    if (*fout != stdout) {
        *is_pager = false;
        return;
    }
    int64 lines;
    if (expanded)
        lines = int64(content->column_count + 1) * content->row_count;
    else
        lines = int64(content->row_count) + 1;
    if (!content->options->tuples_only) {
        for (const TableFooter *f = content->footers; f != nullptr; f = f->next)
            lines++;
    }
    lines += extra_lines;
    if (lines > INT_MAX)
        lines = INT_MAX;
    *fout = PageOutput(int(lines), content->options->pager);
    *is_pager = *fout != stdout;
}
