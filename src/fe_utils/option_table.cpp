/*
 * The option tables of the client programs (see fe_utils/option_table.h).
 */
#include "corvex_fe.h"

#include "fe_utils/option_table.h"
#include "port/getopt.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

namespace fe_options {

namespace
{

/* The help from the column on, each further line of it indented to the column. */
std::string help_from_column(const char *help, size_t column)
{
    std::string text;
    for (const char *c = help; *c != '\0'; c++)
        text += *c == '\n' ? "\n" + std::string(column, ' ') : std::string(1, *c);
    return text + "\n";
}

/* The names up to the help's column: on from it, or on the next line when the layout wraps names that reach it. */
std::string padded(std::string names, const HelpLayout &layout)
{
    const size_t column = static_cast<size_t>(layout.column);
    if (layout.wrap_long_names && names.size() >= column)
        return names + "\n" + std::string(column, ' ');
    names.resize(std::max(names.size() + 1, column), ' ');
    return names;
}

/* "-x", "-x, --long" or "--long", then the argument, if it is given, as each takes one; the letter with the word
   it is read as, if one is given. */
std::string names_of(const Option &o, const char *argument, bool operand_too, const char *read_as = nullptr)
{
    std::string names;
    if (o.letter != 0)
        names += std::string("-") + o.letter;
    if (o.letter != 0 && read_as != nullptr)
        names += std::string(" (\"") + read_as + "\")";
    if (o.letter != 0 && o.long_name != nullptr)
        names += ", ";
    if (o.long_name != nullptr)
        names += std::string("--") + o.long_name;
    if (argument != nullptr)
        names += std::string(o.long_name != nullptr ? "=" : " ") + (operand_too ? "]" : "") + argument;
    return names;
}

std::string drawn_line(const Option &o, const HelpLayout &layout, HelpRow::Form form, const char *read_as = nullptr)
{
    const bool operand_too = form == HelpRow::Form::operand_too;
    std::string names = operand_too ? " [" : "  ";
    if (o.letter == 0 && (layout.align_long_only || form == HelpRow::Form::aligned))
        names += "    "; /* where "-x, " would be */
    names += names_of(o, o.argument, operand_too, read_as);
    return padded(names, layout) + help_from_column(o.help, static_cast<size_t>(layout.column));
}

} // namespace

std::string help_line(const Option &o, const HelpLayout &layout)
{
    return drawn_line(o, layout, HelpRow::Form::usual);
}

namespace {

bool named(const Option &o, const char *name)
{
    if (strncmp(name, "--", 2) == 0)
        return o.long_name != nullptr && strcmp(o.long_name, name + 2) == 0;
    return o.long_name == nullptr && name[0] == '-' && name[1] == o.letter && name[1] != '\0' && name[2] == '\0';
}

/* The option a row names, marked shown; one it does not name is a fault of the program. */
const Option &shown_option(const std::vector<Option> &table, const char *name, std::vector<bool> &shown)
{
    auto o = std::find_if(table.begin(), table.end(), [name](const Option &t) { return named(t, name); });
    if (o == table.end() || o->help == nullptr) {
        fprintf(stderr, "help row \"%s\" names no option with a help line\n", name);
        abort();
    }
    shown[static_cast<size_t>(o - table.begin())] = true;
    return *o;
}

/* Lines of long names ("--a=, --b=ARG"), each line's argument after its last name, then their one help. */
std::string together_lines(const std::vector<Option> &table, const HelpRow &row, const HelpLayout &layout,
                           std::vector<bool> &shown)
{
    const Option *first = nullptr;
    std::string text;
    for (const std::vector<const char *> &line : row.together) {
        text += layout.align_long_only ? "      " : "  ";
        for (size_t k = 0; k < line.size(); k++) {
            const Option &o = shown_option(table, line[k], shown);
            if (first == nullptr)
                first = &o;
            if (o.long_name == nullptr || o.argument == nullptr || strcmp(o.help, first->help) != 0 ||
                strcmp(o.argument, first->argument) != 0) {
                fprintf(stderr, "help row \"%s\" is not shown together with \"%s\"\n", line[k], row.together[0][0]);
                abort();
            }
            text += std::string(k > 0 ? ", " : "") + "--" + o.long_name + "=";
        }
        text += std::string(first != nullptr ? first->argument : "") + "\n";
    }
    if (first == nullptr)
        return text;
    const size_t column = static_cast<size_t>(layout.column);
    return text + std::string(column, ' ') + help_from_column(first->help, column);
}

/* The names of options that are spellings of one on one line, a long name's "=" on each and the argument after
   the last, then their one help. */
std::string spellings_line(const std::vector<Option> &table, const HelpRow &row, const HelpLayout &layout,
                           std::vector<bool> &shown)
{
    const std::vector<const char *> &names = row.together[0];
    const Option *first = nullptr;
    std::string line = "  ";
    for (size_t k = 0; k < names.size(); k++) {
        const Option &o = shown_option(table, names[k], shown);
        if (first == nullptr)
            first = &o;
        if (strcmp(o.help, first->help) != 0 || (o.argument == nullptr) != (first->argument == nullptr) ||
            (o.argument != nullptr && strcmp(o.argument, first->argument) != 0)) {
            fprintf(stderr, "help row \"%s\" is not a spelling of \"%s\"\n", names[k], names[0]);
            abort();
        }
        const bool last = k + 1 == names.size();
        line += (k > 0 ? ", " : "") + names_of(o, last ? o.argument : nullptr, false);
        if (!last && o.long_name != nullptr && o.argument != nullptr)
            line += "=";
    }
    if (first == nullptr)
        return "";
    return padded(line, layout) + help_from_column(first->help, static_cast<size_t>(layout.column));
}

} // namespace

std::string help_text(const std::vector<Option> &table, const std::vector<HelpRow> &rows, const HelpLayout &first)
{
    std::string text;
    std::vector<bool> shown(table.size(), false);
    HelpLayout layout = first;
    for (const HelpRow &row : rows) {
        if (row.layout)
            layout = *row.layout;
        else if (row.form == HelpRow::Form::spellings)
            text += spellings_line(table, row, layout, shown);
        else if (!row.together.empty())
            text += together_lines(table, row, layout, shown);
        else if (row.option == nullptr)
            text += row.text;
        else
            text += drawn_line(shown_option(table, row.option, shown), layout, row.form,
                               row.form == HelpRow::Form::letter_read_as ? row.text : nullptr);
    }
    for (size_t k = 0; k < table.size(); k++)
        if (table[k].help != nullptr && !shown[k]) {
            const Option &o = table[k];
            std::string name = o.long_name != nullptr ? std::string("--") + o.long_name : std::string("-") + o.letter;
            fprintf(stderr, "option \"%s\" has a help line no row shows\n", name.c_str());
            abort();
        }
    return text;
}

std::vector<Option> first_argument_help_version(const OptionAction &late)
{
    return {
        {"help", '?', nullptr, "show this help, then exit", nullptr},
        {"help", 0, nullptr, nullptr, late},
        {"version", 'V', nullptr, "output version information, then exit", nullptr},
        {"version", 0, nullptr, nullptr, late},
    };
}

std::string version_line(const char *program)
{
    return std::string(program) + " (Corvex) " QX_VERSION;
}

bool help_or_version_answered(int argc, char *argv[], const std::function<void()> &help,
                              const std::string &version_line, bool dash_h)
{
    if (argc <= 1)
        return false;
    if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-?") == 0 || (dash_h && strcmp(argv[1], "-h") == 0)) {
        help();
        return true;
    }
    if (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0) {
        puts(version_line.c_str());
        return true;
    }
    return false;
}

void answer_help_or_version(int argc, char *argv[], const std::function<void()> &help, const std::string &version_line,
                            bool dash_h)
{
    if (help_or_version_answered(argc, argv, help, version_line, dash_h))
        exit(0);
}

std::function<void()> advise_and_exit(const char *progname, int status)
{
    return [progname, status] {
        fprintf(stderr, "Try \"%s --help\" for more information.\n", progname);
        exit(status);
    };
}

std::string help_text(const std::vector<Option> &table, const HelpLayout &layout)
{
    std::string text;
    for (const Option &o : table)
        if (o.help != nullptr)
            text += help_line(o, layout);
    return text;
}

int parse_options(int argc, char *argv[], const std::vector<const Option *> &all, const char *progname,
                  const std::function<void()> &refuse, Scan scan)
{
    std::vector<const Option *> options;
    for (const Option *o : all)
        if (o->action)
            options.push_back(o);
    bool any_long = std::any_of(options.begin(), options.end(), [](const Option *o) { return o->long_name != nullptr; });
    /* An option without a letter is known to getopt by a number past every letter. */
    std::string short_options = scan == Scan::to_first_operand ? "+" : "";
    std::vector<option> long_options;
    std::vector<int> values;
    for (size_t k = 0; k < options.size(); k++) {
        const Option &o = *options[k];
        int value = o.letter != 0 ? o.letter : 256 + static_cast<int>(k);
        values.push_back(value);
        if (o.letter != 0)
            short_options += std::string(1, o.letter) + (o.argument != nullptr ? ":" : "");
        if (o.long_name != nullptr)
            long_options.push_back({o.long_name, o.argument != nullptr ? required_argument : no_argument, nullptr,
                                    value});
    }
    long_options.push_back({nullptr, 0, nullptr, 0});
    auto next = [&]() {
        if (scan == Scan::port)
            return qx_getopt(argc, argv, short_options.c_str());
        return any_long ? getopt_long(argc, argv, short_options.c_str(), long_options.data(), nullptr)
                        : getopt(argc, argv, short_options.c_str());
    };
    int c;
    while ((c = next()) != -1) {
        const Option *chosen = nullptr;
        for (size_t k = 0; k < options.size() && chosen == nullptr; k++)
            if (values[k] == c)
                chosen = options[k];
        if (chosen == nullptr) {
            if (refuse) {
                refuse();
                abort(); /* refuse must not return */
            }
            fprintf(stderr, "Try \"%s --help\" for more information.\n", progname);
            exit(1);
        }
        chosen->action(scan == Scan::port ? qx_optarg : optarg);
    }
    return scan == Scan::port ? qx_optind : optind;
}

} // namespace fe_options
