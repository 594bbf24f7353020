/*
 * Asks the user for one line on the terminal, falling back to standard input and standard error,
 * and can hide what is typed.
 */
#include "port/sprompt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <termios.h>
#include <unistd.h>

// Returns a malloc'd string of at most maxlen bytes that the caller frees, or null when memory
// runs out. End of input gives whatever was read, possibly an empty string.
char *simple_prompt(const char *prompt, size_t maxlen, bool echo)
{
    char *destination = static_cast<char *>(malloc(maxlen + 1));
    if (destination == nullptr)
        return nullptr;
    destination[0] = '\0';
    FILE *termin = fopen("/dev/tty", "r");
    FILE *termout = fopen("/dev/tty", "w");
    if (termin == nullptr || termout == nullptr) {
        if (termin != nullptr)
            fclose(termin);
        if (termout != nullptr)
            fclose(termout);
        // Both streams are replaced together, so the later test of termin alone decides whether
        // both are closed.
        termin = stdin;
        termout = stderr;
    }
    termios t_orig{};
    bool restore = false;
    if (!echo && isatty(fileno(termin)) && tcgetattr(fileno(termin), &t_orig) == 0) {
        termios t = t_orig;
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(fileno(termin), TCSAFLUSH, &t);
        restore = true;
    }
    if (prompt != nullptr) {
        fputs(prompt, termout);
        fflush(termout);
    }
    size_t length = 0;
    int c;
    /* the whole line is read, so nothing of a long answer is left for the next reader */
    while ((c = getc(termin)) != EOF && c != '\n') {
        if (length < maxlen)
            destination[length++] = static_cast<char>(c);
    }
    destination[length] = '\0';
    if (restore) {
        tcsetattr(fileno(termin), TCSAFLUSH, &t_orig);
        // The user's Enter was not echoed, so the line break is written here.
        fputs("\n", termout);
        fflush(termout);
    }
    if (termin != stdin) {
        fclose(termin);
        fclose(termout);
    }
    return destination;
}
