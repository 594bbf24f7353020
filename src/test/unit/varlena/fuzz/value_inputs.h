// The value input and receive functions exercised by the fuzz runs: the
// first byte of an input picks the function, the rest is its text or
// message. Every input must end in a result or in an ERROR, never a crash.
// The element types' rows are template1's: the runs happen in a backend of
// it, inside a transaction.
#pragma once

#include "corvex.h"

#include "access/xact.h"
#include "test_support.h"
#include "utils/array.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"
#include "utils/varlena.h"

#include <cstdint>
#include <cstdlib>
#include <string>

constexpr int FUZZ_TARGETS = 12;

// Runs target `which` on the payload; returns whether it produced a value.
// A text that reads back must print and read again to the same value.
// Each input runs in a subtransaction of its own, whose abort releases what
// a refused input still held.
inline bool fuzz_one(int which, const std::string &payload, std::string *error = nullptr)
{
    bool ok = false;
    MemoryContext caller = CurrentMemoryContext;
    BeginInternalSubTransaction(nullptr);
    MemoryContextSwitchTo(caller);
    auto err = catch_error([&] {
        const char *s = payload.c_str(); // an embedded NUL ends the text
        static const Oid array_elems[3] = {TEXTOID, OIDOID, BYTEAOID};
        switch (which) {
        case 0:
        case 1:
        case 2: {
            Oid elem = array_elems[which];
            Datum a = DirectFunctionCall3(array_in, CStringGetDatum(s), ObjectIdGetDatum(elem), Int32GetDatum(-1));
            char *out = DatumGetCString(DirectFunctionCall1(array_out, a));
            Datum again = DirectFunctionCall3(array_in, CStringGetDatum(out), ObjectIdGetDatum(elem), Int32GetDatum(-1));
            const ArrayValue *x = (const ArrayValue *) DatumGetPointer(a);
            const ArrayValue *y = (const ArrayValue *) DatumGetPointer(again);
            if (VARSIZE(x) != VARSIZE(y) || memcmp(x, y, VARSIZE(x)) != 0)
                abort(); // the printed form must read back as the same array
            int16 typlen;
            bool typbyval;
            char typalign;
            get_typlenbyvalalign(elem, &typlen, &typbyval, &typalign);
            Datum *values;
            bool *nulls;
            int n;
            deconstruct_array((ArrayValue *) x, elem, typlen, typbyval, typalign, &values, &nulls, &n);
            if (n != ArrayGetNItems(ARR_NDIM(x), ARR_DIMS(x)))
                abort();
            break;
        }
        case 3:
        case 4:
        case 5: {
            // Exactly the message bytes, plus the terminator every buffer keeps.
            char *buf = (char *) palloc(payload.size() + 1);
            memcpy(buf, payload.data(), payload.size());
            buf[payload.size()] = '\0';
            StringInfoData msg{buf, (int) payload.size(), (int) payload.size() + 1, 0};
            Datum a = DirectFunctionCall3(array_recv, PointerGetDatum(&msg), ObjectIdGetDatum(array_elems[which - 3]),
                                          Int32GetDatum(-1));
            (void) DirectFunctionCall1(array_send, a);
            break;
        }
        case 6: {
            Datum b = DirectFunctionCall1(byteain, CStringGetDatum(s));
            struct Restore {
                int saved = bytea_output;
                ~Restore() { bytea_output = saved; }
            } restore;
            for (int format : {BYTEA_OUTPUT_HEX, BYTEA_OUTPUT_ESCAPE}) {
                bytea_output = format;
                char *out = DatumGetCString(DirectFunctionCall1(byteaout, b));
                Datum again = DirectFunctionCall1(byteain, CStringGetDatum(out));
                if (VARSIZE(DatumGetPointer(b)) != VARSIZE(DatumGetPointer(again)) ||
                    memcmp(DatumGetPointer(b), DatumGetPointer(again), VARSIZE(DatumGetPointer(b))) != 0)
                    abort();
            }
            break;
        }
        case 7:
        case 8:
        case 9: {
            static const char *codecs[3] = {"hex", "base64", "escape"};
            Datum codec = PointerGetDatum(cstring_to_text(codecs[which - 7]));
            Datum t = PointerGetDatum(cstring_to_text_with_len(payload.data(), (int) payload.size()));
            Datum b = DirectFunctionCall2(binary_decode, t, codec);
            Datum e = DirectFunctionCall2(binary_encode, b, codec);
            Datum again = DirectFunctionCall2(binary_decode, e, codec);
            if (VARSIZE(DatumGetPointer(b)) != VARSIZE(DatumGetPointer(again)) ||
                memcmp(DatumGetPointer(b), DatumGetPointer(again), VARSIZE(DatumGetPointer(b))) != 0)
                abort();
            break;
        }
        case 10: {
            char *buf = (char *) palloc(payload.size() + 1);
            memcpy(buf, payload.data(), payload.size());
            buf[payload.size()] = '\0';
            StringInfoData msg{buf, (int) payload.size(), (int) payload.size() + 1, 0};
            /* Text must be valid in the client encoding; its refusal is not this target's result. */
            (void) catch_error([&] { (void) DirectFunctionCall1(textrecv, PointerGetDatum(&msg)); });
            msg.cursor = 0;
            (void) DirectFunctionCall1(bytearecv, PointerGetDatum(&msg));
            msg.cursor = 0;
            (void) DirectFunctionCall1(oidvectorrecv, PointerGetDatum(&msg));
            break;
        }
        default:
            (void) catch_error([&] { (void) DirectFunctionCall1(oidin, CStringGetDatum(s)); });
            Datum v = DirectFunctionCall1(oidvectorin, CStringGetDatum(s));
            char *out = DatumGetCString(DirectFunctionCall1(oidvectorout, v));
            Datum again = DirectFunctionCall1(oidvectorin, CStringGetDatum(out));
            if (VARSIZE(DatumGetPointer(v)) != VARSIZE(DatumGetPointer(again)) ||
                memcmp(DatumGetPointer(v), DatumGetPointer(again), VARSIZE(DatumGetPointer(v))) != 0)
                abort();
            break;
        }
        ok = true;
    });
    RollbackAndReleaseCurrentSubTransaction();
    MemoryContextSwitchTo(caller);
    if (err && error != nullptr)
        *error = err->message;
    return ok;
}
