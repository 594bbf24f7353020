/*
 * Keyword lookup by bisection. Kept apart from the server's table so that
 * client programs with keyword tables of their own compile it in as well.
 */
#include "c.h"

#include "parser/keywords.h"

#include <cstring>

const ScanKeyword *ScanKeywordLookup(const char *text, const ScanKeyword *keywords,
                                     int num_keywords)
{
    size_t len = strlen(text);
    /* No keyword is that long; the copy below needs the bound too. */
    if (len >= NAMEDATALEN || num_keywords <= 0)
        return nullptr;

    /*
     * Fold ASCII letters only: a locale-dependent fold could turn a non-ASCII
     * byte into an ASCII letter and make a keyword of a plain identifier.
     */
    char word[NAMEDATALEN];
    for (size_t i = 0; i < len; i++) {
        char ch = text[i];
        if (ch >= 'A' && ch <= 'Z')
            ch += 'a' - 'A';
        word[i] = ch;
    }
    word[len] = '\0';

    const ScanKeyword *low = keywords;
    const ScanKeyword *high = keywords + (num_keywords - 1);
    while (low <= high) {
        const ScanKeyword *middle = low + (high - low) / 2;
        int difference = strcmp(middle->name, word);
        if (difference == 0)
            return middle;
        if (difference < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return nullptr;
}
