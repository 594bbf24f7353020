/*
 * The destination registry: a receiver for each destination kind, and the
 * messages that frame each command for the client.
 */
#include "corvex.h"

#include "access/xact.h"
#include "commands/copy.h"
#include "commands/createas.h"
#include "executor/functions.h"
#include "executor/spi.h"
#include "executor/tstoreReceiver.h"
#include "libzq/libzq-be.h"
#include "libzq/libzq.h"
#include "libzq/zqformat.h"
#include "tcop/dest.h"
#include "tcop/printtup.h"

CommandDest whereToSendOutput = DestDebug;

namespace {

// Callbacks for receivers that have nothing to do at some stage; with them in place callers can
// invoke each callback without testing for null.
void donothingReceive(TupleTableSlot *, DestReceiver *) {}
void donothingStartup(DestReceiver *, CommandType, TupleDesc) {}
void donothingCleanup(DestReceiver *) {}

// These three receivers hold no state per query, so one static object of each serves all callers,
// and their cleanup callbacks free nothing.
DestReceiver donothingDR = {donothingReceive, donothingStartup, donothingCleanup, donothingCleanup, DestNone};
DestReceiver debugtupDR = {debugtup, debugStartup, donothingCleanup, donothingCleanup, DestDebug};
DestReceiver spi_printtupDR = {spi_printtup, spi_dest_startup, donothingCleanup, donothingCleanup, DestSPI};

bool is_remote(CommandDest dest)
{
    return dest == DestRemote || dest == DestRemoteExecute;
}

} // namespace

DestReceiver *None_Receiver = &donothingDR;

// Returns a shared static receiver for the none, debug and SPI kinds and calls a constructor for
// the others. Callers should release either sort through its own callback, never by freeing the
// pointer.
DestReceiver *CreateDestReceiver(CommandDest dest)
{
    switch (dest) {
        case DestRemote:
        case DestRemoteExecute:
            return printtup_create_DR(dest);
        case DestNone:
            return &donothingDR;
        case DestDebug:
            return &debugtupDR;
        case DestTuplestore:
            return CreateTuplestoreDestReceiver();
        case DestSQLFunction:
            return CreateSQLFunctionDestReceiver();
        case DestSPI:
            return &spi_printtupDR;
        case DestCopyOut:
            return CreateCopyDestReceiver();
        case DestIntoRel:
            return CreateIntoRelDestReceiver(nullptr);
    }
    // Reached only if dest holds a value outside the listed kinds; its rows are then discarded.
    return &donothingDR;
}

void BeginCommand(const char *, CommandDest) {}

void EndCommand(const char *commandTag, CommandDest dest)
{
    if (is_remote(dest))
        zq_puttextmessage('C', commandTag);
}

void NullCommand(CommandDest dest)
{
    if (!is_remote(dest))
        return;
    // Protocol 3 has a true empty message; older clients expect a string after the type byte, so
    // they get an empty one.
    if (QX_PROTOCOL_MAJOR(FrontendProtocol) >= 3)
        zq_putemptymessage('I');
    else
        zq_puttextmessage('I', "");
}

void ReadyForQuery(CommandDest dest)
{
    if (!is_remote(dest))
        return;
    // Protocol 3 adds a byte with the transaction state, version 2 gets the bare message, and
    // older clients get none, only the flush.
    if (QX_PROTOCOL_MAJOR(FrontendProtocol) >= 3) {
        StringInfoData buf;
        zq_beginmessage(&buf, 'Z');
        zq_sendbyte(&buf, TransactionBlockStatusCode());
        zq_endmessage(&buf);
    } else if (QX_PROTOCOL_MAJOR(FrontendProtocol) >= 2) {
        zq_putemptymessage('Z');
    }
    /* The client waits for this message, so it goes out now. */
    (void) zq_flush();
}
