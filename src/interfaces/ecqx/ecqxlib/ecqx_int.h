/*
 * The embedded-SQL run-time library's inside: the connection a call talks
 * to (a server through libzq, or a stand-in in the unit tests), the value
 * conversions between host variables and text, and the outcome records.
 */
#pragma once

#include "ecqxlib.h"

#include <cstdarg>
#include <memory>
#include <string>
#include <vector>

namespace ecqx {

/* The outcome of one command: rows of text values, or an error. */
class Result {
public:
    virtual ~Result() = default;
    virtual bool failed() const = 0;
    virtual const char *sqlstate() const = 0;
    virtual const char *message() const = 0;
    virtual int nrows() const = 0;
    virtual int ncols() const = 0;
    virtual const char *value(int row, int col) const = 0;
    virtual int length(int row, int col) const = 0;
    virtual bool isnull(int row, int col) const = 0;
    virtual const char *colname(int col) const = 0;
    virtual unsigned coltype(int col) const = 0;
    virtual int colmod(int col) const = 0;
    /* The rows a command touched (its tag's count), or -1 when it has none. */
    virtual long affected() const = 0;
    virtual unsigned oid() const = 0;
};

/* What a named connection does; the server's one goes through libzq. */
class Backend {
public:
    virtual ~Backend() = default;
    /* Runs text with parameters in text form (null for NULL). */
    virtual std::unique_ptr<Result> exec(const std::string &sql, const std::vector<const char *> &params) = 0;
    virtual std::unique_ptr<Result> prepare(const std::string &name, const std::string &sql) = 0;
    virtual std::unique_ptr<Result> exec_prepared(const std::string &name,
                                                  const std::vector<const char *> &params) = 0;
    /* The result columns of a prepared statement, without running it. */
    virtual std::unique_ptr<Result> describe(const std::string &name) = 0;
    virtual std::unique_ptr<Result> deallocate(const std::string &name) = 0;
    virtual bool in_transaction() const = 0;
    /* A server warning arrived since the last call (and is forgotten). */
    virtual bool take_warning() = 0;
};

/* Opens the server connection for a target; on failure gives null and fills state and message. */
std::unique_ptr<Backend> open_server(const char *target, const char *user, const char *passwd, std::string &state,
                                     std::string &message);

/* Adds a connection under a name and makes it current; the unit tests hand in stand-ins. */
void add_connection(const char *name, std::unique_ptr<Backend> backend, bool autocommit);

/* sqlca outcomes. */
void reset_sqlca(int lineno);
/* An error the library found: sqlcode, SQLSTATE and message (printf form). */
void raise(int lineno, long code, const char *state, const char *fmt, ...) __attribute__((format(printf, 4, 5)));
/* The server's error of a failed result. */
void raise_server(int lineno, const Result &res);
void set_warning(int which);

/* A host variable as one argument group describes it. */
struct HostVar {
    int type = 0;
    void *addr = nullptr;
    long varcharsize = 0;
    long arrsize = 0;
    long offset = 0;
    int ind_type = ECQXt_NO_INDICATOR;
    void *ind_addr = nullptr;
    long ind_arrsize = 0;
    long ind_offset = 0;
};

/* Reads the address, sizes and element size that follow a group's type code. */
void read_var(va_list *ap, int type, HostVar &v);

/*
 * The text form of element `row` of an input variable into out; isnull set
 * for a negative indicator. False (sqlca filled) when it cannot be written.
 */
bool host_to_text(int lineno, const HostVar &v, long row, std::string &out, bool &isnull);
/* Stores a value (null when text is null) into element `row`; false (sqlca filled) on error. */
bool text_to_host(int lineno, const HostVar &v, long row, const char *text, int len, bool force_indicator);

/* Descriptors keep the last result stored into them. */
bool store_into_descriptor(int lineno, const char *name, std::unique_ptr<Result> res);
bool describe_into_descriptor(int lineno, const char *name, std::unique_ptr<Result> res);
/* The input values that SET DESCRIPTOR gave, in order; false when the descriptor is unknown. */
bool descriptor_inputs(int lineno, const char *name, std::vector<std::string> &values, std::vector<bool> &nulls);

/* The Informix compatibility modes (the compat argument of the calls). */
bool informix_mode(int compat);
/* Descriptor areas (sqlda.h): addr is the address of the program's area pointer. */
bool describe_into_sqlda(int lineno, int compat, void *addr, const Result &res);
bool store_into_sqlda(int lineno, int compat, void *addr, const Result &res);
bool sqlda_inputs(int lineno, int compat, void *addr, std::vector<std::string> &values, std::vector<bool> &nulls);

/*
 * The parameters of a prepared statement as a description: one column per
 * row of types (each a type oid), named "$1", "$2", ...; no rows.
 */
std::unique_ptr<Result> parameter_description(std::unique_ptr<Result> types);

/* The length a column's type declares (character and bit strings), else -1. */
int declared_length(unsigned type, int mod);

/* The C name of a type code, for messages. */
const char *ecqx_type_name_of(int type);

/* Type oids of the server's built-in types the descriptor items report. */
int sql_type_code(unsigned oid);

} // namespace ecqx
