#include "support/sql_rows.h"

#include "corvex.h"

#include "access/xact.h"
#include "support/raw_protocol.h"
#include "support/template1_backend.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "test_support.h"
#include "utils/memutils.h"

std::vector<std::string> sql_rows(const std::string &text)
{
    if (MessageContext == nullptr)
        MessageContext = AllocSetContextCreate(TopMemoryContext, "MessageContext", ALLOCSET_DEFAULT_SIZES);
    CommandDest saved_dest = whereToSendOutput;
    whereToSendOutput = DestRemote;
    std::vector<std::string> out;
    CommitTransactionCommand();
    {
        RawClient client;
        std::optional<CaughtError> err = catch_error([&] { exec_simple_query(text.c_str()); });
        if (err) {
            /* The main loop's recovery: the command ends with the abort. */
            AbortCurrentTransaction();
            xact_started = false;
        }
        for (const std::string &line : message_table(client.take_sent()))
            if (line.rfind("D ", 0) == 0)
                out.push_back(line.substr(2));
        if (err)
            out.push_back("ERROR " + err->sqlstate_text() + " " + err->message);
    }
    whereToSendOutput = saved_dest;
    StartTransactionCommand();
    return out;
}

std::string sql_value(const std::string &text)
{
    std::string joined;
    for (const std::string &line : sql_rows(text))
        joined += (joined.empty() ? "" : ", ") + line;
    return joined;
}

std::vector<std::string> sql_mismatches(const Template1 &db, const std::vector<const char *> &setup,
                                        const std::vector<SqlCase> &cases)
{
    return db.run([&] {
        std::vector<std::string> out;
        for (const char *sql : setup)
            for (const std::string &line : sql_rows(sql))
                if (line.rfind("ERROR ", 0) == 0)
                    out.push_back(std::string("set-up ") + sql + " => " + line);
        for (const SqlCase &c : cases) {
            std::string got = sql_value(c.sql);
            if (got != c.answer)
                out.push_back(std::string(c.sql) + " => " + got + " (want " + c.answer + ")");
        }
        return out;
    });
}
