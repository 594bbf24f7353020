/*
 * The access file and the user-name map file: the tokenizer they share, the
 * access-rule parser and loader, the rule lookup for a connection, and the
 * map check.
 */
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "libzq/hba.h"
#include "libzq/be-secure.h"
#include "libzq/ifaddr.h"
#include "libzq/libzq-be.h"
#include "mb/qx_wchar.h"
#include "nodes/list.h"
#include "port/path.h"
#include "port/strcase.h"
#include "regex/regex.h"
#include "replication/walsender.h"
#include "storage/fd.h"
#include "utils/acl.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/regexp.h"

#include <netinet/in.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstring>

// The rules in force, in file order, which is the order check_hba tries them. load_hba fills this
// list and its context together, and only once a whole file has been accepted, so a refused reload
// leaves the previous pair untouched. The rules and their strings live in parsed_hba_context;
// deleting that context frees them in one go.
List *parsed_hba_lines = nullptr;
MemoryContext parsed_hba_context = nullptr;
// The map file is kept as raw tokens, not parsed rules: a list of lines, each a list of fields,
// each a list of AccessFileToken. ident_line_nums runs parallel to it, entry for entry, because
// blank and comment lines leave no entry and positions in the list therefore differ from line
// numbers. Both lists live in ident_context.
List *ident_lines = nullptr;
List *ident_line_nums = nullptr;
MemoryContext ident_context = nullptr;

namespace {

/* A token holds at most this many characters; a longer one makes its line an error. */
constexpr int MAX_TOKEN = 256;

/* Included files may include others, but not without end. */
constexpr int MAX_INCLUSION_DEPTH = 10;
// Counts the inclusions now being read, one inside another. tokenize_inc_file raises it around its
// call to tokenize_file, which can come back to tokenize_inc_file through next_field_expand. A
// file that includes itself is thus opened at depths 0 to 9 and refused at depth 10, instead of
// recursing until memory or file handles run out.
int inclusion_depth = 0;

// Belongs inside an ereport argument list; it adds the file and line to a report whose message
// says only what is wrong.
#define LINE_CONTEXT(line, file) errcontext("line %d of configuration file \"%s\"", (line), (file))

// The newline is left out on purpose of use: next_token and its callers treat it as the end of the
// line, not as a separator. The carriage return is in, so a file with CRLF line ends does not get
// a stray character on the last token of each line.
bool is_blank(int c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// Quoting takes a word's special meaning away: all is the keyword, while "all" in double quotes
// names a database or role called all. Tests of token text by plain strcmp ignore that difference,
// so use this one wherever a name could collide with a keyword.
bool token_is_keyword(const AccessFileToken *token, const char *keyword)
{
    return !token->quoted && strcmp(token->text, keyword) == 0;
}

/*
 * Reads one token into buf (MAX_TOKEN bytes). False when the line ended
 * before any token. *too_long is set when the token was cut at the limit
 * (the rest of the line is then gone).
 */
bool next_token(FILE *fp, char *buf, bool *initial_quote, bool *terminating_comma, bool *too_long)
{
    // buf moves as characters are stored, so comparing it with start_buf tells whether anything
    // has been stored yet.
    char *start_buf = buf;
    // Two bytes of the buffer are held back, one of them for the terminating zero, so the longest
    // token has 256 - 2 = 254 characters. The reports about overlong tokens print the same
    // MAX_TOKEN - 2.
    char *end_buf = buf + (MAX_TOKEN - 2);
    bool in_quote = false;
    bool was_quote = false;
    // Needed besides the stored length because an empty pair of quotes is a real token with no
    // characters; without this flag it would look like the end of the line.
    bool saw_quote = false;
    int c;

    *initial_quote = false;
    *terminating_comma = false;
    *too_long = false;

    // Commas are skipped here too, because the comma that ended the previous token was pushed back
    // into the stream. For "a, b" the first call returns a with *terminating_comma set, and the
    // second skips the comma and the blank and returns b.
    while ((c = getc(fp)) != EOF && (is_blank(c) || c == ','))
        ;
    if (c == EOF || c == '\n') {
        *buf = '\0';
        // The newline has been consumed at this point, so the next call starts on the following
        // line.
        return false;
    }

    // Blanks are part of the token while a quote is open, but a newline ends it even then, so an
    // unclosed quote cannot swallow the following lines.
    while (c != EOF && c != '\n' && (!is_blank(c) || in_quote)) {
        if (c == '#' && !in_quote) {
            while ((c = getc(fp)) != EOF && c != '\n')
                ;
            /* A comment alone ends the line here; after a token the newline ends it next time. */
            if (c != EOF && buf == start_buf && !saw_quote) {
                *buf = '\0';
                return false;
            }
            // The newline that ended the comment is still in c and is pushed back below, so the
            // token in front of the comment is returned first.
            break;
        }

        if (buf >= end_buf) {
            *buf = '\0';
            ereport(LOG, (errcode(ERRCODE_CONFIG_FILE_ERROR),
                          errmsg("authentication file token too long, skipping: \"%s\"", start_buf)));
            // Dropping the rest of the line keeps the tail of the token from being read as further
            // fields. The newline stays in c and is pushed back, so line counting goes on as
            // usual.
            while ((c = getc(fp)) != EOF && c != '\n')
                ;
            *too_long = true;
            break;
        }

        // Inside quotes a comma is an ordinary character, which is how a single value can contain
        // one.
        if (c == ',' && !in_quote) {
            *terminating_comma = true;
            break;
        }

        // A quote character is stored only as the second of a doubled pair. With "a""b" the
        // opening quote is dropped, a is stored, the next quote closes and sets was_quote, the one
        // after it is stored and reopens, b is stored, and the last quote closes: the token is
        // a"b.
        if (c != '"' || was_quote)
            *buf++ = static_cast<char>(c);

        /* Two double quotes inside quotes stand for one. */
        if (in_quote && c == '"')
            was_quote = !was_quote;
        else
            was_quote = false;

        if (c == '"') {
            // A doubled quote toggles this twice, off and on again, so the text after it is still
            // inside the quotes.
            in_quote = !in_quote;
            saw_quote = true;
            // Only a quote ahead of the first stored character marks the token as quoted. In
            // name="some value" the quotes merely protect the blank, and the token counts as
            // unquoted.
            if (buf == start_buf)
                *initial_quote = true;
        }
        c = getc(fp);
    }

    // The delimiter goes back so that the next call sees it: a newline then makes that call return
    // false, which is how the callers learn that the line is over.
    if (c != EOF)
        ungetc(c, fp);
    *buf = '\0';
    return saw_quote || buf > start_buf;
}

AccessFileToken *make_hba_token(const char *text, bool quoted, bool too_long)
{
    // The token and its text are allocated in the current memory context, so the caller's context
    // decides how long they live.
    auto *token = static_cast<AccessFileToken *>(palloc0(sizeof(AccessFileToken)));
    token->text = pstrdup(text);
    token->quoted = quoted;
    token->too_long = too_long;
    return token;
}

AccessFileToken *copy_hba_token(const AccessFileToken *in)
{
    // Used to carry a token from a tokenizer context that is about to be deleted into the one that
    // must outlive it.
    return make_hba_token(in->text, in->quoted, in->too_long);
}

/* Options whose values are secrets: a file holding one must be private to the server's owner. */
constexpr const char *secret_options[] = {"ldapbindpasswd=", "radiussecret="};

/* Set when an included file gives away a secret; the access file then fails to load. */
bool included_secret_exposed = false;

/* Whether any token of the tokenized file sets an option that holds a secret. */
bool holds_secret(List *lines)
{
    ListItem *line;
    foreach (line, lines) {
        ListItem *field;
        foreach (field, static_cast<List *>(lfirst(line))) {
            ListItem *cell;
            foreach (cell, static_cast<List *>(lfirst(field))) {
                // The text is compared without its quotes, so quoting the value or the whole
                // option does not hide it. The prefixes include the equals sign, so a longer
                // option name that merely starts the same way does not match.
                const char *text = static_cast<AccessFileToken *>(lfirst(cell))->text;
                for (const char *prefix : secret_options)
                    if (strncmp(text, prefix, strlen(prefix)) == 0)
                        return true;
            }
        }
    }
    return false;
}

/* Whether file (tokenized into lines) holds a secret that group or others may read; reported. */
bool exposes_secret(const char *filename, FILE *file, List *lines)
{
    struct stat st;
    // fstat looks at the open file rather than the path, so the mode belongs to the very file
    // whose tokens were read. Any group or other permission bit counts, not just the read bits:
    // 0600 passes, 0640 does not. The tokens are searched last, when the mode has already called
    // for it.
    if (fstat(fileno(file), &st) != 0 || (st.st_mode & (S_IRWXG | S_IRWXO)) == 0 || !holds_secret(lines))
        return false;
    ereport(LOG, (errcode(ERRCODE_CONFIG_FILE_ERROR),
                  errmsg("configuration file \"%s\" holds a secret but group or others may read it", filename),
                  errhint("Make the file readable by the server's owner only (mode 0600).")));
    return true;
}

// Returns tokens with the contents of the included file appended. The included file's lines and
// fields are flattened: a file with a, b on one line and c on the next adds three tokens to the
// one field that named it, just as if a,b,c had been written there. The result must be taken from
// the return value, since lappend may hand back a new list.
List *tokenize_inc_file(List *tokens, const char *outer_filename, const char *inc_filename)
{
    char *inc_fullname;
    if (is_absolute_path(inc_filename)) {
        inc_fullname = pstrdup(inc_filename);
    } else {
        // A relative name is taken from the directory of the file that contains the inclusion, not
        // from the server's working directory. get_parent_directory cuts its argument in place,
        // hence the copy.
        char *dir = pstrdup(outer_filename);
        get_parent_directory(dir);
        inc_fullname = psprintf("%s/%s", dir, inc_filename);
        pfree(dir);
        canonicalize_path(inc_fullname);
    }

    if (inclusion_depth >= MAX_INCLUSION_DEPTH) {
        ereport(LOG, (errcode(ERRCODE_CONFIG_FILE_ERROR),
                      errmsg("could not open secondary authentication file \"@%s\" as \"%s\": "
                             "nested too deeply",
                             inc_filename, inc_fullname)));
        pfree(inc_fullname);
        return tokens;
    }

    // The file must stay open past tokenizing, because exposes_secret examines it through its
    // descriptor.
    FILE *inc_file = AllocateFile(inc_fullname, "r");
    if (inc_file == nullptr) {
        ereport(LOG, (errcode_for_file_access(),
                      errmsg("could not open secondary authentication file \"@%s\" as \"%s\": %m",
                             inc_filename, inc_fullname)));
        pfree(inc_fullname);
        return tokens;
    }

    List *inc_lines;
    List *inc_line_nums;
    inclusion_depth++;
    // The included file's tokens arrive in a context of their own, which this function must
    // delete.
    MemoryContext inc_context = tokenize_file(inc_fullname, inc_file, &inc_lines, &inc_line_nums);
    inclusion_depth--;
    // The finding is kept in a variable because it has to pass up through several levels of
    // tokenizing that return only lists; load_hba reads it at the end.
    if (exposes_secret(inc_fullname, inc_file, inc_lines))
        included_secret_exposed = true;
    FreeFile(inc_file);
    pfree(inc_fullname);

    ListItem *line;
    foreach (line, inc_lines) {
        ListItem *field;
        foreach (field, static_cast<List *>(lfirst(line))) {
            ListItem *token;
            foreach (token, static_cast<List *>(lfirst(field)))
                tokens = lappend(tokens, copy_hba_token(static_cast<AccessFileToken *>(lfirst(token))));
        }
    }
    // Deletes the originals, so this has to follow the loop above, which copied each token into
    // the including file's context.
    MemoryContextDelete(inc_context);
    return tokens;
}

/* Reads one field (tokens joined by commas, inclusions expanded); NIL when the line has ended. */
List *next_field_expand(const char *filename, FILE *file)
{
    char buf[MAX_TOKEN];
    bool quoted;
    bool trailing_comma;
    bool too_long;
    List *tokens = NIL;

    do {
        if (!next_token(file, buf, &quoted, &trailing_comma, &too_long))
            break;
        // Only an unquoted @ with a name behind it includes a file. A lone @ and a quoted "@name"
        // are ordinary tokens. An overlong token is kept as it is, with its mark, so that its line
        // is refused later instead of a cut-off file name being opened.
        if (!quoted && buf[0] == '@' && buf[1] != '\0' && !too_long)
            tokens = tokenize_inc_file(tokens, filename, buf + 1);
        else
            tokens = lappend(tokens, make_hba_token(buf, quoted, too_long));
    } while (trailing_comma);

    return tokens;
}

/* The report for a rule refused at line_num of the access file, with an optional hint. */
#define HBA_REFUSE(line_num, ...)                                                                  \
    ereport(LOG, (errcode(ERRCODE_CONFIG_FILE_ERROR), errmsg(__VA_ARGS__),                          \
                  LINE_CONTEXT((line_num), HbaFileName)))
// Reports at LOG level, as HBA_REFUSE does, so control comes back and the caller must itself
// return failure. That lets load_hba go on and report the other bad lines of the file. The hint
// stands before the message because the message takes the variable arguments.
#define HBA_REFUSE_HINT(line_num, hint, ...)                                                       \
    ereport(LOG, (errcode(ERRCODE_CONFIG_FILE_ERROR), errmsg(__VA_ARGS__), errhint(hint),           \
                  LINE_CONTEXT((line_num), HbaFileName)))

// Gives each method its own bit so that a set of methods fits in one word. That holds only while
// the numbers in AuthMethod stay within 0 to 31, since shifting a 32-bit value further is
// undefined.
constexpr uint32 method_bit(AuthMethod method)
{
    return 1u << static_cast<int>(method);
}

// The kind selects how parse_hba_auth_opt converts the value and what type it writes at the
// option's offset: Text and Map write a char pointer, Flag a bool, Port an int32. The other kinds
// have code of their own.
enum class OptionKind { Text, Flag, Port, Map, ClientCert, RadiusServer, RadiusIdentifier };

/* One option of a rule: the methods that take it (and their names in the report), and where it goes. */
struct OptionSpec {
    // Compared exactly and with regard to case against the part of the option before the equals
    // sign.
    const char *name;
    uint32 methods;
    const char *method_names;
    OptionKind kind;
    // Position of the target field in AccessFileLine. The write goes through a cast, so the
    // compiler cannot notice a field whose type does not fit the kind; a Text entry pointing at a
    // bool would overwrite its neighbours.
    size_t offset;
};

constexpr uint32 ldap_only = method_bit(AuthMethodLDAP);
constexpr uint32 krb_family = method_bit(AuthMethodKrb5) | method_bit(AuthMethodGSS) | method_bit(AuthMethodSSPI);
constexpr uint32 radius_only = method_bit(AuthMethodRADIUS);

#define FIELD(name) offsetof(AccessFileLine, name)

// To add an option, add an entry whose kind fits the type of its field. clientcert has no method
// set because it depends on the connection type; parse_hba_auth_opt deals with it before the
// method test, which would otherwise refuse it and print a null method list.
const OptionSpec option_specs[] = {
    {"map",
     method_bit(AuthMethodIdent) | method_bit(AuthMethodPeer) | krb_family | method_bit(AuthMethodCert),
     "ident, peer, krb5, gssapi, sspi, and cert", OptionKind::Map, FIELD(map)},
    {"clientcert", 0, nullptr, OptionKind::ClientCert, FIELD(clientcert)},
    {"pamservice", method_bit(AuthMethodPAM), "pam", OptionKind::Text, FIELD(pamservice)},
    {"ldaptls", ldap_only, "ldap", OptionKind::Flag, FIELD(ldaptls)},
    {"ldapserver", ldap_only, "ldap", OptionKind::Text, FIELD(ldapserver)},
    {"ldapport", ldap_only, "ldap", OptionKind::Port, FIELD(ldapport)},
    {"ldapbinddn", ldap_only, "ldap", OptionKind::Text, FIELD(ldapbinddn)},
    {"ldapbindpasswd", ldap_only, "ldap", OptionKind::Text, FIELD(ldapbindpasswd)},
    {"ldapsearchattribute", ldap_only, "ldap", OptionKind::Text, FIELD(ldapsearchattribute)},
    {"ldapbasedn", ldap_only, "ldap", OptionKind::Text, FIELD(ldapbasedn)},
    {"ldapprefix", ldap_only, "ldap", OptionKind::Text, FIELD(ldapprefix)},
    {"ldapsuffix", ldap_only, "ldap", OptionKind::Text, FIELD(ldapsuffix)},
    {"krb_server_hostname", method_bit(AuthMethodKrb5), "krb5", OptionKind::Text, FIELD(krb_server_hostname)},
    {"krb_realm", krb_family, "krb5, gssapi, and sspi", OptionKind::Text, FIELD(krb_realm)},
    {"include_realm", krb_family, "krb5, gssapi, and sspi", OptionKind::Flag, FIELD(include_realm)},
    {"radiusserver", radius_only, "radius", OptionKind::RadiusServer, FIELD(radiusserver)},
    {"radiusport", radius_only, "radius", OptionKind::Port, FIELD(radiusport)},
    {"radiussecret", radius_only, "radius", OptionKind::Text, FIELD(radiussecret)},
    {"radiusidentifier", radius_only, "radius", OptionKind::RadiusIdentifier, FIELD(radiusidentifier)},
};

#undef FIELD

} // namespace

// Stores one option in the rule, or reports it and returns false. The rule's connection type and
// method must already be set, because both decide whether an option is allowed. Strings are copied
// into the current memory context, which has to be the one that holds the rule. When an option is
// given twice, the later value replaces the earlier.
bool parse_hba_auth_opt(const char *name, const char *val, AccessFileLine *line, int line_num)
{
    const OptionSpec *spec = nullptr;
    for (const auto &candidate : option_specs)
        if (strcmp(candidate.name, name) == 0) {
            spec = &candidate;
            break;
        }
    if (spec == nullptr) {
        HBA_REFUSE(line_num, "unrecognized authentication option name: \"%s\"", name);
        return false;
    }

    char *base = reinterpret_cast<char *>(line);
    if (spec->kind == OptionKind::ClientCert) {
        // A client certificate can only be asked for during an SSL handshake, and hostssl is the
        // one row type that guarantees there was one.
        if (line->connection_type != HbaConnHostSSL) {
            HBA_REFUSE(line_num, "clientcert can only be configured for \"hostssl\" rows");
            return false;
        }
        if (strcmp(val, "1") == 0) {
            // Without a loaded root store no client certificate could be verified, so the rule is
            // refused at load time rather than failing at every login.
            if (!secure_loaded_verify_locations()) {
                HBA_REFUSE_HINT(line_num, "Make sure the configuration parameter \"ssl_ca_file\" is set.",
                                "client certificates can only be checked if a root certificate store is "
                                "available");
                return false;
            }
            line->clientcert = true;
        } else {
            // With cert the certificate is the login itself, so switching it off would contradict
            // the method. This branch is taken for every value other than 1.
            if (line->method == AuthMethodCert) {
                HBA_REFUSE(line_num, "clientcert can not be set to 0 when using \"cert\" authentication");
                return false;
            }
            line->clientcert = false;
        }
        return true;
    }

    // The method's bit is looked up in the option's set. For a rule with md5, ldapserver has only
    // the LDAP bit, the result is 0, and the option is refused with the list of methods that take
    // it.
    if ((spec->methods & method_bit(line->method)) == 0) {
        HBA_REFUSE(line_num, "authentication option \"%s\" is only valid for authentication methods %s", name,
                   spec->method_names);
        return false;
    }

    switch (spec->kind) {
    case OptionKind::Map:
    case OptionKind::Text:
        *reinterpret_cast<char **>(base + spec->offset) = pstrdup(val);
        break;
    case OptionKind::Flag:
        *reinterpret_cast<bool *>(base + spec->offset) = strcmp(val, "1") == 0;
        break;
    case OptionKind::Port: {
        // strtol gives 0 for text that does not start with a number, so the one test for 0 refuses
        // both such text and a written 0.
        int32 port = static_cast<int32>(strtol(val, nullptr, 10));
        if (port == 0) {
            // Both ports share this kind; the offset tells which of the two options is being
            // reported.
            if (spec->offset == offsetof(AccessFileLine, ldapport))
                HBA_REFUSE(line_num, "invalid LDAP port number: \"%s\"", val);
            else
                HBA_REFUSE(line_num, "invalid RADIUS port number: \"%s\"", val);
            return false;
        }
        *reinterpret_cast<int32 *>(base + spec->offset) = port;
        break;
    }
    case OptionKind::RadiusServer: {
        struct addrinfo hints;
        memset(&hints, 0, sizeof(hints));
        hints.ai_socktype = SOCK_DGRAM;
        hints.ai_family = AF_UNSPEC;
        struct addrinfo *result = nullptr;
        // The lookup only proves that the name resolves while the file is loaded. The addresses
        // are thrown away and the name is what the rule keeps.
        int ret = qx_getaddrinfo_all(val, nullptr, &hints, &result);
        if (ret != 0 || result == nullptr) {
            HBA_REFUSE(line_num, "could not translate RADIUS server name \"%s\" to address: %s", val,
                       gai_strerror(ret));
            if (result != nullptr)
                qx_freeaddrinfo_all(hints.ai_family, result);
            return false;
        }
        qx_freeaddrinfo_all(hints.ai_family, result);
        line->radiusserver = pstrdup(val);
        break;
    }
    case OptionKind::RadiusIdentifier:
        /* One attribute carries it, and an attribute's length byte counts its two header bytes. */
        if (strlen(val) > RADIUS_MAX_ATTRIBUTE_VALUE) {
            HBA_REFUSE(line_num, "RADIUS identifier \"%s\" is longer than %d bytes", val, RADIUS_MAX_ATTRIBUTE_VALUE);
            return false;
        }
        line->radiusidentifier = pstrdup(val);
        break;
    // Handled and returned from above; the case is listed so that the switch names every kind.
    case OptionKind::ClientCert:
        break;
    }
    return true;
}

namespace {

/* Resolves text as a numeric address of any family into *out; 0 or the resolver's code. */
int resolve_numeric(const char *text, struct sockaddr_storage *out)
{
    struct addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    // Forbids a name lookup: text that is not a numeric address comes back at once as EAI_NONAME.
    // parse_hba_address relies on that code to tell a host name from a mistyped address, and
    // loading the rules does not wait for DNS here.
    hints.ai_flags = AI_NUMERICHOST;
    hints.ai_family = AF_UNSPEC;
    struct addrinfo *result = nullptr;
    int ret = qx_getaddrinfo_all(text, nullptr, &hints, &result);
    // Success without a result is turned into EAI_NONAME, so that 0 means *out has been filled.
    if (ret == 0 && result != nullptr)
        memcpy(out, result->ai_addr, result->ai_addrlen);
    else if (ret == 0)
        ret = EAI_NONAME;
    if (result != nullptr)
        qx_freeaddrinfo_all(hints.ai_family, result);
    return ret;
}

/* Parses the address field (and the mask field after it, when one is due); false when refused. */
bool parse_hba_address(ListItem **field, AccessFileLine *parsedline, int line_num)
{
    *field = lnext(*field);
    if (*field == nullptr) {
        HBA_REFUSE(line_num, "end-of-line before IP address specification");
        return false;
    }
    // The tokenizer stores no empty fields, so the first token can be taken without a test once
    // the field exists.
    List *tokens = static_cast<List *>(lfirst(*field));
    if (list_length(tokens) > 1) {
        HBA_REFUSE_HINT(line_num, "Specify one address range per line.",
                        "multiple values specified for host address");
        return false;
    }
    auto *token = static_cast<AccessFileToken *>(linitial(tokens));

    // The three keywords need no mask, so they return with field still on the address and the
    // caller's next step finds the method. In quotes the same words go on below and are treated as
    // host names.
    if (token_is_keyword(token, "all")) {
        parsedline->address_match = HbaAddressAll;
        return true;
    }
    if (token_is_keyword(token, "samehost")) {
        parsedline->address_match = HbaAddressSameHost;
        return true;
    }
    if (token_is_keyword(token, "samenet")) {
        parsedline->address_match = HbaAddressSameNet;
        return true;
    }

    parsedline->address_match = HbaAddressCompare;
    // The slash is overwritten in a copy, which leaves token->text whole for the reports further
    // down. A field of the form addr/24 splits into addr and 24.
    char *str = pstrdup(token->text);
    char *cidr_slash = strchr(str, '/');
    if (cidr_slash != nullptr)
        *cidr_slash = '\0';

    int ret = resolve_numeric(str, &parsedline->address);
    // Not numeric means a host name. It is only recorded here; check_hostname resolves and
    // compares it when a client connects.
    if (ret == EAI_NONAME) {
        parsedline->host_name = pstrdup(str);
    } else if (ret != 0) {
        HBA_REFUSE(line_num, "invalid IP address \"%s\": %s", str, gai_strerror(ret));
        return false;
    }

    if (cidr_slash != nullptr) {
        // A prefix length says how many bits of an address to compare, which has no meaning for a
        // name.
        if (parsedline->host_name != nullptr) {
            HBA_REFUSE(line_num, "specifying both host name and CIDR mask is invalid: \"%s\"", token->text);
            return false;
        }
        // The address family decides how many bits a mask may have, so the address has to be
        // resolved first.
        if (qx_sockaddr_cidr_mask(&parsedline->mask, cidr_slash + 1, parsedline->address.ss_family) < 0) {
            HBA_REFUSE(line_num, "invalid CIDR mask in address \"%s\"", token->text);
            return false;
        }
        return true;
    }
    // A host name has no mask field after it. Going on would take the method keyword for a
    // netmask.
    if (parsedline->host_name != nullptr)
        return true;

    *field = lnext(*field);
    if (*field == nullptr) {
        HBA_REFUSE_HINT(line_num,
                        "Specify an address range in CIDR notation, or provide a separate netmask.",
                        "end-of-line before netmask specification");
        return false;
    }
    tokens = static_cast<List *>(lfirst(*field));
    if (list_length(tokens) > 1) {
        HBA_REFUSE(line_num, "multiple values specified for netmask");
        return false;
    }
    token = static_cast<AccessFileToken *>(linitial(tokens));
    ret = resolve_numeric(token->text, &parsedline->mask);
    if (ret != 0) {
        HBA_REFUSE(line_num, "invalid IP mask \"%s\": %s", token->text, gai_strerror(ret));
        return false;
    }
    // check_ip later applies the mask to the address as one family, so an IPv4 address with an
    // IPv6 mask could not be compared.
    if (parsedline->mask.ss_family != parsedline->address.ss_family) {
        HBA_REFUSE(line_num, "IP address and mask do not match");
        return false;
    }
    return true;
}

/* The method keyword's number, or -1 (reported) when refused. */
int parse_hba_method(const AccessFileToken *token, int connection_type, int line_num)
{
    // The keyword is compared without regard to quotes, since no user-chosen name can stand in
    // this field.
    const char *text = token->text;
    if (strcmp(text, "trust") == 0)
        return AuthMethodTrust;
    // On a local row ident is taken as peer. The check in parse_hba_line that refuses peer on
    // network rows therefore concerns only a peer that was written out, as ident becomes
    // AuthMethodIdent there.
    if (strcmp(text, "ident") == 0)
        return connection_type == HbaConnLocal ? AuthMethodPeer : AuthMethodIdent;
    if (strcmp(text, "peer") == 0)
        return AuthMethodPeer;
    if (strcmp(text, "password") == 0)
        return AuthMethodPassword;
    if (strcmp(text, "reject") == 0)
        return AuthMethodReject;
    if (strcmp(text, "md5") == 0) {
        if (Db_user_namespace) {
            HBA_REFUSE(line_num, "MD5 authentication is not supported when \"db_user_namespace\" is enabled");
            return -1;
        }
        return AuthMethodMD5;
    }
    if (strcmp(text, "cert") == 0)
        return AuthMethodCert;
    if (strcmp(text, "radius") == 0)
        return AuthMethodRADIUS;

    /* Methods that need a library this build may leave out; sspi exists only on another platform. */
    static constexpr struct {
        const char *name;
        AuthMethod method;
        bool built;
    } optional_methods[] = {
        {"krb5", AuthMethodKrb5, auth_method_built(AuthMethodKrb5)},
        {"gss", AuthMethodGSS, auth_method_built(AuthMethodGSS)},
        {"sspi", AuthMethodSSPI, false},
        {"pam", AuthMethodPAM, auth_method_built(AuthMethodPAM)},
        {"ldap", AuthMethodLDAP, auth_method_built(AuthMethodLDAP)},
    };
    // A known method that is not built in gets a different report from a misspelt one, so the
    // administrator can tell a build matter from a typing error.
    for (const auto &m : optional_methods)
        if (strcmp(text, m.name) == 0) {
            if (m.built)
                return m.method;
            HBA_REFUSE(line_num, "invalid authentication method \"%s\": not supported by this build", text);
            return -1;
        }
    HBA_REFUSE(line_num, "invalid authentication method \"%s\"", text);
    return -1;
}

/* Whether the options of a parsed rule are complete for its method (step after the options); reported when not. */
bool check_hba_requirements(const AccessFileLine *line, int line_num)
{
    // An option written with an empty value is stored as an empty string, not as null; this treats
    // both as not set.
    auto set = [](const char *v) { return v != nullptr && v[0] != '\0'; };
    constexpr const char *requires_msg = "authentication method \"%s\" requires argument \"%s\" to be set";
    // LDAP rules come in two exclusive forms: ldapprefix and/or ldapsuffix, or ldapbasedn with its
    // optional companions. A rule with only ldapserver and ldapbinddn has neither prefix nor
    // suffix, so it reaches the second branch and is refused there for want of ldapbasedn.
    if (line->method == AuthMethodLDAP) {
        if (line->ldapserver == nullptr) {
            HBA_REFUSE(line_num, requires_msg, "ldap", "ldapserver");
            return false;
        }
        if (line->ldapprefix != nullptr || line->ldapsuffix != nullptr) {
            if (line->ldapbasedn != nullptr || line->ldapbinddn != nullptr || line->ldapbindpasswd != nullptr ||
                line->ldapsearchattribute != nullptr) {
                HBA_REFUSE(line_num, "cannot use ldapbasedn, ldapbinddn, ldapbindpasswd, or ldapsearchattribute "
                                     "together with ldapprefix");
                return false;
            }
        } else if (line->ldapbasedn == nullptr) {
            HBA_REFUSE(line_num, "authentication method \"ldap\" requires argument \"ldapbasedn\", \"ldapprefix\", "
                                 "or \"ldapsuffix\" to be set");
            return false;
        }
        /* Without StartTLS the role's password crosses the network to the directory readable by anyone. */
        if (!line->ldaptls)
            ereport(WARNING, (errcode(ERRCODE_CONFIG_FILE_ERROR),
                              errmsg("\"ldap\" authentication without \"ldaptls=1\" sends passwords to the LDAP "
                                     "server in clear text"),
                              LINE_CONTEXT(line_num, HbaFileName)));
    }
    if (line->method == AuthMethodRADIUS) {
        if (line->radiusserver == nullptr) {
            HBA_REFUSE(line_num, requires_msg, "radius", "radiusserver");
            return false;
        }
        if (line->radiussecret == nullptr) {
            HBA_REFUSE(line_num, requires_msg, "radius", "radiussecret");
            return false;
        }
    }
    /* Without either option a ticket of any realm the key table trusts passes as the bare user name. */
    if ((line->method == AuthMethodKrb5 || line->method == AuthMethodGSS) && !line->include_realm &&
        !set(line->krb_realm))
        ereport(WARNING, (errcode(ERRCODE_CONFIG_FILE_ERROR),
                          errmsg("\"%s\" authentication with neither \"include_realm\" nor \"krb_realm\" set accepts "
                                 "a principal of any realm",
                                 line->method == AuthMethodKrb5 ? "krb5" : "gss"),
                          LINE_CONTEXT(line_num, HbaFileName)));
    return true;
}

/* The rule of one tokenized line, in the current context; null (reported) when the line is refused. */
AccessFileLine *parse_hba_line(List *line, int line_num)
{
    ListItem *field;
    // Done before anything is interpreted, because a cut token could still look like a valid but
    // different name or option value.
    foreach (field, line) {
        ListItem *cell;
        foreach (cell, static_cast<List *>(lfirst(field)))
            if (static_cast<AccessFileToken *>(lfirst(cell))->too_long) {
                HBA_REFUSE(line_num, "line holds a token longer than %d characters", MAX_TOKEN - 2);
                return nullptr;
            }
    }

    // Zeroed memory is what makes the later tests work: null strings mean an option was not given,
    // and NIL lists are what lappend starts from. On refusal the half-built rule is simply left
    // behind; load_hba clears the context it was made in.
    auto *parsedline = static_cast<AccessFileLine *>(palloc0(sizeof(AccessFileLine)));
    parsedline->line_number = line_num;

    // tokenize_file stores a line only when it has a first field, and no field is empty, so
    // neither the head nor its first token needs a null test.
    field = list_head(line);
    List *tokens = static_cast<List *>(lfirst(field));
    if (list_length(tokens) > 1) {
        HBA_REFUSE_HINT(line_num, "Specify exactly one connection type per line.",
                        "multiple values specified for connection type");
        return nullptr;
    }
    auto *token = static_cast<AccessFileToken *>(linitial(tokens));
    if (strcmp(token->text, "local") == 0) {
        parsedline->connection_type = HbaConnLocal;
    } else if (strcmp(token->text, "host") == 0) {
        parsedline->connection_type = HbaConnHost;
    } else if (strcmp(token->text, "hostssl") == 0) {
        // With SSL off no connection could ever match such a row, so it is refused instead of
        // sitting there without effect.
        if (!EnableSSL) {
            HBA_REFUSE_HINT(line_num, "Set ssl = on in corvex.conf.", "hostssl requires SSL to be turned on");
            return nullptr;
        }
        parsedline->connection_type = HbaConnHostSSL;
    } else if (strcmp(token->text, "hostnossl") == 0) {
        parsedline->connection_type = HbaConnHostNoSSL;
    } else {
        HBA_REFUSE(line_num, "invalid connection type \"%s\"", token->text);
        return nullptr;
    }

    static constexpr const char *list_fields[] = {"end-of-line before database specification",
                                                  "end-of-line before role specification"};
    // Databases and roles are read the same way, so one loop fills both, in the order they stand
    // on the line. list_fields holds the matching reports and must keep the same order.
    List **lists[] = {&parsedline->databases, &parsedline->roles};
    for (int i = 0; i < 2; i++) {
        field = lnext(field);
        if (field == nullptr) {
            HBA_REFUSE(line_num, "%s", list_fields[i]);
            return nullptr;
        }
        ListItem *cell;
        // The tokens are copied because load_hba deletes the tokenizer's context while the rule
        // lives on.
        foreach (cell, static_cast<List *>(lfirst(field)))
            *lists[i] = lappend(*lists[i], copy_hba_token(static_cast<AccessFileToken *>(lfirst(cell))));
    }

    // Local rows have no address field, so there the method follows the roles directly.
    if (parsedline->connection_type != HbaConnLocal && !parse_hba_address(&field, parsedline, line_num))
        return nullptr;

    field = lnext(field);
    if (field == nullptr) {
        HBA_REFUSE(line_num, "end-of-line before authentication method");
        return nullptr;
    }
    tokens = static_cast<List *>(lfirst(field));
    if (list_length(tokens) > 1) {
        HBA_REFUSE_HINT(line_num, "Specify exactly one authentication type per line.",
                        "multiple values specified for authentication type");
        return nullptr;
    }
    int method = parse_hba_method(static_cast<AccessFileToken *>(linitial(tokens)), parsedline->connection_type,
                                  line_num);
    if (method < 0)
        return nullptr;
    parsedline->method = static_cast<AuthMethod>(method);

    // These combinations are refused before the options are read, so parse_hba_auth_opt sees only
    // a method that suits the connection type.
    if (parsedline->connection_type == HbaConnLocal && parsedline->method == AuthMethodKrb5) {
        HBA_REFUSE(line_num, "krb5 authentication is not supported on local sockets");
        return nullptr;
    }
    if (parsedline->connection_type == HbaConnLocal && parsedline->method == AuthMethodGSS) {
        HBA_REFUSE(line_num, "gssapi authentication is not supported on local sockets");
        return nullptr;
    }
    if (parsedline->connection_type != HbaConnLocal && parsedline->method == AuthMethodPeer) {
        HBA_REFUSE(line_num, "peer authentication is only supported on local sockets");
        return nullptr;
    }
    if (parsedline->connection_type != HbaConnHostSSL && parsedline->method == AuthMethodCert) {
        HBA_REFUSE(line_num, "cert authentication is only supported on hostssl connections");
        return nullptr;
    }

    while ((field = lnext(field)) != nullptr) {
        ListItem *cell;
        // Options separated by blanks arrive as separate fields and those joined by commas as
        // tokens of one field; the two loops accept both.
        foreach (cell, static_cast<List *>(lfirst(field))) {
            char *name = pstrdup(static_cast<AccessFileToken *>(lfirst(cell))->text);
            // Only the first equals sign splits, so a value may contain more of them:
            // ldapprefix=uid= gives the name ldapprefix and the value uid=. The token is copied
            // first because the split writes into it.
            char *val = strchr(name, '=');
            if (val == nullptr) {
                HBA_REFUSE(line_num, "authentication option not in name=value format: %s", name);
                return nullptr;
            }
            *val++ = '\0';
            if (!parse_hba_auth_opt(name, val, parsedline, line_num))
                return nullptr;
        }
    }

    // Has to wait until the last option is stored, since the order of options on the line is free.
    if (!check_hba_requirements(parsedline, line_num))
        return nullptr;
    // The method itself demands a client certificate, so the flag is set even when the line does
    // not mention clientcert.
    if (parsedline->method == AuthMethodCert)
        parsedline->clientcert = true;

    if (parsedline->connection_type != HbaConnLocal && parsedline->method == AuthMethodTrust)
        ereport(WARNING, (errcode(ERRCODE_CONFIG_FILE_ERROR),
                          errmsg("\"trust\" authentication admits every client that can reach this address, "
                                 "as any role, without a password"),
                          LINE_CONTEXT(line_num, HbaFileName)));
    return parsedline;
}

bool is_member(Oid roleid, const char *role)
{
    // An unknown user has no valid oid and is a member of nothing. Likewise a role name from the
    // file that does not exist just fails to match; passing true to get_role_oid makes the missing
    // role come back as an invalid oid.
    if (!OidIsValid(roleid))
        return false;
    Oid target = get_role_oid(role, true);
    if (!OidIsValid(target))
        return false;
    return is_member_of_role_nosuper(roleid, target);
}

bool check_role(const char *role, Oid roleid, List *tokens)
{
    ListItem *cell;
    foreach (cell, tokens) {
        auto *token = static_cast<AccessFileToken *>(lfirst(cell));
        // An unquoted +name stands for the members of that role. In quotes the plus sign is part
        // of a literal role name and falls to the comparison below.
        if (!token->quoted && token->text[0] == '+') {
            if (is_member(roleid, token->text + 1))
                return true;
        } else if (strcmp(token->text, role) == 0 || token_is_keyword(token, "all")) {
            return true;
        }
    }
    return false;
}

bool check_db(const char *dbname, const char *role, Oid roleid, List *tokens)
{
    ListItem *cell;
    foreach (cell, tokens) {
        auto *token = static_cast<AccessFileToken *>(lfirst(cell));
        // For a replication connection the keyword replication is the only entry that counts; all
        // does not cover it. Such a connection thus needs a rule that names replication
        // explicitly.
        if (am_walsender) {
            if (token_is_keyword(token, "replication"))
                return true;
        } else if (token_is_keyword(token, "all")) {
            return true;
        } else if (token_is_keyword(token, "sameuser")) {
            if (strcmp(dbname, role) == 0)
                return true;
        } else if (token_is_keyword(token, "samegroup") || token_is_keyword(token, "samerole")) {
            // Matches when the user belongs to the role that has the same name as the database.
            if (is_member(roleid, dbname))
                return true;
        } else if (token_is_keyword(token, "replication")) {
            // For an ordinary connection the bare keyword matches nothing. A database that is
            // really called replication has to be written in quotes to reach the name comparison
            // below.
            continue;
        } else if (strcmp(token->text, dbname) == 0) {
            return true;
        }
    }
    return false;
}

bool ipv4eq(const struct sockaddr_in *a, const struct sockaddr_in *b)
{
    return a->sin_addr.s_addr == b->sin_addr.s_addr;
}

bool ipv6eq(const struct sockaddr_in6 *a, const struct sockaddr_in6 *b)
{
    return memcmp(&a->sin6_addr, &b->sin6_addr, sizeof(a->sin6_addr)) == 0;
}

bool hostname_match(const char *pattern, const char *actual_hostname)
{
    // A leading dot makes the pattern a suffix. ".test" has 5 characters and "db.test" has 7, so
    // the comparison starts at offset 2 and succeeds; "test" has only 4 and is ruled out by the
    // length test, which also keeps the subtraction from wrapping.
    if (pattern[0] == '.') {
        size_t plen = strlen(pattern);
        size_t hlen = strlen(actual_hostname);
        return hlen >= plen && qx_strcasecmp(pattern, actual_hostname + (hlen - plen)) == 0;
    }
    return qx_strcasecmp(pattern, actual_hostname) == 0;
}

// A host-name rule matches in two steps: the client's address is turned into a name and compared
// with the rule, then that name is resolved again and must lead back to the client's address. Both
// results are kept in the port, so further host-name rules tried for the same connection need no
// second lookup.
bool check_hostname(ClientPort *port, const char *hostname)
{
    if (port->remote_host_name == nullptr) {
        char remote_hostname[NI_MAXHOST];
        if (qx_getnameinfo_all(&port->remote_address.addr, static_cast<int>(port->remote_address.salen),
                               remote_hostname, sizeof(remote_hostname), nullptr, 0, 0) != 0)
            return false;
        // Stored in the long-lived context so that the name stays valid whatever context the
        // lookup runs in.
        port->remote_host_name = MemoryContextStrdup(TopMemoryContext, remote_hostname);
    }

    if (!hostname_match(hostname, port->remote_host_name))
        return false;
    // 1 means the name was confirmed, -1 that it was not, and any other value that the forward
    // lookup is still to be made. The answer concerns the client's own name, not the rule's
    // pattern, so it holds for the other rules as well.
    if (port->remote_host_name_check == 1)
        return true;
    if (port->remote_host_name_check == -1)
        return false;

    struct addrinfo *gai_result = nullptr;
    // The name from the reverse lookup is chosen by whoever runs the reverse zone of the client's
    // address, so it proves nothing until the forward lookup confirms it.
    int ret = getaddrinfo(port->remote_host_name, nullptr, nullptr, &gai_result);
    if (ret != 0)
        ereport(ERROR, (errcode(ERRCODE_CONNECTION_FAILURE),
                        errmsg("could not translate host name \"%s\" to address: %s", port->remote_host_name,
                               gai_strerror(ret))));

    bool found = false;
    int family = port->remote_address.addr.ss_family;
    for (struct addrinfo *gai = gai_result; gai != nullptr && !found; gai = gai->ai_next) {
        // The casts below read the address by the client's family, so results of another family
        // have to be passed over.
        if (gai->ai_addr->sa_family != family)
            continue;
        if (family == AF_INET)
            found = ipv4eq(reinterpret_cast<const sockaddr_in *>(gai->ai_addr),
                           reinterpret_cast<const sockaddr_in *>(&port->remote_address.addr));
        else if (family == AF_INET6)
            found = ipv6eq(reinterpret_cast<const sockaddr_in6 *>(gai->ai_addr),
                           reinterpret_cast<const sockaddr_in6 *>(&port->remote_address.addr));
    }
    if (gai_result != nullptr)
        freeaddrinfo(gai_result);

    if (!found)
        elog(DEBUG2,
             "qx_hba.conf host name \"%s\" rejected because address resolution did not return a match with IP "
             "address of client",
             hostname);
    port->remote_host_name_check = found ? 1 : -1;
    return found;
}

bool check_ip(const SockAddr *raddr, const struct sockaddr_storage *addr, const struct sockaddr_storage *mask)
{
    if (raddr->addr.ss_family == addr->ss_family)
        return qx_range_sockaddr(&raddr->addr, addr, mask);
    // The copies keep the shared rule unchanged; it must still be IPv4 for the next IPv4 client.
    // The reverse case, an IPv6 rule and an IPv4 client, does not match.
    if (addr->ss_family == AF_INET && raddr->addr.ss_family == AF_INET6) {
        /* An IPv4 rule covers the IPv4-mapped form of its addresses. */
        struct sockaddr_storage addrcopy = *addr;
        struct sockaddr_storage maskcopy = *mask;
        qx_promote_v4_to_v6_addr(&addrcopy);
        qx_promote_v4_to_v6_mask(&maskcopy);
        return qx_range_sockaddr(&raddr->addr, &addrcopy, &maskcopy);
    }
    return false;
}

// Carries the question and the answer through qx_foreach_ifaddr, which hands the callback nothing
// but an untyped pointer.
struct NetworkCheck {
    const SockAddr *raddr;
    // HbaAddressSameHost or HbaAddressSameNet, taken from the rule.
    int match;
    bool result;
};

void check_network_callback(struct sockaddr *addr, struct sockaddr *netmask, void *cb_data)
{
    auto *cn = static_cast<NetworkCheck *>(cb_data);
    // The callback may be called again for further interfaces after a match; without this return
    // the next one would overwrite the true result with its own.
    if (cn->result)
        return;
    struct sockaddr_storage ifaddr;
    memset(&ifaddr, 0, sizeof(ifaddr));
    size_t len = addr->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    // Interfaces also report link-level addresses; those are left out before len is used to copy,
    // because len is right only for the two IP families.
    if (addr->sa_family != AF_INET && addr->sa_family != AF_INET6)
        return;
    memcpy(&ifaddr, addr, len);

    struct sockaddr_storage mask;
    memset(&mask, 0, sizeof(mask));
    // samehost builds the mask from the family alone and ignores the interface's netmask, while
    // samenet uses that netmask to cover the whole attached network. An interface without a
    // netmask cannot answer samenet and is skipped.
    if (cn->match == HbaAddressSameHost) {
        if (qx_sockaddr_cidr_mask(&mask, nullptr, addr->sa_family) < 0)
            return;
    } else {
        if (netmask == nullptr)
            return;
        memcpy(&mask, netmask, len);
    }
    cn->result = check_ip(cn->raddr, &ifaddr, &mask);
}

bool check_same_host_or_net(const SockAddr *raddr, int match)
{
    NetworkCheck cn = {raddr, match, false};
    // When the interfaces cannot be listed the rule counts as not matching, and the search goes on
    // with the next rule.
    if (qx_foreach_ifaddr(check_network_callback, &cn) < 0) {
        ereport(LOG, (errmsg("error enumerating network interfaces: %m")));
        return false;
    }
    return cn.result;
}

bool names_equal(const char *a, const char *b, bool case_insensitive)
{
    return case_insensitive ? qx_strcasecmp(a, b) == 0 : strcmp(a, b) == 0;
}

/* A wide-character copy of s in the database encoding; *len gets its length. */
qx_wchar *to_wide(const char *s, int *len)
{
    // A character takes at least one byte, so the byte count is an upper limit for the number of
    // wide characters; one more element is allowed for the terminator.
    int bytes = static_cast<int>(strlen(s));
    auto *w = static_cast<qx_wchar *>(palloc((bytes + 1) * sizeof(qx_wchar)));
    *len = qx_mb2wchar_with_len(s, w, bytes);
    return w;
}

/* Whether one field of a map line is a single token; reports and sets *error otherwise. */
const AccessFileToken *single_map_token(ListItem *field, int line_number, bool *error)
{
    // The callers walk the line with lnext, so a line that is too short shows up here as a null
    // field.
    if (field == nullptr) {
        ereport(LOG, (errcode(ERRCODE_CONFIG_FILE_ERROR),
                      errmsg("missing entry in file \"%s\" at end of line %d", IdentFileName, line_number)));
        *error = true;
        return nullptr;
    }
    List *tokens = static_cast<List *>(lfirst(field));
    if (list_length(tokens) > 1) {
        ereport(LOG, (errcode(ERRCODE_CONFIG_FILE_ERROR), errmsg("multiple values in ident field"),
                      LINE_CONTEXT(line_number, IdentFileName)));
        *error = true;
        return nullptr;
    }
    auto *token = static_cast<const AccessFileToken *>(linitial(tokens));
    if (token->too_long) {
        ereport(LOG, (errcode(ERRCODE_CONFIG_FILE_ERROR),
                      errmsg("line holds a token longer than %d characters", MAX_TOKEN - 2),
                      LINE_CONTEXT(line_number, IdentFileName)));
        *error = true;
        return nullptr;
    }
    return token;
}

/* The regular-expression form of a map line (ident_user begins with '/'). */
void check_ident_regex(const char *expr, const char *role_pattern, int line_number, const char *db_role,
                       const char *system_user, bool case_insensitive, bool *found, bool *error)
{
    // Reports a broken expression through *error and a match through *found; when neither is set
    // the caller goes on to the next line. expr comes without its leading slash. case_insensitive
    // affects only the final comparison with the role, since the expression is compiled without a
    // flag for it.
    char errstr[100];
    int wlen;
    qx_wchar *wpattern = to_wide(expr, &wlen);
    CompiledRegex re;
    int r = RE_regcomp(&re, wpattern, wlen, QX_REG_ADVANCED, C_COLLATION_OID);
    pfree(wpattern);
    if (r != QX_REG_OKAY) {
        qx_regerror(r, &re, errstr, sizeof(errstr));
        ereport(LOG, (errcode(ERRCODE_INVALID_REGULAR_EXPRESSION),
                      errmsg("invalid regular expression \"%s\": %s", expr, errstr),
                      LINE_CONTEXT(line_number, IdentFileName)));
        *error = true;
        return;
    }

    qx_wchar *wuser = to_wide(system_user, &wlen);
    // Entry 0 is the whole match and entry 1 the first parenthesized part, the only one that
    // role_pattern can refer to.
    RegexMatch matches[2];
    /* the compiled expression is process heap: free it when serving an interrupt raises */
    QX_TRY();
    {
        r = RE_regexec(&re, wuser, wlen, 0, 2, matches);
    }
    QX_CATCH();
    {
        qx_regfree(&re);
        QX_RE_THROW();
    }
    QX_END_TRY();
    if (r != QX_REG_OKAY) {
        // No match is an ordinary outcome, so *error stays false and later lines still get their
        // turn. Any other code means that the match itself failed.
        if (r != QX_REG_NOMATCH) {
            qx_regerror(r, &re, errstr, sizeof(errstr));
            ereport(LOG, (errcode(ERRCODE_INVALID_REGULAR_EXPRESSION),
                          errmsg("regular expression match for \"%s\" failed: %s", expr, errstr)));
            *error = true;
        }
        pfree(wuser);
        qx_regfree(&re);
        return;
    }

    // Only the first \1 is replaced. Take the expression ^(.*)-adm$, the role pattern \1_ro and
    // the system user web-adm: the first part covers offsets 0 to 3, web, so the role that must
    // equal db_role is web_ro.
    const char *backref = strstr(role_pattern, "\\1");
    char *expected;
    if (backref != nullptr) {
        // The second test catches a group that exists but took no part in the match: (a)|b matched
        // against b leaves it with a negative offset, which must not be used to index wuser.
        if (re.re_nsub < 1 || matches[1].rm_so < 0) {
            ereport(LOG, (errcode(ERRCODE_INVALID_REGULAR_EXPRESSION),
                          errmsg("regular expression \"%s\" has no subexpressions as requested by "
                                 "backreference in \"%s\"",
                                 expr, role_pattern)));
            pfree(wuser);
            qx_regfree(&re);
            *error = true;
            return;
        }
        /* The offsets count characters: convert the part back to bytes of the encoding. */
        int part_len = static_cast<int>(matches[1].rm_eo - matches[1].rm_so);
        // Sized for the worst case, in which each character needs the longest sequence of the
        // encoding, plus the terminating zero.
        char *part = static_cast<char *>(palloc(part_len * qx_database_encoding_max_length() + 1));
        qx_wchar2mb_with_len(wuser + matches[1].rm_so, part, part_len);
        size_t prefix = static_cast<size_t>(backref - role_pattern);
        // Room enough, as the two characters of \1 are counted although they are dropped: for
        // \1_ro and web that is 5 + 3 + 1 = 9 bytes, of which web_ro uses 7.
        expected = static_cast<char *>(palloc(strlen(role_pattern) + strlen(part) + 1));
        memcpy(expected, role_pattern, prefix);
        strcpy(expected + prefix, part);
        // The 2 steps over the backslash and the digit to the rest of the pattern.
        strcat(expected, backref + 2);
        pfree(part);
    } else {
        expected = pstrdup(role_pattern);
    }
    *found = names_equal(expected, db_role, case_insensitive);
    pfree(expected);
    pfree(wuser);
    qx_regfree(&re);
}

/* Checks one map line: *found when it allows the pair, *error when it is malformed or fails. */
void parse_ident_usermap(List *line, int line_number, const char *usermap_name, const char *db_role,
                         const char *system_user, bool case_insensitive, bool *found, bool *error)
{
    *found = false;
    *error = false;

    // All three fields are checked before the map name is compared. A malformed line therefore
    // sets *error even when it belongs to another map, and check_usermap stops there.
    ListItem *field = list_head(line);
    const AccessFileToken *file_map = single_map_token(field, line_number, error);
    if (file_map == nullptr)
        return;
    field = lnext(field);
    const AccessFileToken *file_ident_user = single_map_token(field, line_number, error);
    if (file_ident_user == nullptr)
        return;
    field = lnext(field);
    const AccessFileToken *file_role = single_map_token(field, line_number, error);
    if (file_role == nullptr)
        return;

    if (strcmp(file_map->text, usermap_name) != 0)
        return;

    // The slash marks an expression only in the system-user field; the role field may then hold
    // \1. Without a slash both names are compared literally.
    if (file_ident_user->text[0] == '/') {
        check_ident_regex(file_ident_user->text + 1, file_role->text, line_number, db_role, system_user,
                          case_insensitive, found, error);
        return;
    }
    *found = names_equal(file_ident_user->text, system_user, case_insensitive) &&
             names_equal(file_role->text, db_role, case_insensitive);
}

/* Warns about map expressions that do not pin both ends of the name. */
void warn_unanchored(List *lines, List *line_nums)
{
    ListItem *line;
    ListItem *num;
    // The two lists have one entry per stored line, so stepping them together keeps each line with
    // its number.
    for (line = list_head(lines), num = list_head(line_nums); line != nullptr; line = lnext(line), num = lnext(num)) {
        List *fields = static_cast<List *>(lfirst(line));
        // A line without a second field has no expression to look at; it is reported as incomplete
        // when parse_ident_usermap reaches it.
        if (list_length(fields) < 2)
            continue;
        ListItem *cell;
        foreach (cell, static_cast<List *>(lsecond(fields))) {
            const char *text = static_cast<AccessFileToken *>(lfirst(cell))->text;
            if (text[0] != '/')
                continue;
            const char *expr = text + 1;
            size_t len = strlen(expr);
            if (len > 0 && expr[0] == '^' && expr[len - 1] == '$')
                continue;
            ereport(WARNING,
                    (errcode(ERRCODE_INVALID_REGULAR_EXPRESSION),
                     errmsg("regular expression \"%s\" is not anchored at both ends", expr),
                     errhint("Without ^ and $ it also matches every system user name that only contains a match."),
                     LINE_CONTEXT(lfirst_int(num), IdentFileName)));
        }
    }
}

} // namespace

MemoryContext tokenize_file(const char *filename, FILE *file, List **lines, List **line_nums)
{
    // The context returned owns both lists and everything in them, and the caller has to delete
    // it. Hanging it under TopMemoryContext lets load_ident keep it as the live map, while
    // load_hba and tokenize_inc_file delete theirs as soon as the tokens have been copied.
    MemoryContext linecxt = AllocSetContextCreate(TopMemoryContext, "tokenize file cxt", ALLOCSET_DEFAULT_SIZES);
    MemoryContext oldcxt = MemoryContextSwitchTo(linecxt);

    *lines = NIL;
    *line_nums = NIL;
    List *current_line = NIL;
    // Counts lines of the file, empty and comment lines included, so that reports name the line an
    // editor would show.
    int line_number = 1;
    while (!feof(file) && !ferror(file)) {
        List *current_field = next_field_expand(filename, file);
        // An empty field is the sign that the line has ended. Clearing current_line makes the next
        // field open a new entry, and a line without fields leaves no entry at all.
        if (current_field == NIL) {
            current_line = NIL;
            line_number++;
            continue;
        }
        if (current_line == NIL) {
            current_line = lappend(NIL, current_field);
            *lines = lappend(*lines, current_line);
            *line_nums = lappend_int(*line_nums, line_number);
        } else {
            current_line = lappend(current_line, current_field);
            // lappend may return a different list, so the entry in *lines is set again after each
            // field.
            lfirst(list_tail(*lines)) = current_line;
        }
    }

    MemoryContextSwitchTo(oldcxt);
    return linecxt;
}

// Loads the access file as a whole or not at all. True means that the new rules are in force;
// false means that the reason has been logged and the rules loaded earlier, if there were some,
// still apply.
bool load_hba()
{
    FILE *file = AllocateFile(HbaFileName, "r");
    if (file == nullptr) {
        ereport(LOG, (errcode_for_file_access(), errmsg("could not open configuration file \"%s\": %m", HbaFileName)));
        return false;
    }

    List *hba_lines;
    List *hba_line_nums;
    // Cleared before tokenizing, so that a finding from an earlier load does not fail this one.
    included_secret_exposed = false;
    MemoryContext linecxt = tokenize_file(HbaFileName, file, &hba_lines, &hba_line_nums);
    // Must come before FreeFile, since the check needs the open descriptor. A failure only clears
    // ok: the lines are still parsed, so their own mistakes are reported in the same run.
    bool ok = !exposes_secret(HbaFileName, file, hba_lines) && !included_secret_exposed;
    FreeFile(file);

    MemoryContext hbacxt =
        AllocSetContextCreate(TopMemoryContext, "hba parser context", 0, 0, ALLOCSET_DEFAULT_MAXSIZE);
    // parse_hba_line allocates in the current context, so from here on the rules, their token
    // copies and their option strings all land in hbacxt.
    MemoryContext oldcxt = MemoryContextSwitchTo(hbacxt);
    List *new_parsed_lines = NIL;
    ListItem *line;
    ListItem *num;
    for (line = list_head(hba_lines), num = list_head(hba_line_nums); line != nullptr;
         line = lnext(line), num = lnext(num)) {
        AccessFileLine *parsedline = parse_hba_line(static_cast<List *>(lfirst(line)), lfirst_int(num));
        if (parsedline == nullptr) {
            /* Keep going so that every bad line is reported, but nothing of this load is kept. */
            MemoryContextReset(hbacxt);
            // The reset has just freed the list together with its rules, so the pointer has to be
            // dropped before it is used again.
            new_parsed_lines = NIL;
            ok = false;
            continue;
        }
        // Once something has failed, the remaining lines are parsed only for their reports.
        if (ok)
            new_parsed_lines = lappend(new_parsed_lines, parsedline);
    }
    MemoryContextSwitchTo(oldcxt);
    MemoryContextDelete(linecxt);

    // With an empty list check_hba would reject each connection, so a file without rules is
    // treated as a mistake and does not replace the current set.
    if (ok && new_parsed_lines == NIL) {
        ereport(LOG, (errcode(ERRCODE_CONFIG_FILE_ERROR),
                      errmsg("configuration file \"%s\" contains no entries", HbaFileName)));
        ok = false;
    }
    if (!ok) {
        MemoryContextDelete(hbacxt);
        return false;
    }

    // The old rules go only after the new ones are complete. Rule pointers obtained from the old
    // list, such as a port's access_rule, end with this context.
    if (parsed_hba_context != nullptr)
        MemoryContextDelete(parsed_hba_context);
    parsed_hba_context = hbacxt;
    parsed_hba_lines = new_parsed_lines;
    return true;
}

// Walks the rules in file order and takes the first that fits the connection type, the address,
// the database and the role; later rules are not consulted, so a narrow rule has to stand above a
// broad one. The outcome is left in port->access_rule, which is set on each normal return.
void check_hba(ClientPort *port)
{
    // An unknown user is not refused here: the oid is then invalid, role entries by name or all
    // can still match, and only membership entries cannot.
    Oid roleid = get_role_oid(port->user, true);
    bool unix_socket = port->remote_address.addr.ss_family == AF_UNIX;

    ListItem *cell;
    foreach (cell, parsed_hba_lines) {
        auto *rule = static_cast<AccessFileLine *>(lfirst(cell));

        if (rule->connection_type == HbaConnLocal) {
            if (!unix_socket)
                continue;
        } else {
            if (unix_socket)
                continue;
            // A null ssl_session means an unencrypted connection. Plain host rows pass both tests
            // and so cover connections with and without SSL.
            if (rule->connection_type == HbaConnHostSSL && port->ssl_session == nullptr)
                continue;
            if (rule->connection_type == HbaConnHostNoSSL && port->ssl_session != nullptr)
                continue;

            // A continue inside this switch belongs to the surrounding foreach and moves to the
            // next rule, while break leaves the switch and goes on to the database and role tests.
            // Addresses are tested first, so a host-name rule may cause DNS lookups even when its
            // database or role would not fit.
            switch (rule->address_match) {
            case HbaAddressCompare:
                if (rule->host_name != nullptr) {
                    if (!check_hostname(port, rule->host_name))
                        continue;
                } else if (!check_ip(&port->remote_address, &rule->address, &rule->mask)) {
                    continue;
                }
                break;
            case HbaAddressSameHost:
            case HbaAddressSameNet:
                if (!check_same_host_or_net(&port->remote_address, rule->address_match))
                    continue;
                break;
            // HbaAddressAll lands here: there is no address to compare.
            default:
                break;
            }
        }

        if (!check_db(port->database, port->user, roleid, rule->databases))
            continue;
        if (!check_role(port->user, roleid, rule->roles))
            continue;

        // Points into the shared list rather than at a copy, so the rule belongs to
        // parsed_hba_context and must not be freed through the port.
        port->access_rule = rule;
        return;
    }

    // When no rule fits, the connection gets a made-up rule that rejects it. Its own method value
    // keeps this case apart from a reject written in the file, and its line number stays 0.
    auto *rule = static_cast<AccessFileLine *>(palloc0(sizeof(AccessFileLine)));
    rule->method = AuthMethodImplicitReject;
    port->access_rule = rule;
}

void hba_getauthmethod(ClientPort *port)
{
    check_hba(port);
}

void load_ident()
{
    // Unlike load_hba, this drops the old map before the new file is opened. If the file cannot be
    // read the map stays empty, and logins that name a map find no match until a later load
    // succeeds.
    if (ident_context != nullptr)
        MemoryContextDelete(ident_context);
    ident_context = nullptr;
    ident_lines = NIL;
    ident_line_nums = NIL;

    FILE *file = AllocateFile(IdentFileName, "r");
    if (file == nullptr) {
        ereport(LOG, (errcode_for_file_access(), errmsg("could not open usermap file \"%s\": %m", IdentFileName)));
        return;
    }
    ident_context = tokenize_file(IdentFileName, file, &ident_lines, &ident_line_nums);
    FreeFile(file);
    // The expressions are only looked at for anchors here; they are compiled each time
    // check_ident_regex meets them.
    warn_unanchored(ident_lines, ident_line_nums);
}

// Returns 0 when system_user may log in as db_role and -1 otherwise. A named map allows the pair
// if one of its lines does, so several lines with the same map name add up.
int check_usermap(const char *usermap_name, const char *db_role, const char *system_user, bool case_insensitive)
{
    // Without a map the two names have to be equal, with case ignored when the caller asks for it.
    if (usermap_name == nullptr || usermap_name[0] == '\0') {
        if (names_equal(db_role, system_user, case_insensitive))
            return 0;
        ereport(LOG, (errmsg("provided user name (%s) and authenticated user name (%s) do not match", db_role,
                             system_user)));
        return -1;
    }

    bool found = false;
    bool error = false;
    ListItem *line;
    ListItem *num;
    for (line = list_head(ident_lines), num = list_head(ident_line_nums); line != nullptr;
         line = lnext(line), num = lnext(num)) {
        parse_ident_usermap(static_cast<List *>(lfirst(line)), lfirst_int(num), usermap_name, db_role,
                            system_user, case_insensitive, &found, &error);
        // An error stops the search as a match does, but counts as a refusal: lines below a broken
        // one are not tried.
        if (found || error)
            break;
    }
    // After an error parse_ident_usermap has already logged the cause, and a second report about a
    // missing match would mislead.
    if (!found && !error)
        ereport(LOG, (errmsg("no match in usermap \"%s\" for user \"%s\" authenticated as \"%s\"", usermap_name,
                             db_role, system_user)));
    return found ? 0 : -1;
}
