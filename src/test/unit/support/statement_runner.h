// Statements run as a client's Query messages in a stand-alone backend of a
// booted cluster, outside any transaction, each reduced to one result line:
// for commands that refuse transaction blocks (databases, tablespaces,
// CLUSTER), which a test cannot run inside Template1::run.
#pragma once

#include "support/template1_backend.h"

#include <functional>
#include <string>
#include <vector>

// The outcome of one statement in this backend: "ok", or "<SQLSTATE>
// <message>" with " / <detail>" and " / hint: <hint>" when present; warnings
// and notices it raised follow as " + <message>".
std::string run_statement(const char *text);

// Runs each text in a new stand-alone backend of database db, one result
// line each; before, when given, runs first in a transaction of its own. A
// text "-- as <role>" makes the following statements run as that role ("-- as"
// alone: as the superuser again). A backend that fails gives one line
// "backend failed (status N): <output>".
std::vector<std::string> run_statements(const Template1 &cluster, const char *db, std::vector<const char *> texts,
                                        const std::function<void()> &before = {});
