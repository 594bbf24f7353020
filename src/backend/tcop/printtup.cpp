/*
 * Row messages for the client (RowDescription and DataRow in the current
 * protocol; cursor response, row description and text or binary rows with a
 * null bitmap in the older one) and the debug printer of single-user mode.
 */
#include "corvex.h"

#include "access/htup.h"
#include "executor/tuptable.h"
#include "fmgr.h"
#include "libzq/libzq-be.h"
#include "libzq/libzq.h"
#include "libzq/zqformat.h"
#include "nodes/primnodes.h"
#include "tcop/pquery.h"
#include "tcop/printtup.h"
#include "utils/lsyscache.h"
#include "utils/portal.h"

namespace {

/* How one result column is sent, looked up once per row descriptor. */
struct ColumnOutputInfo {
    // Text path only: filled for format 0 and left zero for binary columns, just as sendFunction
    // stays zero for text ones. The lookup in function is made from whichever of the two applies.
    Oid outputFunction;
    Oid sendFunction;
    // Tells plain_value whether a value may need detoasting before the output or send function
    // sees it.
    bool isVarlena;
    int16 format;
    ResolvedFunction function;
};

struct RemoteRowReceiver {
    // The callbacks cast DestReceiver * straight back to RemoteRowReceiver *, and printtup_destroy
    // frees through the same pointer, so both addresses must be equal.
    DestReceiver pub; /* first: the receiver is passed as a DestReceiver */
    // Null until SetRemoteDestReceiverParams is called; with no portal, columns go out as text and
    // the row description carries no table origins.
    Portal portal;
    bool sendDescription;
    // Descriptor that columnInfo was built for. It is compared by address and not owned here.
    TupleDesc lastDesc;
    int32 columnCount;
    ColumnOutputInfo *columnInfo;
};

bool protocol3()
{
    return QX_PROTOCOL_MAJOR(FrontendProtocol) >= 3;
}

// Declared early because printtup_prepare_info recognises a binary row operation by comparing
// receiveSlot with this function.
void printtup_internal_20(TupleTableSlot *slot, DestReceiver *self);

// Rebuilds the per-column lookups so that the row functions need no catalog lookup per row.
// receiveSlot and the portal must already be final, since both decide the formats chosen here.
void printtup_prepare_info(RemoteRowReceiver *myState, TupleDesc typeinfo, int numAttrs)
{
    const int16 *formats = myState->portal != nullptr ? myState->portal->resultFormats : nullptr;
    /* The older protocol sends a whole row in one format, fixed by the row operation chosen. */
    int16 row_format = myState->pub.receiveSlot == printtup_internal_20 ? 1 : 0;

    if (myState->columnInfo != nullptr)
        pfree(myState->columnInfo);
    // Cleared straight after the free, so that a descriptor without columns leaves no dangling
    // pointer for the next rebuild or printtup_shutdown to free again.
    myState->columnInfo = nullptr;
    myState->lastDesc = typeinfo;
    myState->columnCount = numAttrs;
    if (numAttrs <= 0)
        return;

    myState->columnInfo = palloc0_array<ColumnOutputInfo>((size_t) numAttrs);
    for (int i = 0; i < numAttrs; i++) {
        ColumnOutputInfo *thisState = &myState->columnInfo[i];
        // In protocol 3 each column has its own code, so formats must hold one entry per column:
        // {0, 1} sends the first as text and the second as binary. A null array means text
        // throughout.
        int16 format = !protocol3() ? row_format : formats != nullptr ? formats[i] : 0;
        thisState->format = format;
        if (format == 0) {
            getTypeOutputInfo(typeinfo->attrs[i]->atttypid, &thisState->outputFunction, &thisState->isVarlena);
            fmgr_info(thisState->outputFunction, &thisState->function);
        } else if (format == 1) {
            getTypeBinaryOutputInfo(typeinfo->attrs[i]->atttypid, &thisState->sendFunction, &thisState->isVarlena);
            fmgr_info(thisState->sendFunction, &thisState->function);
        } else {
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("unsupported format code: %d", format)));
        }
    }
}

/* The column information for the slot's descriptor, rebuilt when it changed. */
void ensure_column_info(RemoteRowReceiver *myState, TupleTableSlot *slot)
{
    TupleDesc typeinfo = slot->tts_tupleDescriptor;
    // The cached column count is checked as well as the pointer. Before the first row lastDesc is
    // null, so that row always triggers the build.
    if (myState->lastDesc != typeinfo || myState->columnCount != typeinfo->natts)
        printtup_prepare_info(myState, typeinfo, typeinfo->natts);
    // Deforms the tuple so that the callers can read tts_values and tts_isnull directly for every
    // column.
    slot_getallattrs(slot);
}

/* A plain (in-line, uncompressed) copy of a varlena value, or the value itself. */
Datum plain_value(const ColumnOutputInfo *thisState, Datum attr)
{
    if (!thisState->isVarlena)
        return attr;
    return PointerGetDatum(qx_detoast_datum((varlena *) DatumGetPointer(attr)));
}

// Detoasting may hand back its argument unchanged, in which case the memory belongs to the slot
// and must not be freed. Comparing the two datums tells a private copy from the original.
void free_plain_value(Datum plain, Datum attr)
{
    if (plain != attr)
        pfree(DatumGetPointer(plain));
}

// Sends one DataRow: a column count, then for each column a 4-byte length and that many bytes.
// Text and binary columns may be mixed in one row, as each follows its own format code.
void printtup(TupleTableSlot *slot, DestReceiver *self)
{
    RemoteRowReceiver *myState = (RemoteRowReceiver *) self;
    ensure_column_info(myState, slot);
    int natts = myState->columnCount;

    StringInfoData buf;
    zq_beginmessage(&buf, 'D');
    zq_sendint(&buf, natts, 2);
    for (int i = 0; i < natts; i++) {
        ColumnOutputInfo *thisState = &myState->columnInfo[i];
        Datum attr = slot->tts_values[i];
        if (slot->tts_isnull[i]) {
            // A length of -1 marks null and no bytes follow, which keeps it distinct from an empty
            // string, whose length is 0.
            zq_sendint(&buf, -1, 4);
            continue;
        }
        Datum plain = plain_value(thisState, attr);
        if (thisState->format == 0) {
            char *outputstr = OutputFunctionCall(&thisState->function, plain);
            zq_sendcountedtext(&buf, outputstr, (int) strlen(outputstr), false);
            pfree(outputstr);
        } else {
            bytea *outputbytes = SendFunctionCall(&thisState->function, plain);
            // VARSIZE counts the varlena header, which is not sent, so it is taken off both the
            // length word and the bytes. The two must agree or the client loses its place in the
            // message.
            zq_sendint(&buf, (int) (VARSIZE(outputbytes) - VARHDRSZ), 4);
            zq_sendbytes(&buf, VARDATA(outputbytes), (int) (VARSIZE(outputbytes) - VARHDRSZ));
            pfree(outputbytes);
        }
        // Freed per column, so a row with many large values does not hold all their plain copies
        // at once.
        free_plain_value(plain, attr);
    }
    zq_endmessage(&buf);
}

/* The older protocol's null bitmap: first column in the top bit, a set bit means "not null". */
void send_null_bitmap(StringInfo buf, const TupleTableSlot *slot, int natts)
{
    // j collects the current byte and k is the bit of the current column. With ten columns and
    // only the third null, the first byte is 11011111 (0xDF) and the second 11000000 (0xC0).
    int j = 0;
    int k = 1 << 7;
    for (int i = 0; i < natts; i++) {
        if (!slot->tts_isnull[i])
            j |= k;
        k >>= 1;
        if (k == 0) {
            zq_sendint(buf, j, 1);
            j = 0;
            k = 1 << 7;
        }
    }
    // After a multiple of eight columns k is back at the top bit and the last byte has already
    // gone out, so nothing is added. Zero columns send no bitmap at all.
    if (k != (1 << 7)) /* a partly used last byte */
        zq_sendint(buf, j, 1);
}

// Text row of the older protocol. The message has no column count, so the client must know it from
// the row description, and nulls appear only in the bitmap.
void printtup_20(TupleTableSlot *slot, DestReceiver *self)
{
    RemoteRowReceiver *myState = (RemoteRowReceiver *) self;
    ensure_column_info(myState, slot);
    int natts = myState->columnCount;

    StringInfoData buf;
    zq_beginmessage(&buf, 'D');
    send_null_bitmap(&buf, slot, natts);
    for (int i = 0; i < natts; i++) {
        // The bitmap already told the client about this null; sending a length here would shift
        // the columns after it.
        if (slot->tts_isnull[i])
            continue;
        ColumnOutputInfo *thisState = &myState->columnInfo[i];
        Datum attr = slot->tts_values[i];
        Datum plain = plain_value(thisState, attr);
        char *outputstr = OutputFunctionCall(&thisState->function, plain);
        // The final flag is true here but false in printtup, so the two text encodings are not
        // interchangeable.
        zq_sendcountedtext(&buf, outputstr, (int) strlen(outputstr), true);
        pfree(outputstr);
        free_plain_value(plain, attr);
    }
    zq_endmessage(&buf);
}

// Binary row of the older protocol, told apart from the text row by message type 'B'. It calls the
// send function for every column, which is valid because printtup_prepare_info gives all columns
// format 1 when this is the receiveSlot.
void printtup_internal_20(TupleTableSlot *slot, DestReceiver *self)
{
    RemoteRowReceiver *myState = (RemoteRowReceiver *) self;
    ensure_column_info(myState, slot);
    int natts = myState->columnCount;

    StringInfoData buf;
    zq_beginmessage(&buf, 'B');
    send_null_bitmap(&buf, slot, natts);
    for (int i = 0; i < natts; i++) {
        if (slot->tts_isnull[i])
            continue;
        ColumnOutputInfo *thisState = &myState->columnInfo[i];
        Datum attr = slot->tts_values[i];
        Datum plain = plain_value(thisState, attr);
        bytea *outputbytes = SendFunctionCall(&thisState->function, plain);
        zq_sendint(&buf, (int) (VARSIZE(outputbytes) - VARHDRSZ), 4);
        zq_sendbytes(&buf, VARDATA(outputbytes), (int) (VARSIZE(outputbytes) - VARHDRSZ));
        pfree(outputbytes);
        free_plain_value(plain, attr);
    }
    zq_endmessage(&buf);
}

// Opens a run. Column lookups are not made here but at the first row, so a run without rows never
// pays for them.
void printtup_startup(DestReceiver *self, CommandType, TupleDesc typeinfo)
{
    RemoteRowReceiver *myState = (RemoteRowReceiver *) self;
    Portal portal = myState->portal;

    if (!protocol3()) {
        /* The older protocol's cursor response opens every run. */
        const char *portalName = portal != nullptr ? portal->name : nullptr;
        // An unnamed portal, or none, still needs a name in the cursor response.
        if (portalName == nullptr || portalName[0] == '\0')
            portalName = "blank";
        zq_puttextmessage('P', portalName);
    }
    // The target list supplies the origin table and column of each result column; without a portal
    // NIL is passed and these are sent as zeros.
    if (myState->sendDescription)
        SendRowDescriptionMessage(typeinfo, portal != nullptr ? FetchPortalTargetList(portal) : NIL,
                                  portal != nullptr ? portal->resultFormats : nullptr);
}

// Ends a run but leaves the receiver usable: with lastDesc null, the next row rebuilds the column
// information.
void printtup_shutdown(DestReceiver *self)
{
    RemoteRowReceiver *myState = (RemoteRowReceiver *) self;
    if (myState->columnInfo != nullptr)
        pfree(myState->columnInfo);
    myState->columnInfo = nullptr;
    myState->lastDesc = nullptr;
    myState->columnCount = 0;
}

// Frees only the receiver itself, so printtup_shutdown must have released columnInfo beforehand.
void printtup_destroy(DestReceiver *self)
{
    pfree(self);
}

} // namespace

DestReceiver *printtup_create_DR(CommandDest dest)
{
    // Zeroed memory gives the starting state the row code relies on: no portal, no descriptor and
    // no column information.
    RemoteRowReceiver *self = palloc0_object<RemoteRowReceiver>();
    self->pub.receiveSlot = printtup; /* may be changed later */
    self->pub.rStartup = printtup_startup;
    self->pub.rShutdown = printtup_shutdown;
    self->pub.rDestroy = printtup_destroy;
    self->pub.mydest = dest;
    /* The extended protocol describes its rows through Describe, not at every run. */
    self->sendDescription = (dest == DestRemote);
    return &self->pub;
}

// Binds the portal and, for the older protocol, picks the row function. Call it after the portal's
// result formats are set and before the first row, because the choice here also fixes which
// functions printtup_prepare_info looks up.
void SetRemoteDestReceiverParams(DestReceiver *self, Portal portal)
{
    Assert(self->mydest == DestRemote || self->mydest == DestRemoteExecute);
    RemoteRowReceiver *myState = (RemoteRowReceiver *) self;
    myState->portal = portal;
    if (!protocol3()) {
        // The first code speaks for the whole row, since the older protocol cannot mix formats.
        if (portal->resultFormats != nullptr && portal->resultFormats[0] != 0)
            myState->pub.receiveSlot = printtup_internal_20;
        else
            myState->pub.receiveSlot = printtup_20;
    }
}

// Describes the columns in descriptor order, adding fields as the protocol version rises: the type
// modifier from 2 on, the table origin and format code from 3 on.
void SendRowDescriptionMessage(TupleDesc typeinfo, List *targetlist, int16 *formats)
{
    int natts = typeinfo->natts;
    int proto = (int) QX_PROTOCOL_MAJOR(FrontendProtocol);
    // Walks in step with the attributes but skips junk entries: for targets a, junk, b and two
    // attributes, the second attribute is paired with b.
    ListItem *tlist_item = list_head(targetlist);

    StringInfoData buf;
    zq_beginmessage(&buf, 'T');
    zq_sendint(&buf, natts, 2);
    for (int i = 0; i < natts; ++i) {
        Form_qx_attribute att = typeinfo->attrs[i];
        Oid atttypid = att->atttypid;
        int32 atttypmod = att->atttypmod;

        zq_sendstring(&buf, NameStr(att->attname));
        if (proto >= 3) {
            /* Junk columns (sort keys and the like) are not result columns. */
            while (tlist_item != nullptr && ((TargetEntry *) lfirst(tlist_item))->resjunk)
                tlist_item = lnext(tlist_item);
            if (tlist_item != nullptr) {
                TargetEntry *tle = (TargetEntry *) lfirst(tlist_item);
                zq_sendint(&buf, (int) tle->resorigtbl, 4);
                zq_sendint(&buf, tle->resorigcol, 2);
                tlist_item = lnext(tlist_item);
            } else {
                // The list is absent or used up. The fields are still sent, as zeros, because the
                // message layout has no way to omit them.
                zq_sendint(&buf, 0, 4);
                zq_sendint(&buf, 0, 2);
            }
        }
        /* A domain is described as its base type. */
        atttypid = getBaseTypeAndTypmod(atttypid, &atttypmod);
        // Must follow the base type lookup, which also replaces atttypmod with the modifier that
        // applies to the base type.
        zq_sendint(&buf, (int) atttypid, 4);
        zq_sendint(&buf, att->attlen, 2);
        if (proto >= 2)
            zq_sendint(&buf, atttypmod, 4);
        if (proto >= 3)
            zq_sendint(&buf, formats != nullptr ? formats[i] : 0, 2);
    }
    zq_endmessage(&buf);
}

// Prints the column headings, passing a null value so that printatt leaves out the value part.
void debugStartup(DestReceiver *, CommandType, TupleDesc typeinfo)
{
    for (int i = 0; i < typeinfo->natts; ++i)
        printatt((unsigned) i + 1, typeinfo->attrs[i], nullptr);
    printf("\t----\n");
}

// Serves both headings and rows: a null value drops the equals sign and quotes, while an empty
// string still prints as "".
void printatt(unsigned attributeId, Form_qx_attribute attributeP, const char *value)
{
    printf("\t%2d: %s%s%s%s\t(typeid = %u, len = %d, typmod = %d, byval = %c)\n", attributeId,
           NameStr(attributeP->attname), value != nullptr ? " = \"" : "", value != nullptr ? value : "",
           value != nullptr ? "\"" : "", attributeP->atttypid, attributeP->attlen, attributeP->atttypmod,
           attributeP->attbyval ? 't' : 'f');
}

void debugtup(TupleTableSlot *slot, DestReceiver *)
{
    TupleDesc typeinfo = slot->tts_tupleDescriptor;
    /* A stored tuple (from a tuple store, say) is not deformed yet; a virtual row is. */
    if (slot->tts_tuple != nullptr)
        slot_getallattrs(slot);
    for (int i = 0; i < typeinfo->natts; i++) {
        // A null column prints no line; the others keep their own column numbers, so a gap in the
        // numbering shows a null.
        if (slot->tts_isnull[i])
            continue;
        Oid typoutput;
        bool typisvarlena;
        // Looked up again for every value, unlike the client receivers, which cache it per
        // descriptor.
        getTypeOutputInfo(typeinfo->attrs[i]->atttypid, &typoutput, &typisvarlena);
        /* Output functions take plain values; an out-of-line one is fetched first. */
        Datum attr = slot->tts_values[i];
        Datum plain = typisvarlena ? PointerGetDatum(qx_detoast_datum((varlena *) DatumGetPointer(attr))) : attr;
        char *value = OidOutputFunctionCall(typoutput, plain);
        printatt((unsigned) i + 1, typeinfo->attrs[i], value);
        pfree(value);
        if (plain != attr)
            pfree(DatumGetPointer(plain));
    }
    printf("\t----\n");
}
