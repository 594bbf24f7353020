/*
 * Host variables: their scopes, the resolution of references with members
 * and subscripts, the per-statement argument lists, and the normalisation
 * of array and pointer declarations.
 */
#include "corvex_fe.h"

#include "preproc_extern.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

variable *allvariables = nullptr;
arguments *argsinsert = nullptr;
arguments *argsresult = nullptr;
typedefs *types = nullptr;
cursor *cur = nullptr;

variable *new_variable(const char *name, ECQXtype *type, int brace_level)
{
    variable *p = (variable *) mm_alloc(sizeof(variable));
    p->name = mm_strdup(name);
    p->type = type;
    p->brace_level = brace_level;
    p->next = allvariables;
    allvariables = p;
    return p;
}

static variable *find_simple(const char *name)
{
    for (variable *p = allvariables; p != nullptr; p = p->next)
        if (strcmp(name, p->name) == 0)
            return p;
    return nullptr;
}

/* A new type record for one element or member: one level deep, as the writer needs it. */
static ECQXtype *copy_for_reference(ECQXtype *t)
{
    switch (t->type) {
    case ECQXt_array:
        return ECQXmake_array_type(
            ECQXmake_simple_type(t->u.element->type, t->u.element->size, t->u.element->counter), t->size);
    case ECQXt_struct:
    case ECQXt_union:
        return ECQXmake_struct_type(t->u.members, t->type, t->type_name, t->struct_sizeof);
    default:
        return ECQXmake_simple_type(t->type, t->size, t->counter);
    }
}

/* The position just past the bracket that closes the one at *p. */
static char *skip_brackets(char *p)
{
    int count = 0;
    for (; *p != '\0'; p++) {
        if (*p == '[')
            count++;
        else if (*p == ']' && --count == 0)
            return p + 1;
    }
    return p;
}

static variable *find_struct_member(char *name, char *str, ECQXstruct_member *members, int brace_level)
{
    char *next = strpbrk(++str, ".-[");
    char c = '\0';
    if (next != nullptr) {
        c = *next;
        *next = '\0';
    }

    for (; members != nullptr; members = members->next) {
        if (strcmp(members->name, str) != 0)
            continue;
        if (next == nullptr)
            return new_variable(name, copy_for_reference(members->type), brace_level);

        *next = c;
        if (c == '[') {
            char *end = skip_brackets(next);
            c = *end;
            if (c == '\0') {
                if (members->type->type != ECQXt_array)
                    mmfatal(EXIT_PARSE_ERROR, "incorrectly formed variable \"%s\"", name);
                return new_variable(name, copy_for_reference(members->type->u.element), brace_level);
            }
            next = end;
        }
        switch (*next) {
        case '-':
            if (next[1] != '>')
                mmfatal(EXIT_PARSE_ERROR, "incorrectly formed variable \"%s\"", name);
        {
            /*
             * A member that points to a struct was stored as the struct itself
             * when its struct type was copied, so both forms are followed.
             */
            ECQXtype *t = members->type;
            if (t->type == ECQXt_array) {
                if (t->u.element->type != ECQXt_struct && t->u.element->type != ECQXt_union)
                    mmfatal(EXIT_PARSE_ERROR, "variable \"%s\" is not a pointer to a structure or a union", name);
                t = t->u.element;
            } else if (t->type != ECQXt_struct && t->type != ECQXt_union)
                mmfatal(EXIT_PARSE_ERROR, "variable \"%s\" is not a pointer", name);
            return find_struct_member(name, next + 1, t->u.members, brace_level);
        }
        case '.': {
            ECQXtype *t = members->type->type == ECQXt_array ? members->type->u.element : members->type;
            if (t->type != ECQXt_struct && t->type != ECQXt_union)
                mmfatal(EXIT_PARSE_ERROR, "variable \"%s\" is neither a structure nor a union", name);
            return find_struct_member(name, next, t->u.members, brace_level);
        }
        default:
            mmfatal(EXIT_PARSE_ERROR, "incorrectly formed variable \"%s\"", name);
        }
    }
    if (next != nullptr)
        *next = c;
    return nullptr;
}

/*
 * Member access: name is the whole reference, next the separator after the
 * base. Messages name the base, which is what is wrong.
 */
static variable *find_struct(char *name, char *next, char *end)
{
    char c = *next;
    *next = '\0';
    variable *p = find_variable(name);
    ECQXstruct_member *members;

    if (c == '-') {
        if (p->type->type != ECQXt_array)
            mmfatal(EXIT_PARSE_ERROR, "variable \"%s\" is not a pointer", name);
        if (p->type->u.element->type != ECQXt_struct && p->type->u.element->type != ECQXt_union)
            mmfatal(EXIT_PARSE_ERROR, "variable \"%s\" is not a pointer to a structure or a union", name);
        members = p->type->u.element->u.members;
    } else if (next == end) {
        if (p->type->type != ECQXt_struct && p->type->type != ECQXt_union)
            mmfatal(EXIT_PARSE_ERROR, "variable \"%s\" is neither a structure nor a union", name);
        members = p->type->u.members;
    } else {
        if (p->type->type != ECQXt_array)
            mmfatal(EXIT_PARSE_ERROR, "variable \"%s\" is not an array", name);
        if (p->type->u.element->type != ECQXt_struct && p->type->u.element->type != ECQXt_union)
            mmfatal(EXIT_PARSE_ERROR, "variable \"%s\" is not a pointer to a structure or a union", name);
        members = p->type->u.element->u.members;
    }
    *next = c;
    return find_struct_member(name, end, members, p->brace_level);
}

variable *find_variable(char *name)
{
    variable *p;
    char *next = strpbrk(name, ".[-");

    if (next == nullptr) {
        p = find_simple(name);
    } else if (*next == '[') {
        char *end = skip_brackets(next);
        if (*end == '.') {
            p = find_struct(name, next, end);
        } else {
            char c = *next;
            *next = '\0';
            p = find_simple(name);
            if (p == nullptr)
                mmfatal(EXIT_PARSE_ERROR, "variable \"%s\" is not declared", name);
            /* A subscript needs an array; a string's length is not an array level. */
            if (p->type->type != ECQXt_array)
                mmfatal(EXIT_PARSE_ERROR, "variable \"%s\" is not an array", name);
            *next = c;
            p = new_variable(name, copy_for_reference(p->type->u.element), p->brace_level);
        }
    } else {
        /* "->" skips both characters; "." one. */
        p = find_struct(name, next, *next == '-' ? next + 1 : next);
    }

    if (p == nullptr)
        mmfatal(EXIT_PARSE_ERROR, "variable \"%s\" is not declared", name);
    return p;
}

static void remove_from_cursor_lists(variable *var)
{
    for (cursor *c = cur; c != nullptr; c = c->next) {
        for (arguments **list : {&c->argsinsert, &c->argsresult}) {
            arguments **pp = list;
            while (*pp != nullptr) {
                if ((*pp)->var == var) {
                    *pp = (*pp)->next;
                } else
                    pp = &(*pp)->next;
            }
        }
    }
}

void remove_variables(int brace_level)
{
    variable **pp = &allvariables;
    while (*pp != nullptr) {
        variable *p = *pp;
        if (p->brace_level >= brace_level) {
            remove_from_cursor_lists(p);
            *pp = p->next;
            ECQXfree_type(p->type);
            free(p->name);
            free(p);
        } else
            pp = &p->next;
    }
}

void remove_typedefs(int brace_level)
{
    typedefs **pp = &types;
    while (*pp != nullptr) {
        typedefs *p = *pp;
        if (p->brace_level >= brace_level) {
            *pp = p->next;
            if (p->type->type_enum == ECQXt_struct || p->type->type_enum == ECQXt_union)
                free(p->struct_member_list);
            free(p->type);
            free(p->name);
            free(p);
        } else
            pp = &p->next;
    }
}

void reset_variables(void)
{
    argsinsert = nullptr;
    argsresult = nullptr;
}

void add_variable_to_head(arguments **list, variable *var, variable *ind)
{
    arguments *p = (arguments *) mm_alloc(sizeof(arguments));
    p->var = var;
    p->indicator = ind;
    p->next = *list;
    *list = p;
}

void add_variable_to_tail(arguments **list, variable *var, variable *ind)
{
    arguments *n = (arguments *) mm_alloc(sizeof(arguments));
    n->var = var;
    n->indicator = ind;
    n->next = nullptr;
    arguments **pp = list;
    while (*pp != nullptr)
        pp = &(*pp)->next;
    *pp = n;
}

void remove_variable_from_list(arguments **list, variable *var)
{
    for (arguments **pp = list; *pp != nullptr; pp = &(*pp)->next) {
        if ((*pp)->var == var) {
            *pp = (*pp)->next;
            return;
        }
    }
}

void dump_variables(arguments *list, int mode)
{
    if (list == nullptr)
        return;
    /* The list is newest first; the call wants source order. */
    dump_variables(list->next, mode);

    char *zero = mm_strdup("0");
    ECQXdump_a_type(base_yyout, list->var->name, list->var->type, list->var->brace_level,
                    list->indicator->name, list->indicator->type, list->indicator->brace_level, nullptr,
                    nullptr, zero, nullptr, nullptr);
    free(zero);
    if (mode != 0)
        free(list);
}

void check_indicator(ECQXtype *var)
{
    if (is_integer_type(var->type))
        return;
    switch (var->type) {
    case ECQXt_struct:
    case ECQXt_union:
        for (ECQXstruct_member *p = var->u.members; p != nullptr; p = p->next)
            check_indicator(p->type);
        break;
    case ECQXt_array:
        check_indicator(var->u.element);
        break;
    default:
        mmerror(EXIT_PARSE_ERROR, ET_ERROR, "indicator variable must have an integer type");
        break;
    }
}

typedefs *get_typedef(const char *name)
{
    for (typedefs *t = types; t != nullptr; t = t->next)
        if (strcmp(name, t->name) == 0)
            return t;
    mmfatal(EXIT_PARSE_ERROR, "unrecognized data type name \"%s\"", name);
}

/* A dimension or length counts as given when it is a number of 0 or more. */
static bool present(const char *text)
{
    return atoi(text) >= 0;
}

void adjust_array(int type_enum, char **dimension, char **length, char *type_dimension,
                  char *type_index, int pointer_len, bool type_definition)
{
    if (present(type_index)) {
        if (present(*length))
            mmfatal(EXIT_PARSE_ERROR, "multidimensional arrays are not supported");
        *length = type_index;
    }
    if (present(type_dimension)) {
        if (present(*dimension) && present(*length))
            mmfatal(EXIT_PARSE_ERROR, "multidimensional arrays are not supported");
        if (present(*dimension))
            *length = *dimension;
        *dimension = type_dimension;
    }

    if (pointer_len > 2)
        mmfatal(EXIT_PARSE_ERROR, "multilevel pointers (more than 2 levels) are not supported; found %d levels",
                pointer_len);
    if (pointer_len == 2 && type_enum != ECQXt_char && type_enum != ECQXt_unsigned_char &&
        type_enum != ECQXt_string)
        mmfatal(EXIT_PARSE_ERROR, "pointer to pointer is not supported for this data type");
    if (pointer_len == 2 && (present(*length) || present(*dimension)))
        mmfatal(EXIT_PARSE_ERROR, "multidimensional arrays are not supported");
    if (pointer_len == 1 && present(*length) && present(*dimension))
        mmfatal(EXIT_PARSE_ERROR, "multidimensional arrays are not supported");

    switch (type_enum) {
    case ECQXt_struct:
    case ECQXt_union:
        if (pointer_len) {
            *length = *dimension;
            *dimension = mm_strdup("0");
        }
        if (present(*length))
            mmfatal(EXIT_PARSE_ERROR, "multidimensional arrays for structures are not supported");
        break;
    case ECQXt_varchar:
        if (pointer_len)
            *dimension = mm_strdup("0");
        /* One index is the string's length. */
        if (!present(*length)) {
            *length = *dimension;
            *dimension = mm_strdup("-1");
        }
        break;
    case ECQXt_char:
    case ECQXt_unsigned_char:
    case ECQXt_string:
        if (pointer_len == 2) {
            *length = mm_strdup("0");
            *dimension = mm_strdup("0");
            break;
        }
        if (pointer_len == 1)
            *length = mm_strdup("0");
        if (!present(*length)) {
            if (!present(*dimension) && !type_definition)
                *length = mm_strdup("1");
            else if (strcmp(*dimension, "0") == 0)
                *length = mm_strdup("-1");
            else
                *length = *dimension;
            *dimension = mm_strdup("-1");
        }
        break;
    default:
        if (pointer_len) {
            *length = *dimension;
            *dimension = mm_strdup("0");
        }
        if (present(*length))
            mmfatal(EXIT_PARSE_ERROR, "multidimensional arrays for simple data types are not supported");
        break;
    }
}
