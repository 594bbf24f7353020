/* Capturing what the preprocessor writes, and feeding it input from strings. */
#pragma once

#include "preproc_extern.h"

#include <cstdio>
#include <cstdlib>
#include <string>

/* Sends base_yyout to memory until text() is asked for. */
class OutputCapture {
public:
    OutputCapture()
    {
        saved_ = base_yyout;
        base_yyout = open_memstream(&buf_, &len_);
    }
    ~OutputCapture()
    {
        if (base_yyout != saved_) {
            fclose(base_yyout);
            base_yyout = saved_;
        }
        free(buf_);
    }
    std::string text()
    {
        fflush(base_yyout);
        return std::string(buf_, len_);
    }

private:
    FILE *saved_;
    char *buf_ = nullptr;
    size_t len_ = 0;
};

/* Makes text the lexer's input file and resets the lexer, as the driver does per file. */
inline FILE *start_input(const std::string &text)
{
    static std::string keep;
    keep = text;
    FILE *f = fmemopen(keep.data(), keep.size() > 0 ? keep.size() : 1, "r");
    if (keep.empty())
        fgetc(f);
    base_yyin = f;
    input_filename = mm_strdup("test.qxc");
    lex_init();
    return f;
}
