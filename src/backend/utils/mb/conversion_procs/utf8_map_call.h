/*
 * The procedures of the modules that convert to and from UTF8 through
 * mapping tables: they check the frame and hand the tables to LocalToUtf /
 * UtfToLocal, which do the lookups. The tables are the generated headers
 * of the build tree (<module>_maps.h).
 */
#pragma once

#include "conversion_call.h"

/* One local encoding and its pair of tables, for the modules that serve several. */
struct EncodingMapEntry {
    int32 encoding;
    const LocalToUtfRow *map1;  /* to UTF-8 */
    const UtfToLocalRow *map2;  /* from UTF-8 */
    int32 size1;
    int32 size2;
};

#define ENCODING_MAP_ENTRY(enc, tables) \
    {enc, LUmap##tables, ULmap##tables, (int32) lengthof(LUmap##tables), (int32) lengthof(ULmap##tables)}

inline void convert_local_to_utf8(QX_FUNCTION_ARGS, EncodingId local, const LocalToUtfRow *map,
                                  int mapsize, const LocalToUtfCombinedRow *cmap = nullptr,
                                  int cmapsize = 0)
{
    ConversionCall call = conversion_call(fcinfo, local, QX_UTF8);
    LocalToUtf(call.src, call.dest, map, cmap, mapsize, cmapsize, local, call.len);
}

inline void convert_utf8_to_local(QX_FUNCTION_ARGS, EncodingId local, const UtfToLocalRow *map,
                                  int mapsize, const UtfToLocalCombinedRow *cmap = nullptr,
                                  int cmapsize = 0)
{
    ConversionCall call = conversion_call(fcinfo, QX_UTF8, local);
    UtfToLocal(call.src, call.dest, map, cmap, mapsize, cmapsize, local, call.len);
}

/* The entry of the encoding map for encoding, or nullptr. */
inline const EncodingMapEntry *find_encoding_map(const EncodingMapEntry *maps, int nmaps,
                                                 int32 encoding)
{
    for (int i = 0; i < nmaps; i++)
        if (maps[i].encoding == encoding)
            return &maps[i];
    return nullptr;
}

/*
 * The procedures of the modules that serve several local encodings: the
 * local one (the source to UTF8, the destination from it) picks the entry.
 */
inline const EncodingMapEntry *local_encoding_map(const EncodingMapEntry *maps, int nmaps,
                                                  EncodingId encoding, const char *family)
{
    const EncodingMapEntry *entry = find_encoding_map(maps, nmaps, encoding);
    if (entry == nullptr)
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                        errmsg("unexpected encoding ID %d for %s character sets", encoding, family)));
    return entry;
}

inline void convert_mapped_to_utf8(QX_FUNCTION_ARGS, const EncodingMapEntry *maps, int nmaps,
                                   const char *family)
{
    ConversionCall call = conversion_call(fcinfo, -1, QX_UTF8);
    EncodingId encoding = QX_GETARG_INT32(0);
    const EncodingMapEntry *entry = local_encoding_map(maps, nmaps, encoding, family);
    LocalToUtf(call.src, call.dest, entry->map1, nullptr, entry->size1, 0, encoding, call.len);
}

inline void convert_utf8_to_mapped(QX_FUNCTION_ARGS, const EncodingMapEntry *maps, int nmaps,
                                   const char *family)
{
    ConversionCall call = conversion_call(fcinfo, QX_UTF8, -1);
    EncodingId encoding = QX_GETARG_INT32(1);
    const EncodingMapEntry *entry = local_encoding_map(maps, nmaps, encoding, family);
    UtfToLocal(call.src, call.dest, entry->map2, nullptr, entry->size2, 0, encoding, call.len);
}

/* The procedure pair of a module that serves the encodings of its map. */
#define UTF8_ENCODING_MAP_PROCEDURES(to_utf8, from_utf8, maps, family)      \
    QX_FUNCTION_INFO_V1(to_utf8);                                           \
    Datum to_utf8(QX_FUNCTION_ARGS)                                         \
    {                                                                       \
        convert_mapped_to_utf8(fcinfo, maps, (int) lengthof(maps), family); \
        QX_RETURN_VOID();                                                   \
    }                                                                       \
    QX_FUNCTION_INFO_V1(from_utf8);                                         \
    Datum from_utf8(QX_FUNCTION_ARGS)                                       \
    {                                                                       \
        convert_utf8_to_mapped(fcinfo, maps, (int) lengthof(maps), family); \
        QX_RETURN_VOID();                                                   \
    }

/*
 * The procedure pair of a module with one local encoding; the table names
 * are LUmap<tables> and ULmap<tables>.
 */
#define UTF8_MAP_PROCEDURES(to_utf8, from_utf8, enc, tables)                             \
    QX_FUNCTION_INFO_V1(to_utf8);                                                        \
    Datum to_utf8(QX_FUNCTION_ARGS)                                                      \
    {                                                                                    \
        convert_local_to_utf8(fcinfo, enc, LUmap##tables, (int) lengthof(LUmap##tables)); \
        QX_RETURN_VOID();                                                                \
    }                                                                                    \
    QX_FUNCTION_INFO_V1(from_utf8);                                                      \
    Datum from_utf8(QX_FUNCTION_ARGS)                                                    \
    {                                                                                    \
        convert_utf8_to_local(fcinfo, enc, ULmap##tables, (int) lengthof(ULmap##tables)); \
        QX_RETURN_VOID();                                                                \
    }

/* The same with the tables of local characters that stand for two UTF-8 characters. */
#define UTF8_MAP_COMBINED_PROCEDURES(to_utf8, from_utf8, enc, tables)                   \
    QX_FUNCTION_INFO_V1(to_utf8);                                                       \
    Datum to_utf8(QX_FUNCTION_ARGS)                                                     \
    {                                                                                   \
        convert_local_to_utf8(fcinfo, enc, LUmap##tables, (int) lengthof(LUmap##tables), \
                              LUmap##tables##_combined,                                 \
                              (int) lengthof(LUmap##tables##_combined));                \
        QX_RETURN_VOID();                                                               \
    }                                                                                   \
    QX_FUNCTION_INFO_V1(from_utf8);                                                     \
    Datum from_utf8(QX_FUNCTION_ARGS)                                                   \
    {                                                                                   \
        convert_utf8_to_local(fcinfo, enc, ULmap##tables, (int) lengthof(ULmap##tables), \
                              ULmap##tables##_combined,                                 \
                              (int) lengthof(ULmap##tables##_combined));                \
        QX_RETURN_VOID();                                                               \
    }
