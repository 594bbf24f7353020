// A structured error handler, context and entity loader that a test puts in
// force before calling XML routines, to see that the routines put them back.
#pragma once

#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

struct XmlSentinels {
    static inline int calls = 0;
    static inline int context = 0;
    static void handler(void *, xmlErrorPtr) { calls++; }
    static xmlParserInputPtr loader(const char *, const char *, xmlParserCtxtPtr ctxt)
    {
        return xmlNewStringInputStream(ctxt, (const xmlChar *) "");
    }
    static void install()
    {
        xmlSetStructuredErrorFunc(&context, handler);
        xmlSetExternalEntityLoader(loader);
        calls = 0;
    }
    static bool in_force()
    {
        return xmlStructuredError == handler && xmlStructuredErrorContext == &context &&
               xmlGetExternalEntityLoader() == loader;
    }
};
