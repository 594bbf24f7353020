/*
 * Destination kinds of query results and reports, and the process-wide
 * destination of this process's output.
 */
#pragma once

enum CommandDest : int {
    DestNone = 0,          /* results are discarded */
    DestDebug = 1,         /* the stand-alone debug terminal */
    DestRemote = 2,        /* the client over the protocol */
    DestRemoteExecute = 3, /* the client, in the extended protocol */
    DestSPI = 4,           /* the server programming interface */
    DestTuplestore = 5,    /* a tuple store */
    DestIntoRel = 6,       /* a relation (SELECT INTO) */
    DestCopyOut = 7,       /* COPY TO STDOUT */
    DestSQLFunction = 8,   /* an SQL-language function */
};

/* Where this process's reports and results go. */
extern CommandDest whereToSendOutput;
