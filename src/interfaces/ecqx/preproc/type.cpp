/*
 * Host-variable type records and the writer of the argument groups that
 * describe a variable and its indicator to the run-time library.
 */
#include "corvex_fe.h"

#include "preproc_extern.h"
#include "ecqx_typename.h"

#include <cstdlib>
#include <cstring>

ECQXtype ecqx_no_indicator = {ECQXt_NO_INDICATOR, nullptr, nullptr, nullptr, {nullptr}, 0};
variable no_indicator = {(char *) "no_indicator", &ecqx_no_indicator, 0, nullptr};
ECQXstruct_member struct_no_indicator = {(char *) "no_indicator", &ecqx_no_indicator, nullptr};

static void internal_unknown_datatype(void)
{
    base_yyerror("internal error: unknown datatype, please report this to <" ECQX_BUGREPORT ">");
}

ECQXtype *ECQXmake_simple_type(int type, char *size, int counter)
{
    ECQXtype *ne = (ECQXtype *) mm_alloc(sizeof(ECQXtype));
    ne->type = type;
    ne->type_name = nullptr;
    ne->size = size;
    ne->u.element = nullptr;
    ne->struct_sizeof = nullptr;
    ne->counter = counter;
    return ne;
}

ECQXtype *ECQXmake_array_type(ECQXtype *type, char *size)
{
    ECQXtype *ne = ECQXmake_simple_type(ECQXt_array, size, 0);
    ne->u.element = type;
    return ne;
}

ECQXtype *ECQXmake_struct_type(ECQXstruct_member *rm, int type, char *type_name, char *struct_sizeof)
{
    ECQXtype *ne = ECQXmake_simple_type(type, mm_strdup("1"), 0);
    ne->type_name = type_name ? mm_strdup(type_name) : nullptr;
    ne->u.members = ECQXstruct_member_dup(rm);
    ne->struct_sizeof = struct_sizeof;
    return ne;
}

void ECQXmake_struct_member(const char *name, ECQXtype *type, ECQXstruct_member **start)
{
    ECQXstruct_member *ne = (ECQXstruct_member *) mm_alloc(sizeof(ECQXstruct_member));
    ne->name = mm_strdup(name);
    ne->type = type;
    ne->next = nullptr;

    ECQXstruct_member **ptr = start;
    while (*ptr != nullptr)
        ptr = &(*ptr)->next;
    *ptr = ne;
}

ECQXstruct_member *ECQXstruct_member_dup(ECQXstruct_member *rm)
{
    ECQXstruct_member *new_list = nullptr;

    for (; rm != nullptr; rm = rm->next) {
        ECQXtype *type;
        switch (rm->type->type) {
        case ECQXt_struct:
        case ECQXt_union:
            type = ECQXmake_struct_type(rm->type->u.members, rm->type->type, rm->type->type_name,
                                        rm->type->struct_sizeof);
            break;
        case ECQXt_array: {
            ECQXtype *el = rm->type->u.element;
            /* An array of structs keeps only the element: the run time walks the members. */
            if (el->type == ECQXt_struct || el->type == ECQXt_union)
                type = ECQXmake_struct_type(el->u.members, el->type, el->type_name, el->struct_sizeof);
            else
                type = ECQXmake_array_type(ECQXmake_simple_type(el->type, el->size, el->counter),
                                           rm->type->size);
            break;
        }
        default:
            type = ECQXmake_simple_type(rm->type->type, rm->type->size, rm->type->counter);
            break;
        }
        ECQXmake_struct_member(rm->name, type, &new_list);
    }
    return new_list;
}

void ECQXfree_struct_member(ECQXstruct_member *rm)
{
    while (rm != nullptr) {
        ECQXstruct_member *p = rm;
        rm = rm->next;
        free(p->name);
        free(p->type);
        free(p);
    }
}

void ECQXfree_type(ECQXtype *type)
{
    if (!IS_SIMPLE_TYPE(type->type)) {
        switch (type->type) {
        case ECQXt_array:
            switch (type->u.element->type) {
            case ECQXt_array:
                base_yyerror("internal error: found multidimensional array\n");
                break;
            case ECQXt_struct:
            case ECQXt_union:
                ECQXfree_struct_member(type->u.element->u.members);
                free(type->u.element);
                break;
            default:
                if (!IS_SIMPLE_TYPE(type->u.element->type))
                    internal_unknown_datatype();
                free(type->u.element);
            }
            break;
        case ECQXt_struct:
        case ECQXt_union:
            ECQXfree_struct_member(type->u.members);
            break;
        default:
            mmerror(EXIT_PARSE_ERROR, ET_ERROR, "unrecognized variable type code %d", type->type);
            break;
        }
    }
    free(type);
}

const char *get_type(int type)
{
    switch (type) {
    case ECQXt_char: return "ECQXt_char";
    case ECQXt_unsigned_char: return "ECQXt_unsigned_char";
    case ECQXt_short: return "ECQXt_short";
    case ECQXt_unsigned_short: return "ECQXt_unsigned_short";
    case ECQXt_int: return "ECQXt_int";
    case ECQXt_unsigned_int: return "ECQXt_unsigned_int";
    case ECQXt_long: return "ECQXt_long";
    case ECQXt_unsigned_long: return "ECQXt_unsigned_long";
    case ECQXt_long_long: return "ECQXt_long_long";
    case ECQXt_unsigned_long_long: return "ECQXt_unsigned_long_long";
    case ECQXt_bool: return "ECQXt_bool";
    case ECQXt_float: return "ECQXt_float";
    case ECQXt_double: return "ECQXt_double";
    case ECQXt_varchar: return "ECQXt_varchar";
    case ECQXt_numeric: return "ECQXt_numeric";
    case ECQXt_decimal: return "ECQXt_decimal";
    case ECQXt_date: return "ECQXt_date";
    case ECQXt_timestamp: return "ECQXt_timestamp";
    case ECQXt_interval: return "ECQXt_interval";
    case ECQXt_descriptor: return "ECQXt_descriptor";
    case ECQXt_char_variable: return "ECQXt_char_variable";
    case ECQXt_const: return "ECQXt_const";
    case ECQXt_NO_INDICATOR: return "ECQXt_NO_INDICATOR";
    case ECQXt_string: return "ECQXt_string";
    case ECQXt_sqlda: return "ECQXt_sqlda";
    default:
        mmerror(EXIT_PARSE_ERROR, ET_ERROR, "unrecognized variable type code %d", type);
        return nullptr;
    }
}

const char *ecqx_type_name(int type)
{
    switch (type) {
    case ECQXt_char_variable:
    case ECQXt_string:
        return "char";
    case ECQXt_const: return "Const";
    default:
        break;
    }
    const char *name = ecqx_simple_type_name(type);
    /* Only simple types are ever asked for. */
    if (name == nullptr)
        abort();
    return name;
}

/* A size text counts when it is a number above 0, or an expression other than "0". */
static bool size_counts(const char *size)
{
    if (size == nullptr)
        return false;
    char *end;
    long v = strtol(size, &end, 10);
    if (*size != '\0' && *end == '\0')
        return v > 0;
    return strcmp(size, "0") != 0;
}

static bool is_number(const char *size)
{
    if (size == nullptr || *size == '\0')
        return false;
    char *end;
    (void) strtol(size, &end, 10);
    return *end == '\0';
}

static void ECQXdump_a_simple(FILE *o, const char *name, int type, const char *varcharsize,
                              char *arrsize, const char *struct_sizeof, const char *prefix, int counter)
{
    if (type == ECQXt_NO_INDICATOR) {
        fprintf(o, "\n\tECQXt_NO_INDICATOR, NULL , 0L, 0L, 0L, ");
        return;
    }
    if (type == ECQXt_descriptor) {
        fprintf(o, "\n\tECQXt_descriptor, %s, 0L, 0L, 0L, ", name);
        return;
    }
    if (type == ECQXt_sqlda) {
        fprintf(o, "\n\tECQXt_sqlda, &%s, 0L, 0L, 0L, ", name);
        return;
    }

    const char *pre = prefix ? prefix : "";
    bool no_sizeof = struct_sizeof == nullptr || struct_sizeof[0] == '\0';
    size_t buflen = strlen(pre) + strlen(name) + strlen(varcharsize) + 64;
    char *variable = (char *) mm_alloc(buflen);
    char *offset = (char *) mm_alloc(buflen);

    switch (type) {
    case ECQXt_varchar:
        snprintf(variable, buflen, (size_counts(arrsize) && no_sizeof) ? "(%s%s)" : "&(%s%s)", pre, name);
        if (counter)
            snprintf(offset, buflen, "sizeof(struct varchar_%d)", counter);
        else
            snprintf(offset, buflen, "sizeof(struct varchar)");
        break;
    case ECQXt_char:
    case ECQXt_unsigned_char:
    case ECQXt_char_variable:
    case ECQXt_string: {
        bool by_address = (is_number(varcharsize) && atoi(varcharsize) > 1) || size_counts(arrsize) ||
                          (!is_number(varcharsize) && strcmp(varcharsize, "0") != 0) ||
                          (!is_number(arrsize) && arrsize != nullptr && strcmp(arrsize, "0") != 0);
        snprintf(variable, buflen, (by_address && no_sizeof) ? "(%s%s)" : "&(%s%s)", pre, name);
        if (strcmp(varcharsize, "0") == 0)
            snprintf(offset, buflen, "1");
        else
            snprintf(offset, buflen, "(%s)*sizeof(char)", varcharsize);
        break;
    }
    case ECQXt_numeric:
    case ECQXt_date:
    case ECQXt_timestamp:
    case ECQXt_interval:
        snprintf(variable, buflen, "&(%s%s)", pre, name);
        snprintf(offset, buflen, "sizeof(%s)", ecqx_type_name(type));
        break;
    case ECQXt_const:
        free(variable);
        free(offset);
        buflen = 2 * strlen(name) + 32;
        variable = (char *) mm_alloc(buflen);
        offset = (char *) mm_alloc(buflen);
        snprintf(variable, buflen, "\"%s\"", name);
        snprintf(offset, buflen, "strlen(\"%s\")", name);
        break;
    default:
        snprintf(variable, buflen, (size_counts(arrsize) && no_sizeof) ? "(%s%s)" : "&(%s%s)", pre, name);
        snprintf(offset, buflen, "sizeof(%s)", ecqx_type_name(type));
        break;
    }

    /* A negative array size means none: the run time reads one element. */
    if (is_number(arrsize) && atoi(arrsize) < 0)
        strcpy(arrsize, "1");

    const char *fifth = offset;
    if (!no_sizeof && strcmp(arrsize, "0") != 0 && strcmp(arrsize, "1") != 0)
        fifth = struct_sizeof;
    const char *tname = get_type(type);
    fprintf(o, "\n\t%s,%s,(long)%s,(long)%s,%s, ", tname ? tname : "", variable, varcharsize, arrsize, fifth);
    free(variable);
    free(offset);
}

static void ECQXdump_a_struct(FILE *o, const char *name, const char *ind_name, char *arrsize,
                              ECQXtype *type, ECQXtype *ind_type, const char *prefix, const char *ind_prefix)
{
    bool one = strcmp(arrsize, "1") == 0;
    /* Sized to fit: a cut prefix would address another member. */
    size_t len = strlen(prefix ? prefix : "") + strlen(name) + 3;
    char *pbuf = (char *) mm_alloc(len);
    snprintf(pbuf, len, one ? "%s%s." : "%s%s->", prefix ? prefix : "", name);

    char *ind_pbuf = nullptr;
    ECQXstruct_member *ind_p = nullptr;
    if (ind_type == &ecqx_no_indicator)
        ind_p = &struct_no_indicator;
    else if (ind_type != nullptr) {
        size_t ilen = strlen(ind_prefix ? ind_prefix : "") + strlen(ind_name) + 3;
        ind_pbuf = (char *) mm_alloc(ilen);
        snprintf(ind_pbuf, ilen, one ? "%s%s." : "%s%s->", ind_prefix ? ind_prefix : "", ind_name);
        ind_p = ind_type->u.members;
    }

    for (ECQXstruct_member *p = type->u.members; p != nullptr; p = p->next) {
        ECQXdump_a_type(o, p->name, p->type, -1, ind_p ? ind_p->name : nullptr,
                        ind_p ? ind_p->type : nullptr, -1, pbuf, ind_pbuf, arrsize,
                        type->struct_sizeof, ind_p ? ind_type->struct_sizeof : nullptr);
        if (ind_p != nullptr && ind_p != &struct_no_indicator)
            ind_p = ind_p->next;
    }
    free(pbuf);
    free(ind_pbuf);
}

/* The array-size text of a top-level variable: the given one unless it is absent or "0". */
static char *array_size_or(char *arr_str_size, const char *dflt)
{
    if (arr_str_size != nullptr && strcmp(arr_str_size, "0") != 0)
        return mm_strdup(arr_str_size);
    return mm_strdup(dflt);
}

static void check_hidden(const char *name, ECQXtype *type, int brace_level, bool indicator)
{
    /* The lookup cuts its text while it works: the name may be the record's own. */
    char *copy = mm_strdup(name);
    variable *var = find_variable(copy);
    free(copy);
    ECQXtype *vt = var->type;
    bool tags_differ = (vt->type_name == nullptr) != (type->type_name == nullptr) ||
                       (vt->type_name != nullptr && strcmp(vt->type_name, type->type_name) != 0);
    if (vt->type != type->type || tags_differ)
        mmerror(EXIT_PARSE_ERROR, ET_ERROR,
                indicator ? "indicator variable \"%s\" is hidden by a local variable of a different type"
                          : "variable \"%s\" is hidden by a local variable of a different type",
                name);
    else if (var->brace_level != brace_level)
        mmerror(EXIT_PARSE_ERROR, ET_WARNING,
                indicator ? "indicator variable \"%s\" is hidden by a local variable"
                          : "variable \"%s\" is hidden by a local variable",
                name);
}

void ECQXdump_a_type(FILE *o, const char *name, ECQXtype *type, int brace_level,
                     const char *ind_name, ECQXtype *ind_type, int ind_brace_level,
                     const char *prefix, const char *ind_prefix, char *arr_str_size,
                     const char *struct_sizeof, const char *ind_struct_sizeof)
{
    if (type->type != ECQXt_descriptor && type->type != ECQXt_sqlda && type->type != ECQXt_char_variable &&
        type->type != ECQXt_const && brace_level >= 0) {
        check_hidden(name, type, brace_level, false);
        if (ind_name != nullptr && ind_type != nullptr && ind_type->type != ECQXt_NO_INDICATOR &&
            ind_brace_level >= 0)
            check_hidden(ind_name, ind_type, ind_brace_level, true);
    }

    bool ind_set = ind_type != nullptr && ind_type->type != ECQXt_NO_INDICATOR;

    switch (type->type) {
    case ECQXt_array: {
        if (ind_set && ind_type->type != ECQXt_array)
            mmfatal(EXIT_INDICATOR_NOT_ARRAY, "indicator for array/pointer has to be array/pointer");
        ECQXtype *el = type->u.element;
        switch (el->type) {
        case ECQXt_array:
            mmerror(EXIT_PARSE_ERROR, ET_ERROR, "nested arrays are not supported (except strings)");
            break;
        case ECQXt_struct:
        case ECQXt_union:
            ECQXdump_a_struct(o, name, ind_name, type->size, el,
                              (ind_type == nullptr || ind_type->type == ECQXt_NO_INDICATOR)
                                  ? &ecqx_no_indicator
                                  : ind_type->u.element,
                              prefix, ind_prefix);
            break;
        default: {
            if (!IS_SIMPLE_TYPE(el->type))
                internal_unknown_datatype();
            char *arrsize = mm_strdup(type->size);
            ECQXdump_a_simple(o, name, el->type, el->size, arrsize, nullptr, prefix, el->counter);
            free(arrsize);
            if (ind_type != nullptr) {
                if (ind_type->type == ECQXt_NO_INDICATOR) {
                    char *m1 = mm_strdup("-1");
                    ECQXdump_a_simple(o, ind_name, ind_type->type, ind_type->size, m1, nullptr, ind_prefix, 0);
                    free(m1);
                } else {
                    char *isize = mm_strdup(ind_type->size);
                    ECQXdump_a_simple(o, ind_name, ind_type->u.element->type, ind_type->u.element->size,
                                      isize, nullptr, ind_prefix, 0);
                    free(isize);
                }
            }
        }
        }
        break;
    }
    case ECQXt_struct:
        if (ind_set && ind_type->type != ECQXt_struct)
            mmfatal(EXIT_INDICATOR_NOT_STRUCT, "indicator for struct has to be a struct");
        {
            char *one = mm_strdup("1");
            ECQXdump_a_struct(o, name, ind_name, one, type, ind_type, prefix, ind_prefix);
            free(one);
        }
        break;
    case ECQXt_union:
        base_yyerror("type of union has to be specified");
        break;
    default: {
        if (ind_set && (ind_type->type == ECQXt_struct || ind_type->type == ECQXt_union ||
                        ind_type->type == ECQXt_array))
            mmfatal(EXIT_INDICATOR_NOT_SIMPLE, "indicator for simple data type has to be simple");
        char *arrsize;
        const char *varcharsize;
        int counter;
        if (type->type == ECQXt_descriptor) {
            arrsize = mm_strdup("-1");
            varcharsize = type->size ? type->size : "";
            counter = 0;
        } else if (type->type == ECQXt_char_variable) {
            arrsize = array_size_or(arr_str_size, "1");
            varcharsize = "1";
            counter = 0;
        } else {
            arrsize = array_size_or(arr_str_size, "-1");
            varcharsize = type->size ? type->size : "";
            counter = type->counter;
        }
        ECQXdump_a_simple(o, name, type->type, varcharsize, arrsize, struct_sizeof, prefix, counter);
        free(arrsize);
        if (ind_type != nullptr) {
            char *iarr = type->type == ECQXt_descriptor ? mm_strdup("-1") : array_size_or(arr_str_size, "-1");
            ECQXdump_a_simple(o, ind_name, ind_type->type, ind_type->size ? ind_type->size : "", iarr,
                              type->type == ECQXt_descriptor ? nullptr : ind_struct_sizeof, ind_prefix, 0);
            free(iarr);
        }
        break;
    }
    }
}
