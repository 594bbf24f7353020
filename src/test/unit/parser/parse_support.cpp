/*
 * Turns scanner and raw parser runs into plain values that tests can compare. Reports come back
 * either through the recovery point of catch_parse_error or, below ERROR, through a log hook that
 * fills a file-level list. scan_all drives the scanner to its end and copies each token out.
 * parse_to_text runs the raw parser and passes each tree to tree_text, which recurses through
 * lists and picks the writer for each node.
 */
#include "parse_support.h"

#include "test_support.h"
#include "utils/memutils.h"

std::optional<ParseReport> catch_parse_error(const std::function<void()> &fn)
{
    std::optional<CaughtError> err = catch_error(fn);
    if (!err)
        return std::nullopt;
    return ParseReport{err->level, err->sqlstate_text(), err->message, err->hint, err->position};
}

// Set only while collect_messages runs, because the hook takes no argument that could carry the
// list. It points to a local of that call, so calls must not nest.
static std::vector<ParseReport> *collected;

static void collect_hook(ErrorData *edata)
{
    // An ERROR is left to the recovery point, which reports it by itself.
    if (edata->level >= ERROR || collected == nullptr)
        return;
    ParseReport r;
    r.level = edata->level;
    r.sqlstate = unpack_sql_state(edata->sqlstate);
    r.message = edata->message ? edata->message : "";
    r.hint = edata->hint ? edata->hint : "";
    r.position = edata->cursor_pos;
    collected->push_back(r);
    // With both flags cleared, a collected message goes to neither the server log nor the client.
    edata->to_server = false;
    edata->to_client = false;
}

std::vector<ParseReport> collect_messages(const std::function<void()> &fn)
{
    std::vector<ParseReport> messages;
    emit_log_hook_type saved = emit_log_hook;
    int saved_level = log_min_messages;
    log_min_messages = DEBUG1; /* notices reach the hook too */
    collected = &messages;
    emit_log_hook = collect_hook;
    (void) catch_parse_error(fn);
    // Reached even when fn raised an ERROR, since catch_parse_error returns normally then;
    // otherwise the hook would outlive the list it fills.
    emit_log_hook = saved;
    log_min_messages = saved_level;
    collected = nullptr;
    return messages;
}

std::vector<ScannedToken> scan_all(const char *text)
{
    std::vector<ScannedToken> tokens;
    ScannerWorkspace workspace;
    core_yyscan_t scanner = scanner_init(text, &workspace, ScanKeywords, NumScanKeywords);
    for (;;) {
        core_YYSTYPE value;
        int location;
        int code = core_yylex(&value, &location, scanner);
        if (code == 0)
            break;
        std::string v;
        switch (code) {
        case TK_INTEGER_LITERAL:
        case TK_PARAMETER_REF:
            v = std::to_string(value.ival);
            break;
        case TK_IDENTIFIER:
        case TK_FLOAT_LITERAL:
        case TK_STRING_LITERAL:
        case TK_BIT_LITERAL:
        case TK_HEX_LITERAL:
        case TK_OPERATOR_SYMBOL:
            v = value.str;
            break;
        default:
            // The keyword codes form one unbroken range. Codes outside it that have no case above,
            // such as '-' or TK_DOUBLE_DOT, keep an empty text.
            if (code >= TK_ABORT && code <= TK_ZONE)
                v = value.keyword;
            break;
        }
        tokens.push_back({code, v, location});
    }
    scanner_finish(scanner);
    return tokens;
}

static std::string node_text(const void *node)
{
    char *s = nodeToString(node);
    std::string result(s);
    pfree(s);
    return result;
}

// The statements have no text form of their own: they and the parts only
// they hold are written field by field (statement_text.cpp), and the lists
// holding them item by item; everything else in its text form.
std::string tree_text(const Node *node)
{
    if (node == nullptr)
        return "<>";
    if (IsA(node, List)) {
        std::string text = "(";
        ListItem *cell;
        foreach (cell, (const List *) node) {
            // A size above 1 means an item already follows the parenthesis, so an empty list gives
            // "()" without a space.
            if (text.size() > 1)
                text += " ";
            text += tree_text((const Node *) lfirst(cell));
        }
        return text + ")";
    }
    std::string text = statement_text(node);
    return text.empty() ? node_text(node) : text;
}

std::vector<std::string> parse_to_text(const char *text)
{
    std::vector<std::string> result;
    List *trees = raw_parser(text);
    ListItem *cell;
    foreach (cell, trees)
        result.push_back(tree_text((const Node *) lfirst(cell)));
    return result;
}
