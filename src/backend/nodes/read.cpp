/*
 * The node text form, reader: the tokenizer, the token classes and nodeRead,
 * which turns one tree of the text back into nodes (lists and values here,
 * braced nodes through the generated label dispatch parseNodeString).
 */
#include "corvex.h"

#include "miscadmin.h"
#include "nodes/readfuncs.h"
#include "nodes/value.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

/* The position in the string being read; stringToNode saves and restores it. */
static const char *qx_strtok_ptr = nullptr;

const char *qx_strtok_set_input(const char *str)
{
    const char *save = qx_strtok_ptr;
    qx_strtok_ptr = str;
    return save;
}

void *stringToNode(const char *str)
{
    const char *save = qx_strtok_set_input(str);
    void *result = nodeRead(nullptr, 0);
    qx_strtok_set_input(save);
    return result;
}

static bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

static bool is_delimiter(char c)
{
    return is_blank(c) || c == '(' || c == ')' || c == '{' || c == '}' || c == '\0';
}

const char *qx_strtok(int *length)
{
    const char *local = qx_strtok_ptr;
    if (local == nullptr) {
        *length = 0;
        return nullptr;
    }
    while (is_blank(*local))
        local++;
    if (*local == '\0') {
        *length = 0;
        qx_strtok_ptr = local;
        return nullptr;
    }
    const char *start = local;
    if (*local == '(' || *local == ')' || *local == '{' || *local == '}') {
        local++;
    } else {
        while (!is_delimiter(*local)) {
            if (*local == '\\' && local[1] != '\0')
                local++;
            local++;
        }
    }
    *length = (int) (local - start);
    if (*length == 2 && start[0] == '<' && start[1] == '>')
        *length = 0;
    qx_strtok_ptr = local;
    return start;
}

char *debackslash(const char *token, int length)
{
    char *result = (char *) palloc(length + 1);
    char *p = result;
    for (int i = 0; i < length; i++) {
        if (token[i] == '\\' && i + 1 < length)
            i++;
        *p++ = token[i];
    }
    *p = '\0';
    return result;
}

static bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

NodeTokenType nodeTokenType(const char *token, int length)
{
    if (token == nullptr || length == 0)
        return TOKEN_OTHER;
    const char *num = token;
    int numlen = length;
    if (*num == '+' || *num == '-') {
        num++;
        numlen--;
    }
    if ((numlen > 0 && is_digit(*num)) || (numlen > 1 && num[0] == '.' && is_digit(num[1]))) {
        /* An integer only when the whole token parses and fits int32. */
        char *end;
        errno = 0;
        long long val = strtoll(token, &end, 10);
        if (end != token + length || errno == ERANGE || val < INT_MIN || val > INT_MAX)
            return TOKEN_FLOAT;
        return TOKEN_INTEGER;
    }
    if (length == 1) {
        if (*token == '(')
            return TOKEN_LEFT_PAREN;
        if (*token == ')')
            return TOKEN_RIGHT_PAREN;
        if (*token == '{')
            return TOKEN_LEFT_BRACE;
    }
    if (length > 1 && token[0] == '"' && token[length - 1] == '"')
        return TOKEN_STRING;
    if (*token == 'b')
        return TOKEN_BITSTRING;
    return TOKEN_OTHER;
}

/* The rest of an integer or OID list, after its "(i" or "(o". */
static List *read_number_list(bool oids, const char *routine = __builtin_FUNCTION())
{
    List *result = NIL;
    for (;;) {
        int tok_len;
        const char *token = qx_strtok(&tok_len);
        if (token == nullptr)
            elog_as(routine, ERROR, "unterminated List structure");
        if (token[0] == ')')
            return result;
        char *end;
        errno = 0;
        if (oids) {
            unsigned long val = strtoul(token, &end, 10);
            if (end != token + tok_len || tok_len == 0 || errno == ERANGE || val > UINT_MAX)
                elog_as(routine, ERROR, "unrecognized OID: \"%.*s\"", tok_len, token);
            result = lappend_oid(result, (Oid) val);
        } else {
            long val = strtol(token, &end, 10);
            if (end != token + tok_len || tok_len == 0 || errno == ERANGE || val < INT_MIN ||
                val > INT_MAX)
                elog_as(routine, ERROR, "unrecognized integer: \"%.*s\"", tok_len, token);
            result = lappend_int(result, (int32) val);
        }
    }
}

void *nodeRead(const char *token, int tok_len)
{
    if (token == nullptr) {
        token = qx_strtok(&tok_len);
        if (token == nullptr)
            return nullptr;   /* end of the input */
    }
    /* A tree nested too deep for the stack fails cleanly here. */
    check_stack_depth();
    switch (nodeTokenType(token, tok_len)) {
    case TOKEN_LEFT_BRACE: {
        Node *result = parseNodeString();
        token = qx_strtok(&tok_len);
        if (token == nullptr || token[0] != '}')
            elog(ERROR, "did not find '}' at end of input node");
        return result;
    }
    case TOKEN_LEFT_PAREN: {
        token = qx_strtok(&tok_len);
        if (token == nullptr)
            elog(ERROR, "unterminated List structure");
        if (tok_len == 1 && token[0] == 'i')
            return read_number_list(false);
        if (tok_len == 1 && token[0] == 'o')
            return read_number_list(true);
        List *result = NIL;
        while (token[0] != ')') {
            result = lappend(result, nodeRead(token, tok_len));
            token = qx_strtok(&tok_len);
            if (token == nullptr)
                elog(ERROR, "unterminated List structure");
        }
        return result;
    }
    case TOKEN_RIGHT_PAREN:
        elog(ERROR, "unexpected right parenthesis");
        return nullptr;
    case TOKEN_OTHER:
        if (tok_len == 0)
            return nullptr;   /* "<>" */
        elog(ERROR, "unrecognized token: \"%.*s\"", tok_len, token);
        return nullptr;
    case TOKEN_INTEGER:
        return makeInteger(strtoll(token, nullptr, 10));
    case TOKEN_FLOAT:
        return makeFloat(pnstrdup(token, tok_len));
    case TOKEN_STRING:
        return makeString(debackslash(token + 1, tok_len - 2));
    case TOKEN_BITSTRING:
        return makeBitString(pnstrdup(token + 1, tok_len - 1));
    }
    return nullptr;
}
