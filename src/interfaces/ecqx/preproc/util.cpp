/*
 * Allocation, diagnostics and the text-building helpers of the preprocessor.
 */
#include "corvex_fe.h"

#include "preproc_extern.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

void *mm_alloc(size_t size)
{
    void *ptr = malloc(size);
    if (ptr == nullptr)
        mmfatal(EXIT_OUT_OF_MEMORY, "out of memory");
    return ptr;
}

char *mm_strdup(const char *string)
{
    char *new_str = strdup(string);
    if (new_str == nullptr)
        mmfatal(EXIT_OUT_OF_MEMORY, "out of memory");
    return new_str;
}

void remove_output_file(void)
{
    if (base_yyin != nullptr && base_yyin != stdin) {
        fclose(base_yyin);
        base_yyin = nullptr;
    }
    if (base_yyout != nullptr && base_yyout != stdout) {
        fclose(base_yyout);
        base_yyout = nullptr;
    }
    if (output_filename != nullptr && strcmp(output_filename, "-") != 0 && unlink(output_filename) != 0)
        fprintf(stderr, "could not remove output file \"%s\"\n", output_filename);
}

static void vmmerror(int error_code, errortype type, const char *error, va_list ap)
{
    /* Whatever went to the output so far must come before the message. */
    if (base_yyout != nullptr)
        fflush(base_yyout);
    fprintf(stderr, "%s:%d: ", input_filename ? input_filename : "", base_yylineno);
    fputs(type == ET_WARNING ? "WARNING: " : "ERROR: ", stderr);
    vfprintf(stderr, error, ap);
    fputc('\n', stderr);

    switch (type) {
    case ET_WARNING:
        break;
    case ET_ERROR:
        ret_value = error_code;
        break;
    case ET_FATAL:
        remove_output_file();
        exit(error_code);
    }
}

void mmerror(int error_code, errortype type, const char *error, ...)
{
    va_list ap;
    va_start(ap, error);
    vmmerror(error_code, type, error, ap);
    va_end(ap);
}

void mmfatal(int error_code, const char *error, ...)
{
    va_list ap;
    va_start(ap, error);
    vmmerror(error_code, ET_FATAL, error, ap);
    va_end(ap);
    exit(error_code); /* not reached */
}

char *cat2_str(char *str1, char *str2)
{
    size_t len1 = strlen(str1);
    size_t len2 = strlen(str2);
    char *res_str = (char *) mm_alloc(len1 + len2 + 2);
    memcpy(res_str, str1, len1);
    size_t pos = len1;
    if (len1 > 0 && len2 > 0)
        res_str[pos++] = ' ';
    memcpy(res_str + pos, str2, len2 + 1);
    free(str1);
    free(str2);
    return res_str;
}

char *cat_str(int count, ...)
{
    va_list args;
    va_start(args, count);
    char *res_str = va_arg(args, char *);
    for (int i = 1; i < count; i++)
        res_str = cat2_str(res_str, va_arg(args, char *));
    va_end(args);
    return res_str;
}

char *make2_str(char *str1, char *str2)
{
    size_t len1 = strlen(str1);
    size_t len2 = strlen(str2);
    char *res_str = (char *) mm_alloc(len1 + len2 + 1);
    memcpy(res_str, str1, len1);
    memcpy(res_str + len1, str2, len2 + 1);
    free(str1);
    free(str2);
    return res_str;
}

char *make3_str(char *str1, char *str2, char *str3)
{
    return make2_str(make2_str(str1, str2), str3);
}

char *make_name(void)
{
    return mm_strdup(filtered_yytext ? filtered_yytext : base_yytext);
}
