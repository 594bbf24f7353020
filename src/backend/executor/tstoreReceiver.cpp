/*
 * The tuple-store destination.
 */
#include "corvex.h"

#include "access/htup.h"
#include "access/tuptoaster.h"
#include "executor/tstoreReceiver.h"
#include "executor/tuptable.h"
#include "utils/memutils.h"
#include "varatt.h"

namespace {

// Stores each row it is handed in a tuplestore, first replacing externally stored variable-length
// values with in-line copies when that was asked for. The parameters must be set after creation
// and before startup, because startup reads the detoast flag to choose the per-row function and
// allocates the work arrays in the given context. Rows then pass through the chosen function one
// at a time, and shutdown releases the arrays before destroy releases the receiver itself.
struct TuplestoreReceiver {
    // Must stay the first member: the functions below cast between DestReceiver and this struct.
    DestReceiver pub;
    Tuplestorestate *tstore;
    MemoryContext cxt;
    bool detoast;
    Datum *outvalues; /* one row's values, detoasting only */
    Datum *tofree;    /* in-line copies to free once the row is stored */
};

// Used when detoasting was not requested or no live column is variable-length; no value is fetched
// here.
void tstoreReceiveSlot_notoast(TupleTableSlot *slot, DestReceiver *self)
{
    auto *myState = (TuplestoreReceiver *) self;
    tuplestore_puttupleslot(myState->tstore, slot);
}

void tstoreReceiveSlot_detoast(TupleTableSlot *slot, DestReceiver *self)
{
    auto *myState = (TuplestoreReceiver *) self;
    TupleDesc typeinfo = slot->tts_tupleDescriptor;
    int natts = typeinfo->natts;

    // The loop reads tts_values and tts_isnull directly, so every column must be extracted first.
    slot_getallattrs(slot);

    int nfree = 0;
    for (int i = 0; i < natts; i++) {
        Datum val = slot->tts_values[i];
        const FormData_qx_attribute *attr = typeinfo->attrs[i];
        // The null test comes before the datum is used as a pointer; attlen -1 marks a
        // variable-length type.
        if (!attr->attisdropped && attr->attlen == -1 && !slot->tts_isnull[i]) {
            if (VARATT_IS_EXTERNAL(DatumGetPointer(val))) {
                val = PointerGetDatum(heap_tuple_fetch_attr((varlena *) DatumGetPointer(val)));
                myState->tofree[nfree++] = val;
            }
        }
        // For a row (7, external text, null) this stores 7, the fetched copy and the untouched
        // third datum, while tofree gets one entry.
        myState->outvalues[i] = val;
    }

    MemoryContext oldcxt = MemoryContextSwitchTo(myState->cxt);
    tuplestore_putvalues(myState->tstore, typeinfo, myState->outvalues, slot->tts_isnull);
    MemoryContextSwitchTo(oldcxt);

    // The copies go after the store call has read them; freeing per row keeps them from piling up
    // over a long result.
    for (int i = 0; i < nfree; i++)
        pfree(DatumGetPointer(myState->tofree[i]));
}

void tstoreStartupReceiver(DestReceiver *self, CommandType, tupleDesc *typeinfo)
{
    auto *myState = (TuplestoreReceiver *) self;
    bool needtoast = false;
    if (myState->detoast) {
        for (int i = 0; i < typeinfo->natts; i++) {
            const FormData_qx_attribute *attr = typeinfo->attrs[i];
            if (!attr->attisdropped && attr->attlen == -1) {
                needtoast = true;
                break;
            }
        }
    }
    if (needtoast) {
        myState->pub.receiveSlot = tstoreReceiveSlot_detoast;
        myState->outvalues = (Datum *) MemoryContextAlloc(myState->cxt, typeinfo->natts * sizeof(Datum));
        myState->tofree = (Datum *) MemoryContextAlloc(myState->cxt, typeinfo->natts * sizeof(Datum));
    } else {
        myState->pub.receiveSlot = tstoreReceiveSlot_notoast;
        myState->outvalues = nullptr;
        myState->tofree = nullptr;
    }
}

void tstoreShutdownReceiver(DestReceiver *self)
{
    auto *myState = (TuplestoreReceiver *) self;
    if (myState->outvalues != nullptr)
        pfree(myState->outvalues);
    // Cleared so that a repeated shutdown finds nothing to free.
    myState->outvalues = nullptr;
    if (myState->tofree != nullptr)
        pfree(myState->tofree);
    myState->tofree = nullptr;
}

void tstoreDestroyReceiver(DestReceiver *self)
{
    /* The store is the caller's. */
    pfree(self);
}

} // namespace

DestReceiver *CreateTuplestoreDestReceiver()
{
    // Zeroed memory leaves detoast false and both arrays null until the parameters and startup set
    // them.
    auto *self = palloc0_object<TuplestoreReceiver>();
    self->pub.receiveSlot = tstoreReceiveSlot_notoast;
    self->pub.rStartup = tstoreStartupReceiver;
    self->pub.rShutdown = tstoreShutdownReceiver;
    self->pub.rDestroy = tstoreDestroyReceiver;
    self->pub.mydest = DestTuplestore;
    return (DestReceiver *) self;
}

void SetTuplestoreDestReceiverParams(DestReceiver *self, Tuplestorestate *tStore, MemoryContext tContext,
                                     bool detoast)
{
    auto *myState = (TuplestoreReceiver *) self;
    Assert(myState->pub.mydest == DestTuplestore);
    myState->tstore = tStore;
    myState->cxt = tContext;
    myState->detoast = detoast;
}
