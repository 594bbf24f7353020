/*
 * Cursors whose host variables are out of scope where they are used: the
 * DECLARE registers the variables' addresses with the run-time library, and
 * OPEN or FETCH in another function reach them through those numbers.
 */
#include "corvex_fe.h"

#include "preproc_extern.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

int ecqx_internal_var = 0;

static bool is_char_type(int code)
{
    return code == ECQXt_char || code == ECQXt_unsigned_char || code == ECQXt_varchar || code == ECQXt_string;
}

static char *number_text(const char *format, int n)
{
    char buf[64];
    snprintf(buf, sizeof(buf), format, n);
    return mm_strdup(buf);
}

/* "(*(struct tag *)(ECQXget_var(N)))": the registered address as a struct lvalue. */
static char *struct_reference(ECQXtype *type, int n)
{
    return cat_str(5, mm_strdup("(*("), mm_strdup(type->type_name ? type->type_name : ""),
                   mm_strdup(" *)(ECQXget_var("), number_text("%d))", n), mm_strdup(")"));
}

/* "(type *)(ECQXget_var(N))" with the star inside the cast, or "*(type *)..." for a scalar. */
static char *pointer_reference(const char *lead, int code, int n)
{
    return cat_str(4, mm_strdup(lead), mm_strdup(ecqx_type_name(code)), mm_strdup(" *)(ECQXget_var("),
                   number_text("%d))", n));
}

/*
 * A stand-in for variable v reached through number N: its name is the
 * expression that reads the address back, and the prefix is what the
 * registration puts before v to take that address.
 */
static variable *replacement(variable *v, bool indicator, const char **prefix)
{
    ECQXtype *t = v->type;
    int n = ecqx_internal_var;
    char *name;
    ECQXtype *type;
    int size = t->size ? atoi(t->size) : 0;

    /*
     * An array takes the array branches below even where the first one would
     * fit it (not a character type, more than one element): that one makes
     * its elements of size 1, right for an array of scalars but not of
     * strings, so char names[5][20] would become five one-byte strings. The
     * array branch keeps the element's own size; that it registers &(v)
     * rather than (v) changes nothing, an array and its first element having
     * one address.
     */
    if (!indicator && !is_char_type(t->type) && t->type != ECQXt_array && t->type != ECQXt_struct &&
        t->type != ECQXt_union && size > 1) {
        name = pointer_reference("(", t->type, n);
        type = ECQXmake_array_type(ECQXmake_simple_type(t->type, mm_strdup("1"), 0), mm_strdup(t->size));
        *prefix = "(";
    } else if (!indicator && is_char_type(t->type) && size > 1) {
        name = pointer_reference("(", t->type, n);
        type = ECQXmake_simple_type(t->type, mm_strdup(t->size), t->counter);
        *prefix = t->type == ECQXt_varchar ? "&(" : "(";
    } else if (t->type == ECQXt_struct || t->type == ECQXt_union) {
        name = struct_reference(t, n);
        type = ECQXmake_struct_type(t->u.members, t->type, t->type_name,
                                    t->struct_sizeof ? mm_strdup(t->struct_sizeof) : nullptr);
        *prefix = "&(";
    } else if (t->type == ECQXt_array &&
               (t->u.element->type == ECQXt_struct || t->u.element->type == ECQXt_union)) {
        ECQXtype *e = t->u.element;
        name = struct_reference(e, n);
        type = ECQXmake_struct_type(e->u.members, e->type, e->type_name,
                                    e->struct_sizeof ? mm_strdup(e->struct_sizeof) : nullptr);
        *prefix = "(";
    } else if (t->type == ECQXt_array) {
        ECQXtype *e = t->u.element;
        name = pointer_reference("(", e->type, n);
        type = ECQXmake_array_type(ECQXmake_simple_type(e->type, e->size ? mm_strdup(e->size) : nullptr, e->counter),
                                   mm_strdup(t->size));
        *prefix = "&(";
    } else if (indicator && size >= 2) {
        name = pointer_reference("(", t->type, n);
        type = ECQXmake_simple_type(t->type, mm_strdup(t->size), t->counter);
        *prefix = "(";
    } else {
        name = pointer_reference("*(", t->type, n);
        type = ECQXmake_simple_type(t->type, t->size ? mm_strdup(t->size) : nullptr, t->counter);
        *prefix = "&(";
    }
    variable *r = new_variable(name, type, 0);
    free(name);
    return r;
}

static char *registration(char *text, variable *v, const char *prefix)
{
    char head[64];
    snprintf(head, sizeof(head), "%d, %s", ecqx_internal_var, prefix);
    ecqx_internal_var++;
    return cat_str(5, text, mm_strdup("ECQXset_var("), mm_strdup(head), mm_strdup(v->name),
                   mm_strdup("), __LINE__);\n"));
}

static arguments *out_of_scope_list(arguments *list, char **text)
{
    arguments *result = nullptr;
    arguments **tail = &result;
    for (arguments *a = list; a != nullptr; a = a->next) {
        variable *v = a->var;
        variable *ind = a->indicator;
        bool keep = v->brace_level == 0 ||
                    (v->type->type == ECQXt_char_variable && strncmp(v->name, "ECQXprepared_statement", 22) == 0);
        if (!keep) {
            const char *prefix;
            variable *r = replacement(v, false, &prefix);
            *text = registration(*text, v, prefix);
            v = r;
        }
        if (ind != &no_indicator && ind->brace_level != 0) {
            const char *prefix;
            variable *r = replacement(ind, true, &prefix);
            *text = registration(*text, ind, prefix);
            ind = r;
        }
        arguments *n = (arguments *) mm_alloc(sizeof(arguments));
        n->var = v;
        n->indicator = ind;
        n->next = nullptr;
        *tail = n;
        tail = &n->next;
    }
    return result;
}

char *adjust_outofscope_cursor_vars(cursor *c)
{
    char *text = mm_strdup("");
    c->argsinsert_oos = out_of_scope_list(c->argsinsert, &text);
    c->argsresult_oos = out_of_scope_list(c->argsresult, &text);
    return text;
}

/*
 * The cursor's entries go to the list's tail in their own order, so that
 * the call, which lists from the tail, shows them first and in source order.
 */
static void append_entries(arguments **target, arguments *source)
{
    for (arguments *a = source; a != nullptr; a = a->next)
        add_variable_to_tail(target, a->var, a->indicator);
}

cursor *add_additional_variables(const char *name, bool insert)
{
    cursor *c = nullptr;
    if (name != nullptr)
        for (c = cur; c != nullptr; c = c->next)
            if (name[0] == ':' ? strcmp(c->name, name) == 0 : strcasecmp(c->name, name) == 0)
                break;
    if (c == nullptr) {
        mmerror(EXIT_PARSE_ERROR, ET_ERROR, "cursor \"%s\" does not exist", name ? name : "");
        return nullptr;
    }
    bool other_function = c->function != nullptr &&
                          (current_function == nullptr || strcmp(c->function, current_function) != 0);
    if (insert)
        append_entries(&argsinsert, other_function ? c->argsinsert_oos : c->argsinsert);
    append_entries(&argsresult, other_function ? c->argsresult_oos : c->argsresult);
    return c;
}
