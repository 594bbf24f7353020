// Row messages through the destination registry over a hand-made
// descriptor and slot, with the real type catalogs of template1: the bytes
// the client gets in both protocol versions, text and binary.
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "executor/tuptable.h"
#include "libzq/libzq-be.h"
#include "libzq/libzq.h"
#include "nodes/makefuncs.h"
#include "nodes/parsenodes.h"
#include "support/child_report.h"
#include "support/raw_protocol.h"
#include "support/scratch_dir.h"
#include "support/template1_backend.h"
#include "tcop/dest.h"
#include "tcop/printtup.h"
#include "utils/portal.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string hex(const std::string &bytes)
{
    std::string out;
    char h[4];
    for (unsigned char c : bytes) {
        snprintf(h, sizeof(h), "%02x", c);
        out += h;
    }
    return out;
}

// A column of the result: name, type, and the value (null when absent).
struct Column {
    const char *name;
    Oid type;
    std::optional<Datum> value;
};

TupleTableSlot *make_row(const std::vector<Column> &cols)
{
    TupleDesc desc = CreateTemplateTupleDesc((int) cols.size(), false);
    for (size_t i = 0; i < cols.size(); i++)
        TupleDescInitEntry(desc, (int16) (i + 1), cols[i].name, cols[i].type, -1, 0);
    TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);
    ExecClearTuple(slot);
    for (size_t i = 0; i < cols.size(); i++) {
        slot->tts_isnull[i] = !cols[i].value.has_value();
        slot->tts_values[i] = cols[i].value.value_or((Datum) 0);
    }
    ExecStoreVirtualTuple(slot);
    return slot;
}

// Runs one statement's messages: start-up, the rows, shut-down, the tag and ReadyForQuery.
std::string run_statement(CommandDest dest, PortalData *portal, TupleTableSlot *slot, int rows, const char *tag)
{
    RawClient client;
    DestReceiver *receiver = CreateDestReceiver(dest);
    SetRemoteDestReceiverParams(receiver, portal);
    receiver->rStartup(receiver, CommandType::Select, slot->tts_tupleDescriptor);
    for (int i = 0; i < rows; i++)
        receiver->receiveSlot(slot, receiver);
    receiver->rShutdown(receiver);
    receiver->rDestroy(receiver);
    EndCommand(tag, dest);
    ReadyForQuery(dest);
    return client.take_sent();
}

class RowMessages : public Template1Suite<RowMessages> {};

TEST_F(RowMessages, SelectOfAnInt8AndANullText)
{
    // The first exchange a client sees: exact bytes of every message.
    std::vector<std::string> lines = db_->run([] {
        FrontendProtocol = QX_PROTOCOL_LATEST;
        PortalData portal{};
        portal.name = "";
        TupleTableSlot *slot = make_row({{"n", INT8OID, Int64GetDatum(42)}, {"t", TEXTOID, std::nullopt}});
        std::string sent = run_statement(DestRemote, &portal, slot, 1, "SELECT 1");
        std::vector<std::string> out;
        for (const RawMessage &m : split_messages(sent))
            out.push_back(std::string(1, m.type) + " " + std::to_string(m.body.size() + 4) + " " + hex(m.body));
        for (const std::string &line : message_table(sent))
            out.push_back(line);
        return out;
    });
    std::vector<std::string> expected = {
        "T 46 0002"
        "6e00"
        "00000000"
        "0000"
        "00000014"
        "0008"
        "ffffffff"
        "0000"
        "7400"
        "00000000"
        "0000"
        "00000019"
        "ffff"
        "ffffffff"
        "0000",
        "D 16 0002000000023432ffffffff",
        "C 13 53454c454354203100",
        "Z 5 49",
        "T n:0:0:20:8:-1:0 t:0:0:25:-1:-1:0",
        "D 42|NULL",
        "C SELECT 1",
        "Z I",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(RowMessages, CurrentProtocolCasesAsATable)
{
    std::vector<std::string> lines = db_->run([] {
        FrontendProtocol = QX_PROTOCOL_LATEST;
        std::vector<std::string> out;

        // No rows still describes them.
        PortalData plain{};
        plain.name = "";
        out.push_back("no rows: " + std::to_string(message_table(run_statement(DestRemote, &plain,
            make_row({{"a", INT4OID, Int32GetDatum(1)}}), 0, "SELECT 0")).size()));
        for (const std::string &l :
             message_table(run_statement(DestRemote, &plain, make_row({{"a", INT4OID, Int32GetDatum(1)}}), 0,
                                         "SELECT 0")))
            out.push_back("  " + l);

        // Binary format: the send function's bytes; the description says format 1.
        int16 binary[] = {1, 0};
        PortalData bin{};
        bin.name = "";
        bin.resultFormats = binary;
        for (const std::string &l : message_table(run_statement(
                 DestRemote, &bin,
                 make_row({{"i", INT4OID, Int32GetDatum(42)}, {"s", TEXTOID, PointerGetDatum(cstring_to_text("x"))}}), 1,
                 "SELECT 1")))
            out.push_back("binary: " + l);

        // The extended protocol's receiver sends no description.
        for (const std::string &l : message_table(run_statement(
                 DestRemoteExecute, &plain, make_row({{"a", INT4OID, Int32GetDatum(7)}}), 2, "SELECT 2")))
            out.push_back("execute: " + l);

        // Format code 2 fails at the first row, not at start-up.
        int16 bad[] = {2};
        PortalData badp{};
        badp.name = "";
        badp.resultFormats = bad;
        {
            RawClient client;
            TupleTableSlot *slot = make_row({{"a", INT4OID, Int32GetDatum(7)}});
            DestReceiver *r = CreateDestReceiver(DestRemote);
            SetRemoteDestReceiverParams(r, &badp);
            out.push_back("bad format start-up: " + attempt([&] { r->rStartup(r, CommandType::Select,
                                                                              slot->tts_tupleDescriptor); }));
            out.push_back("bad format row: " + attempt([&] { r->receiveSlot(slot, r); }));
        }

        // Junk target entries are not columns; origins come from the others.
        {
            RawClient client;
            TupleTableSlot *slot = make_row({{"a", INT4OID, Int32GetDatum(1)}, {"b", INT4OID, Int32GetDatum(2)}});
            TargetEntry *junk = makeTargetEntry((Expr *) makeNullConst(INT4OID, -1, InvalidOid), 1, nullptr, true);
            TargetEntry *first = makeTargetEntry((Expr *) makeNullConst(INT4OID, -1, InvalidOid), 2, nullptr, false);
            first->resorigtbl = 16384;
            first->resorigcol = 3;
            TargetEntry *second = makeTargetEntry((Expr *) makeNullConst(INT4OID, -1, InvalidOid), 3, nullptr, false);
            SendRowDescriptionMessage(slot->tts_tupleDescriptor, list_make3(junk, first, second), nullptr);
            out.push_back("origins: " + message_table(client.take_sent())[0]);
        }

        // Framing of the other commands.
        {
            RawClient client;
            NullCommand(DestRemote);
            ReadyForQuery(DestDebug);
            EndCommand("SELECT 1", DestNone);
            NullCommand(DestDebug);
            out.push_back("empty query: " + hex(client.take_sent()));
        }
        return out;
    });
    std::vector<std::string> expected = {
        "no rows: 3",
        "  T a:0:0:23:4:-1:0",
        "  C SELECT 0",
        "  Z I",
        "binary: T i:0:0:23:4:-1:1 s:0:0:25:-1:-1:0",
        "binary: D \\x0000002a|x",
        "binary: C SELECT 1",
        "binary: Z I",
        "execute: D 7",
        "execute: D 7",
        "execute: C SELECT 2",
        "execute: Z I",
        "bad format start-up: ok",
        "bad format row: 22023 unsupported format code: 2 / ",
        "origins: T a:16384:3:23:4:-1:0 b:0:0:23:4:-1:0",
        "empty query: 4900000004",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(RowMessages, OlderProtocolRowsWithANullBitmap)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        FrontendProtocol = QX_PROTOCOL(2, 0);
        // Nine columns: a two-byte bitmap, the ninth column in the top bit of the second byte.
        std::vector<Column> cols;
        const char *names[] = {"c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9"};
        for (int i = 0; i < 9; i++)
            cols.push_back({names[i], INT4OID,
                            (i == 1 || i == 7) ? std::nullopt : std::optional<Datum>(Int32GetDatum(i + 1))});
        PortalData portal{};
        portal.name = "";
        out.push_back("text: " + hex(run_statement(DestRemote, &portal, make_row(cols), 1, "SELECT 1")));
        // Eight columns fill the bitmap's one byte exactly: no second byte follows.
        cols.pop_back();
        PortalData eight{};
        eight.name = "";
        out.push_back("eight: " + hex(run_statement(DestRemote, &eight, make_row(cols), 1, "SELECT 1")));

        int16 binary[] = {1};
        PortalData bin{};
        bin.name = "cur";
        bin.resultFormats = binary;
        out.push_back("binary: " + hex(run_statement(DestRemote, &bin, make_row({{"i", INT4OID, Int32GetDatum(5)}}),
                                                     1, "SELECT 1")));
        {
            RawClient client;
            NullCommand(DestRemote);
            out.push_back("empty query: " + hex(client.take_sent()));
        }
        FrontendProtocol = QX_PROTOCOL(1, 0);
        {
            RawClient client;
            ReadyForQuery(DestRemote);
            out.push_back("protocol 1 ready: " + hex(client.take_sent()));
        }
        FrontendProtocol = QX_PROTOCOL_LATEST;
        return out;
    });
    std::string desc = "54"   // 'T'
                       "0009";
    for (int i = 1; i <= 9; i++)
        desc += hex(std::string("c") + char('0' + i)) + "00" + "00000017" + "0004" + "ffffffff";
    std::string row = "44"      // 'D'
                      "be"      // columns 1..8: 2 and 8 null
                      "80";     // column 9
    for (int i : {1, 3, 4, 5, 6, 7, 9})
        row += "00000005" + hex(std::to_string(i));
    std::string desc8 = "54"
                        "0008";
    for (int i = 1; i <= 8; i++)
        desc8 += hex(std::string("c") + char('0' + i)) + "00" + "00000017" + "0004" + "ffffffff";
    std::string row8 = "44"
                       "be";
    for (int i : {1, 3, 4, 5, 6, 7})
        row8 += "00000005" + hex(std::to_string(i));
    std::vector<std::string> expected = {
        "text: " + hex(std::string("Pblank") + '\0') + desc + row + hex(std::string("CSELECT 1") + '\0') + "5a",
        "eight: " + hex(std::string("Pblank") + '\0') + desc8 + row8 + hex(std::string("CSELECT 1") + '\0') + "5a",
        "binary: " + hex(std::string("Pcur") + '\0') + "540001" + hex("i") + "00" + "00000017" + "0004" +
            "ffffffff" + "42" + "80" + "00000004" + "00000005" + hex(std::string("CSELECT 1") + '\0') + "5a",
        "empty query: 4900",
        "protocol 1 ready: ",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(RowMessages, DebugPrinterOfSingleUserMode)
{
    std::vector<std::string> lines = db_->run([] {
        ScratchDir dir;
        std::string path = dir / "out";
        fflush(stdout);
        int saved = dup(1);
        FILE *f = fopen(path.c_str(), "w");
        dup2(fileno(f), 1);
        TupleTableSlot *slot = make_row({{"n", INT4OID, Int32GetDatum(42)}, {"t", TEXTOID, std::nullopt}});
        DestReceiver *r = CreateDestReceiver(DestDebug);
        r->rStartup(r, CommandType::Select, slot->tts_tupleDescriptor);
        r->receiveSlot(slot, r);
        r->rShutdown(r);
        r->rDestroy(r);
        fflush(stdout);
        dup2(saved, 1);
        close(saved);
        fclose(f);
        FILE *in = fopen(path.c_str(), "r");
        std::vector<std::string> out;
        char line[256];
        while (fgets(line, sizeof(line), in) != nullptr) {
            std::string s(line);
            if (!s.empty() && s.back() == '\n')
                s.pop_back();
            out.push_back(s);
        }
        fclose(in);
        return out;
    });
    std::vector<std::string> expected = {
        "\t 1: n\t(typeid = 23, len = 4, typmod = -1, byval = t)",
        "\t 2: t\t(typeid = 25, len = -1, typmod = -1, byval = f)",
        "\t----",
        "\t 1: n = \"42\"\t(typeid = 23, len = 4, typmod = -1, byval = t)",
        "\t----",
    };
    EXPECT_EQ(lines, expected);
}

} // namespace
