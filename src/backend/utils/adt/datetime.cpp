/*
 * Date/time keyword tables and the run-time abbreviation table.
 *
 * TODO(standin:adt): the rest of the module (keyword tables, DecodeSpecial,
 * InstallTimeZoneAbbrevs, calendar arithmetic) comes with the date/time types.
 */
#include "corvex.h"

#include "utils/datetime.h"
#include "utils/tzparser.h"

void ConvertTimeZoneAbbrevs(TimeZoneAbbrevTable *tbl, const TzFileEntry *abbrevs, int n)
{
    tbl->numabbrevs = n;
    for (int i = 0; i < n; i++) {
        DateTokenEntry *row = &tbl->abbrevs[i];
        /* NUL-padded like strncpy: a 10-character token is not terminated */
        size_t len = strnlen(abbrevs[i].abbrev, TOKMAXLEN);
        memset(row->token, 0, TOKMAXLEN);
        memcpy(row->token, abbrevs[i].abbrev, len);
        row->type = abbrevs[i].is_dst ? TK_DST_ZONE : TK_ZONE;
        int minutes = abbrevs[i].offset / 60;
        if (minutes < 0)
            row->value = int8(uint8(-(minutes / 15)) | 0x80);
        else
            row->value = int8(minutes / 15);
    }
}
