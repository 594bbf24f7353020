/*
 * The SQL keyword table; its lookup is in kwlookup.cpp.
 */
#include "corvex.h"

#include "parser/keywords.h"
#include "parser/gram.h"

#define QX_KEYWORD(name, token, category) {name, TK_##token, category},
const ScanKeyword ScanKeywords[] = {
#include "parser/kwlist.def"
};
#undef QX_KEYWORD

const int32 NumScanKeywords = lengthof(ScanKeywords);
static_assert(lengthof(ScanKeywords) == 396);
