// The libxml2 error context: what is in force before an XML routine is in
// force after it, on success and on error; nested contexts; warnings under
// full strictness; and the parse options that keep files, the network and
// entity expansion out.
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "support/builtin_call.h"
#include "support/report_recorder.h"
#include "support/scratch_dir.h"
#include "test_support.h"
#include "utils/array.h"
#include "utils/fmgrprotos.h"
#include "utils/varlena.h"
#include "utils/xml.h"
#include "xml/xml_sentinels.h"

#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// Installs the sentinels for a test and takes them away after it.
class XmlErrorContext : public ::testing::Test {
  protected:
    // The handler, context and loader are read before install() overwrites them. In the other
    // order TearDown would put the sentinels back and they would stay in force for later tests.
    void SetUp() override
    {
        saved_handler_ = xmlStructuredError;
        saved_context_ = xmlStructuredErrorContext;
        saved_loader_ = xmlGetExternalEntityLoader();
        XmlSentinels::install();
    }
    // Runs even when a fatal assertion has ended the test early, so a routine that left its own
    // handler behind does not disturb the tests after it.
    void TearDown() override
    {
        xmlSetStructuredErrorFunc(saved_context_, saved_handler_);
        xmlSetExternalEntityLoader(saved_loader_);
    }
    static bool sentinels_in_force() { return XmlSentinels::in_force(); }

  private:
    xmlStructuredErrorFunc saved_handler_ = nullptr;
    void *saved_context_ = nullptr;
    xmlExternalEntityLoader saved_loader_ = nullptr;
};

text *txt(const char *s) { return cstring_to_text(s); }

// Option 0 parses s as a whole document and 1 as content, as the table below uses it. When the
// parse raises an error, control leaves before xmlFreeDoc, so a tree is freed here only on
// success.
void parse_and_free(const char *s, int option)
{
    xmlFreeDoc(xml_parse(txt(s), option, true, GetDatabaseEncoding()));
}

// An empty text array for the third argument of xpath: no prefix is mapped, which is what makes x:
// in //x:b an error below.
Datum no_namespaces() { return PointerGetDatum(construct_empty_array(TEXTOID)); }

// One row of the table: run is called under catch_error, and fails says whether an error must come
// out of it.
struct Operation {
    const char *name;
    std::function<void()> run;
    bool fails;
};

// Error exits are held to the same rule as normal returns. SetUp installs the sentinels once and
// nothing reinstalls them between rows, so a row that loses them can make the rows after it fail
// too; look at the first failure.
TEST_F(XmlErrorContext, EveryRoutineLeavesTheHandlerItsContextAndTheLoaderAsTheyWere)
{
    // Two root elements make "<a/><b/>" no document. xml_is_document must turn that into false
    // without an error, while xpath must raise one for the same string.
    const std::vector<Operation> operations = {
        {"document parses", [] { parse_and_free("<a><b/></a>", 0); }, false},
        {"document fails", [] { parse_and_free("<a><b></a>", 0); }, true},
        {"content parses", [] { parse_and_free("x<a/>y", 1); }, false},
        {"content fails", [] { parse_and_free("<a>", 1); }, true},
        {"content declaration fails", [] { parse_and_free("<?xml version=\"1.0\" standalone=\"x\"?><a/>", 1); },
         true},
        {"is document, true", [] { EXPECT_TRUE(xml_is_document((xmltype *) txt("<a/>"))); }, false},
        {"is document, false", [] { EXPECT_FALSE(xml_is_document((xmltype *) txt("<a/><b/>"))); }, false},
        {"xpath does not compile",
         [] { call_builtin(xpath, {PointerGetDatum(txt("//[")), PointerGetDatum(txt("<a/>")), no_namespaces()}); },
         true},
        {"xpath document does not parse",
         [] { call_builtin(xpath, {PointerGetDatum(txt("/a")), PointerGetDatum(txt("<a/><b/>")), no_namespaces()}); },
         true},
        {"xpath unmapped prefix",
         [] { call_builtin(xpath, {PointerGetDatum(txt("//x:b")), PointerGetDatum(txt("<a/>")), no_namespaces()}); },
         true},
    };
    ScratchContext scratch;
    for (const Operation &op : operations) {
        ReportRecorder recorder;
        std::optional<CaughtError> err = catch_error(op.run);
        EXPECT_EQ(err.has_value(), op.fails) << op.name << (err ? ": " + err->message : "");
        EXPECT_TRUE(sentinels_in_force()) << op.name;
    }
    // The counter runs over all rows. Any call means that libxml2 reported while the sentinel
    // handler was installed, that is before a routine set its own or after it put the old one
    // back.
    EXPECT_EQ(XmlSentinels::calls, 0) << "libxml2 reported to the handler in force before, not to ours";
}

TEST_F(XmlErrorContext, NestedContextsCloseLastOpenedFirst)
{
    ScratchContext scratch;
    QxXmlErrorContext *outer = qx_xml_init(QX_XML_STRICTNESS_WELLFORMED);
    // The context pointer given to libxml2 is the QxXmlErrorContext itself, so comparing it tells
    // which of the nested levels is active.
    EXPECT_EQ(xmlStructuredErrorContext, (void *) outer);
    EXPECT_NE(xmlGetExternalEntityLoader(), XmlSentinels::loader);
    QxXmlErrorContext *inner = qx_xml_init(QX_XML_STRICTNESS_ALL);
    EXPECT_EQ(xmlStructuredErrorContext, (void *) inner);
    qx_xml_done(inner, false);
    EXPECT_EQ(xmlStructuredErrorContext, (void *) outer);
    // Closing the inner level must bring back the outer one, not jump to the sentinels that were
    // in force before both.
    EXPECT_FALSE(sentinels_in_force());
    qx_xml_done(outer, false);
    EXPECT_TRUE(sentinels_in_force());
}

TEST_F(XmlErrorContext, ClosingWhileAnotherHandlerIsInstalledWarnsAndRestores)
{
    ScratchContext scratch;
    ReportRecorder recorder;
    QxXmlErrorContext *cxt = qx_xml_init(QX_XML_STRICTNESS_ALL);
    static int other = 0;
    // The function stays the sentinel's and only the context address differs, so the last check
    // passes only if the saved address came back in place of &other.
    xmlSetStructuredErrorFunc(&other, XmlSentinels::handler);
    qx_xml_done(cxt, false);
    EXPECT_TRUE(recorder.has(WARNING, "libxml error handling state is out of sync with xml"));
    EXPECT_TRUE(sentinels_in_force());
}

TEST_F(XmlErrorContext, CollectedErrorsBecomeTheDetailAndClearTheFlag)
{
    ScratchContext scratch;
    QxXmlErrorContext *cxt = qx_xml_init(QX_XML_STRICTNESS_ALL);
    // The error leaves the lambda, but cxt was opened outside it and stays open, so the test can
    // still query it and has to close it itself.
    std::optional<CaughtError> err = catch_error([&] {
        xmlDocPtr doc = xmlReadMemory("<a>", 3, nullptr, nullptr, XML_PARSE_NONET);
        EXPECT_EQ(doc, nullptr);
        EXPECT_TRUE(qx_xml_error_occurred(cxt));
        xml_ereport(cxt, ERROR, ERRCODE_INVALID_XML_DOCUMENT, "collected");
    });
    EXPECT_FALSE(qx_xml_error_occurred(cxt));
    qx_xml_done(cxt, true);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "collected");
    EXPECT_EQ(err->sqlstate_text(), "2200M");
    EXPECT_NE(err->detail.find("line 1: "), std::string::npos) << err->detail;
    // Messages from libxml2 end in a newline; the last one must not reach the detail.
    EXPECT_NE(err->detail.back(), '\n');
}

TEST_F(XmlErrorContext, AnExternalEntityNamingAReadableFileReadsAsNothing)
{
    ScratchContext scratch;
    ScratchDir dir;
    std::string path = dir.path() + "/secret.txt";
    std::ofstream(path) << "TOPSECRET";
    // The brackets mark the place of the entity: the file's text would show up as [TOPSECRET],
    // while an entity that loads as empty gives [].
    std::string doc = "<!DOCTYPE a [<!ENTITY e SYSTEM \"file://" + path + "\">]><a>[&e;]</a>";
    std::optional<CaughtError> err = catch_error([&] {
        xmlDocPtr tree = xml_parse(txt(doc.c_str()), 0, true, GetDatabaseEncoding());
        xmlChar *content = xmlNodeGetContent(xmlDocGetRootElement(tree));
        EXPECT_STREQ((const char *) content, "[]");
        xmlFree(content);
        xmlFreeDoc(tree);
    });
    EXPECT_FALSE(err.has_value()) << err->message;
}

TEST_F(XmlErrorContext, ADtdUrlOnALocalListenerGetsNoConnection)
{
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // The zeroed port lets the system pick a free one; getsockname reads it back for the URL.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, (sockaddr *) &addr, sizeof addr), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(listener, (sockaddr *) &addr, &len), 0);
    std::string doc = "<!DOCTYPE a SYSTEM \"http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) +
                      "/a.dtd\"><a/>";

    ScratchContext scratch;
    for (int option : {0, 1}) {
        // Whether the parse succeeds is not the question here, so the caught error is dropped.
        catch_error([&] { parse_and_free(doc.c_str(), option); });
        // The kernel completes a connection to a listening socket without accept() and marks the
        // socket readable, so poll returning 0 means that 100 ms passed without one.
        pollfd pfd{listener, POLLIN, 0};
        EXPECT_EQ(poll(&pfd, 1, 100), 0) << "a connection arrived, option " << option;
    }
    close(listener);
}

TEST_F(XmlErrorContext, ExponentialEntitiesFailAtOnce)
{
    std::string dtd = "<!DOCTYPE r [<!ENTITY e0 \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\">";
    // Each entity refers ten times to the one below, so &e12; stands for 10^12 copies of e0 while
    // the document itself stays small.
    for (int i = 1; i <= 12; i++) {
        dtd += "<!ENTITY e" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; k++)
            dtd += "&e" + std::to_string(i - 1) + ";";
        dtd += "\">";
    }
    std::string doc = dtd + "]><r>&e12;</r>";
    ScratchContext scratch;
    std::optional<CaughtError> err = catch_error([&] { parse_and_free(doc.c_str(), 0); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate_text(), "2200M");
    EXPECT_TRUE(sentinels_in_force());
}

} // namespace
