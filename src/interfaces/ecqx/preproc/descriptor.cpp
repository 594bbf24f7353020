/*
 * Named SQL descriptors: the list of allocated ones, the item assignments of
 * GET and SET DESCRIPTOR, and the calls written for them.
 */
#include "corvex_fe.h"

#include "preproc_extern.h"

#include <cstdlib>
#include <cstring>

// Both lists are shared state. descriptors lives across statements and mirrors what the program
// has allocated under literal names; assignments holds the items of one GET or SET DESCRIPTOR and
// is emptied by the function that writes the call.
descriptor *descriptors = nullptr;
assignment *assignments = nullptr;

// Pushes at the head, so the output functions walk the items in reverse of the order they were
// pushed. That is harmless because every item is written together with its own code. The name is
// copied, and drop_assignments frees the copy.
void push_assignment(const char *var, ECQXdtype value)
{
    assignment *n = (assignment *) mm_alloc(sizeof(assignment));
    n->next = assignments;
    n->variable = mm_strdup(var);
    n->value = value;
    assignments = n;
}

void drop_assignments(void)
{
    while (assignments != nullptr) {
        assignment *old = assignments;
        assignments = old->next;
        free(old->variable);
        free(old);
    }
}

// Writes the bare name into a call whose text is already partly out, so the caller supplies
// everything around it. On a type mismatch nothing is written.
void ECQXnumeric_lvalue(char *name)
{
    variable *v = find_variable(name);
    if (is_integer_type(v->type->type) || v->type->type == ECQXt_const)
        fputs(name, base_yyout);
    else
        mmerror(EXIT_PARSE_ERROR, ET_ERROR, "variable \"%s\" must have a numeric type", name);
}

static bool same_connection(const char *a, const char *b)
{
    // A null connection matches only another null, never a named one; the test also keeps null
    // away from strcmp.
    if (a == nullptr || b == nullptr)
        return a == b;
    return strcmp(a, b) == 0;
}

void add_descriptor(const char *name, const char *connection)
{
    /* Only a literal name can be checked later; a variable's value is unknown here. */
    if (name[0] != '"')
        return;
    // Duplicates are not looked for. The newest entry sits at the head, so lookup_descriptor finds
    // it first and drop_descriptor removes it first, leaving an older one of the same name in
    // place.
    descriptor *n = (descriptor *) mm_alloc(sizeof(descriptor));
    n->next = descriptors;
    n->name = mm_strdup(name);
    n->connection = connection ? mm_strdup(connection) : nullptr;
    descriptors = n;
}

void drop_descriptor(const char *name, const char *connection)
{
    if (name[0] != '"')
        return;
    // pp points at the link that leads to the current entry, so unlinking the head and unlinking a
    // later entry are the same assignment.
    for (descriptor **pp = &descriptors; *pp != nullptr; pp = &(*pp)->next) {
        descriptor *d = *pp;
        if (strcmp(name, d->name) == 0 && same_connection(connection, d->connection)) {
            *pp = d->next;
            free(d->name);
            free(d->connection);
            free(d);
            return;
        }
    }
    mmerror(EXIT_PARSE_ERROR, ET_WARNING, "descriptor \"%s\" does not exist", name);
}

// A null result has two meanings: the name is a variable and cannot be checked, which is silent,
// or no literal of that name and connection is listed, which warns.
descriptor *lookup_descriptor(const char *name, const char *connection)
{
    if (name[0] != '"')
        return nullptr;
    for (descriptor *d = descriptors; d != nullptr; d = d->next)
        if (strcmp(name, d->name) == 0 && same_connection(connection, d->connection))
            return d;
    mmerror(EXIT_PARSE_ERROR, ET_WARNING, "descriptor \"%s\" does not exist", name);
    return nullptr;
}

// Indexed directly by ECQXdtype, so the rows must keep the enum's order and slot 0 stays empty
// because the codes start at 1. ECQXd_length, for example, is 7 and finds LENGTH in row 7. The
// first column goes into generated code, the second into messages.
static const char *const item_names[][2] = {
    {nullptr, nullptr},
    {"ECQXd_count", "COUNT"},
    {"ECQXd_data", "DATA"},
    {"ECQXd_di_code", "DATETIME_INTERVAL_CODE"},
    {"ECQXd_di_precision", "DATETIME_INTERVAL_PRECISION"},
    {"ECQXd_indicator", "INDICATOR"},
    {"ECQXd_key_member", "KEY_MEMBER"},
    {"ECQXd_length", "LENGTH"},
    {"ECQXd_name", "NAME"},
    {"ECQXd_nullable", "NULLABLE"},
    {"ECQXd_octet", "OCTET_LENGTH"},
    {"ECQXd_precision", "PRECISION"},
    {"ECQXd_ret_length", "RETURNED_LENGTH"},
    {"ECQXd_ret_octet", "RETURNED_OCTET_LENGTH"},
    {"ECQXd_scale", "SCALE"},
    {"ECQXd_type", "TYPE"},
    {"ECQXd_EODT", nullptr},
    {"ECQXd_cardinality", "CARDINALITY"},
};

const char *get_dtype(ECQXdtype type)
{
    if (type >= ECQXd_count && type <= ECQXd_cardinality)
        return item_names[type][0];
    mmerror(EXIT_PARSE_ERROR, ET_ERROR, "unrecognized descriptor item code %d", (int) type);
    return nullptr;
}

const char *descriptor_item_name(ECQXdtype type)
{
    // ECQXd_EODT lies within the range but has no SQL spelling, hence the extra null test; callers
    // can pass the result to %s in every case.
    if (type >= ECQXd_count && type <= ECQXd_cardinality && item_names[type][1] != nullptr)
        return item_names[type][1];
    return "";
}

static void descr_header(const char *call, const char *desc_name)
{
    // The get call needs an address to store the count in, the set call a plain int. For a
    // variable n and descriptor "d" the results are { ECQXget_desc_header(__LINE__, "d", &(n));
    // and { ECQXset_desc_header(__LINE__, "d", (int)(n)); with the block still open when
    // whenever_action runs.
    fprintf(base_yyout, "{ %s(__LINE__, %s, %s", call, desc_name,
            strcmp(call, "ECQXget_desc_header") == 0 ? "&(" : "(int)(");
    for (assignment *results = assignments; results != nullptr; results = results->next) {
        if (results->value == ECQXd_count)
            ECQXnumeric_lvalue(results->variable);
        else
            mmerror(EXIT_PARSE_ERROR, ET_WARNING, "descriptor header item \"%d\" does not exist",
                    (int) results->value);
    }
    drop_assignments();
    fprintf(base_yyout, "));\n");
    whenever_action(3);
}

void output_get_descr_header(const char *desc_name)
{
    descr_header("ECQXget_desc_header", desc_name);
}

void output_set_descr_header(const char *desc_name)
{
    descr_header("ECQXset_desc_header", desc_name);
}

// Writes one entry of the variadic list: the item's code, then the host variable as
// ECQXdump_a_type describes it.
static void dump_item(assignment *a, variable *v)
{
    const char *name = get_dtype(a->value);
    fprintf(base_yyout, "%s,", name ? name : "");
    char *zero = mm_strdup("0");
    ECQXdump_a_type(base_yyout, v->name, v->type, v->brace_level, nullptr, nullptr, -1, nullptr, nullptr, zero,
                    nullptr, nullptr);
    free(zero);
}

void output_get_descr(const char *desc_name, const char *index)
{
    fprintf(base_yyout, "{ ECQXget_desc(__LINE__, %s, %s,", desc_name, index);
    for (assignment *results = assignments; results != nullptr; results = results->next) {
        variable *v = find_variable(results->variable);
        // These two items only draw a warning; they are still passed to the call like the others.
        if (results->value == ECQXd_nullable)
            mmerror(EXIT_PARSE_ERROR, ET_WARNING, "nullable is always 1");
        else if (results->value == ECQXd_key_member)
            mmerror(EXIT_PARSE_ERROR, ET_WARNING, "key_member is always 0");
        dump_item(results, v);
    }
    drop_assignments();
    // The call carries no item count, so this code is what ends its argument list.
    fputs("ECQXd_EODT);\n", base_yyout);
    whenever_action(3);
}

void output_set_descr(const char *desc_name, const char *index)
{
    fprintf(base_yyout, "{ ECQXset_desc(__LINE__, %s, %s,", desc_name, index);
    for (assignment *results = assignments; results != nullptr; results = results->next) {
        variable *v = find_variable(results->variable);
        switch (results->value) {
        case ECQXd_data:
        case ECQXd_indicator:
        case ECQXd_length:
        case ECQXd_type:
            dump_item(results, v);
            break;
        case ECQXd_di_code:
        case ECQXd_di_precision:
        case ECQXd_precision:
        case ECQXd_scale:
        case ECQXd_cardinality:
            // Neither group of rejected items ends in a break, so the switch relies on mmfatal not
            // returning.
            mmfatal(EXIT_PARSE_ERROR, "descriptor item \"%s\" is not implemented",
                    descriptor_item_name(results->value));
        case ECQXd_key_member:
        case ECQXd_name:
        case ECQXd_nullable:
        case ECQXd_octet:
        case ECQXd_ret_length:
        case ECQXd_ret_octet:
            mmfatal(EXIT_PARSE_ERROR, "descriptor item \"%s\" cannot be set",
                    descriptor_item_name(results->value));
        default:
            break;
        }
    }
    drop_assignments();
    fputs("ECQXd_EODT);\n", base_yyout);
    whenever_action(3);
}

static ECQXtype descriptor_type = {ECQXt_descriptor, nullptr, nullptr, nullptr, {nullptr}, 0};
// Static storage, because the variables handed out by descriptor_variable point into these buffers
// after it returns.
static char descriptor_names[2][128];
static variable varspace[2] = {{descriptor_names[0], &descriptor_type, 0, nullptr},
                               {descriptor_names[1], &descriptor_type, 0, nullptr}};

// The input argument indexes both arrays and must be 0 or 1. A second call with the same value
// overwrites the earlier name, and the result must not be freed.
variable *descriptor_variable(const char *name, int input)
{
    /*
     * One input and one output descriptor per statement; longer names are
     * cut to 127 characters. A cut literal keeps its closing quote, so that
     * the generated call still compiles.
     */
    char *buf = descriptor_names[input];
    const size_t max = sizeof(descriptor_names[input]) - 1;
    size_t len = strlen(name);
    if (len <= max)
        memcpy(buf, name, len + 1);
    else if (name[0] == '"') {
        // With 128-byte buffers max is 127: 126 bytes of the literal are kept, the quote goes to
        // index 126 and the terminator to index 127.
        memcpy(buf, name, max - 1);
        buf[max - 1] = '"';
        buf[max] = '\0';
    } else {
        memcpy(buf, name, max);
        buf[max] = '\0';
    }
    return &varspace[input];
}

variable *sqlda_variable(const char *name)
{
    variable *p = (variable *) mm_alloc(sizeof(variable));
    /*
     * The area is the program's pointer variable, whose address the call
     * takes: a descriptor name comes quoted, which would hand over the
     * address of a string literal instead.
     */
    size_t len = strlen(name);
    // The length test stops a lone quote from counting as both the opening and the closing one,
    // which would make len - 2 wrap around. For "area" with its quotes, len is 6: five bytes are
    // allocated, four copied, and the terminator lands at index 4.
    if (len >= 2 && name[0] == '"' && name[len - 1] == '"') {
        p->name = (char *) mm_alloc(len - 1);
        memcpy(p->name, name + 1, len - 2);
        p->name[len - 2] = '\0';
    } else
        p->name = mm_strdup(name);
    p->type = ECQXmake_simple_type(ECQXt_sqlda, nullptr, 0);
    // Level 0 makes out_of_scope_list keep this variable as it stands instead of replacing it with
    // an ECQXget_var reference.
    p->brace_level = 0;
    p->next = nullptr;
    return p;
}
