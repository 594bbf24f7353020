/*
 * Row conversion maps.
 */
#include "corvex.h"

#include "access/tupconvert.h"
#include "utils/lsyscache.h"

namespace {

/*
 * No conversion is needed when the types and column counts agree and every
 * column maps to itself, or is dropped on both sides with the same layout.
 */
bool map_is_identity(TupleDesc indesc, TupleDesc outdesc, const int16 *attrMap)
{
    // A different row type id forces a map even when every column lines up, because the row then
    // has to be rebuilt under outdesc. Equal column counts also let the loop below index both
    // descriptors with i.
    if (indesc->natts != outdesc->natts || indesc->tdtypeid != outdesc->tdtypeid)
        return false;
    for (int i = 0; i < outdesc->natts; i++) {
        if (attrMap[i] == i + 1)
            continue;
        const FormData_qx_attribute *inatt = indesc->attrs[i];
        const FormData_qx_attribute *outatt = outdesc->attrs[i];
        // A zero entry stands for a dropped output column. Length and alignment must agree because
        // values stored before the drop still take up space in the row and have to be stepped over
        // in the same way.
        if (attrMap[i] == 0 && inatt->attisdropped && inatt->attlen == outatt->attlen &&
            inatt->attalign == outatt->attalign)
            continue;
        return false;
    }
    return true;
}

// Takes over attrMap but only borrows the two descriptors, so both must live as long as the map.
RowConversionMap *build_map(TupleDesc indesc, TupleDesc outdesc, int16 *attrMap)
{
    RowConversionMap *map = palloc_object<RowConversionMap>();
    int n = outdesc->natts + 1; /* at least one entry, even for an empty row */
    map->indesc = indesc;
    map->outdesc = outdesc;
    map->attrMap = attrMap;
    map->outvalues = palloc_array<Datum>(n);
    map->outisnull = palloc_array<bool>(n);
    // Input arrays are shifted by one to match the 1-based map entries: three input columns need
    // four slots, slot 0 for the constant null and 1 to 3 for the columns.
    n = indesc->natts + 1;
    map->invalues = palloc_array<Datum>(n);
    map->inisnull = palloc_array<bool>(n);
    map->invalues[0] = (Datum) 0;
    map->inisnull[0] = true;
    return map;
}

// A null result means tuples can be used unchanged; callers must test for it, since
// do_convert_tuple and free_conversion_map dereference the map.
RowConversionMap *finish(TupleDesc indesc, TupleDesc outdesc, int16 *attrMap)
{
    if (map_is_identity(indesc, outdesc, attrMap)) {
        pfree(attrMap);
        return nullptr;
    }
    return build_map(indesc, outdesc, attrMap);
}

} // namespace

// Pairs live columns in order, skipping dropped ones on both sides. Input (a, dropped, b) against
// output (x, y) gives the map {1, 3}. The index j carries on across output columns, so no input
// column is used twice.
RowConversionMap *convert_tuples_by_position(TupleDesc indesc, TupleDesc outdesc, const char *msg)
{
    int n = outdesc->natts;
    // Zeroed so that an entry nobody fills reads as "no input column"; the extra element keeps the
    // allocation non-empty for a row without columns.
    int16 *attrMap = palloc0_array<int16>(n + 1);
    int nincols = 0, noutcols = 0;
    bool same = true;
    int j = 0;

    for (int i = 0; i < n; i++) {
        const FormData_qx_attribute *att = outdesc->attrs[i];
        if (att->attisdropped)
            continue;
        // Counts live columns only, so the column number in the type error is not shifted by
        // dropped columns.
        noutcols++;
        for (; j < indesc->natts; j++) {
            const FormData_qx_attribute *inatt = indesc->attrs[j];
            if (inatt->attisdropped)
                continue;
            nincols++;
            /* An output column without a modifier accepts any modifier of its type. */
            if (att->atttypid != inatt->atttypid || (att->atttypmod != inatt->atttypmod && att->atttypmod >= 0))
                ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg_internal("%s", msg),
                                errdetail("Returned type %s does not match expected type %s in column %d.",
                                          format_type_with_typemod(inatt->atttypid, inatt->atttypmod),
                                          format_type_with_typemod(att->atttypid, att->atttypmod), noutcols)));
            attrMap[i] = (int16) (j + 1);
            // The break skips the loop's own increment; without this step the next output column
            // would be compared with the same input column again.
            j++;
            break;
        }
        // The error waits until both loops are done so that its totals are complete: two live
        // input columns against four output ones are reported as 2 and 4.
        if (attrMap[i] == 0)
            same = false; /* no input column left for it */
    }
    for (; j < indesc->natts; j++) {
        if (indesc->attrs[j]->attisdropped)
            continue;
        nincols++;
        same = false; /* more input columns than output ones */
    }
    if (!same)
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg_internal("%s", msg),
                        errdetail("Number of returned columns (%d) does not match expected column count (%d).",
                                  nincols, noutcols)));
    return finish(indesc, outdesc, attrMap);
}

// Order does not matter and input columns without a namesake are ignored: input (a, b, c) and
// output (c, a) give the map {3, 1}. Each live output column must find a match, or an error is
// raised.
RowConversionMap *convert_tuples_by_name(TupleDesc indesc, TupleDesc outdesc, const char *msg)
{
    int n = outdesc->natts;
    int16 *attrMap = palloc0_array<int16>(n + 1);

    for (int i = 0; i < n; i++) {
        const FormData_qx_attribute *att = outdesc->attrs[i];
        if (att->attisdropped)
            continue;
        const char *attname = NameStr(att->attname);
        for (int j = 0; j < indesc->natts; j++) {
            const FormData_qx_attribute *inatt = indesc->attrs[j];
            if (inatt->attisdropped || strcmp(attname, NameStr(inatt->attname)) != 0)
                continue;
            // Modifiers must be equal here, whereas convert_tuples_by_position lets an output
            // modifier below zero accept any.
            if (att->atttypid != inatt->atttypid || att->atttypmod != inatt->atttypmod)
                ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg_internal("%s", msg),
                                errdetail("Attribute \"%s\" of type %s does not match corresponding attribute of type %s.",
                                          attname, format_type_be(outdesc->tdtypeid), format_type_be(indesc->tdtypeid))));
            attrMap[i] = (int16) (j + 1);
            break;
        }
        // Dropped output columns were skipped above, so zero at this point can only mean that no
        // live input column has the name.
        if (attrMap[i] == 0)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg_internal("%s", msg),
                            errdetail("Attribute \"%s\" of type %s does not exist in type %s.", attname,
                                      format_type_be(outdesc->tdtypeid), format_type_be(indesc->tdtypeid))));
    }
    return finish(indesc, outdesc, attrMap);
}

// Builds a new tuple and uses the arrays in the map as scratch space, so one map cannot serve two
// conversions at the same time. By-reference values still point into the input tuple until
// heap_form_tuple copies them.
HeapTuple do_convert_tuple(HeapTuple tuple, RowConversionMap *map)
{
    /* Input column j lands at entry j; entry 0 stays the null that dropped output columns read. */
    heap_deform_tuple(tuple, map->indesc, map->invalues + 1, map->inisnull + 1);
    // With the map {3, 0, 1}, the outputs are input column 3, a null, and input column 1.
    for (int i = 0; i < map->outdesc->natts; i++) {
        int j = map->attrMap[i];
        map->outvalues[i] = map->invalues[j];
        map->outisnull[i] = map->inisnull[j];
    }
    return heap_form_tuple(map->outdesc, map->outvalues, map->outisnull);
}

// The descriptors are left alone because the map only borrowed them; attrMap goes because
// build_map took it over.
void free_conversion_map(RowConversionMap *map)
{
    pfree(map->attrMap);
    pfree(map->invalues);
    pfree(map->inisnull);
    pfree(map->outvalues);
    pfree(map->outisnull);
    pfree(map);
}
