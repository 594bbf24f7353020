/*
 * The option tables of the client programs (see fe_utils/option_table.h).
 */
#include "corvex_fe.h"

#include "fe_utils/option_table.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

namespace fe_options {

std::string help_line(const Option &o, const HelpLayout &layout)
{
    const size_t column = static_cast<size_t>(layout.column);
    std::string names = "  ";
    if (o.letter != 0)
        names += std::string("-") + o.letter;
    if (o.letter != 0 && o.long_name != nullptr)
        names += ", ";
    else if (o.letter == 0 && layout.align_long_only)
        names += "    "; /* where "-x, " would be */
    if (o.long_name != nullptr)
        names += std::string("--") + o.long_name;
    if (o.argument != nullptr)
        names += std::string(o.long_name != nullptr ? "=" : " ") + o.argument;
    if (layout.wrap_long_names && names.size() >= column)
        names += "\n" + std::string(column, ' ');
    else
        names.resize(std::max(names.size() + 1, column), ' ');
    std::string line = names;
    for (const char *c = o.help; *c != '\0'; c++)
        line += *c == '\n' ? "\n" + std::string(column, ' ') : std::string(1, *c);
    return line + "\n";
}

namespace {

bool named(const Option &o, const char *name)
{
    if (strncmp(name, "--", 2) == 0)
        return o.long_name != nullptr && strcmp(o.long_name, name + 2) == 0;
    return o.long_name == nullptr && name[0] == '-' && name[1] == o.letter && name[1] != '\0' && name[2] == '\0';
}

} // namespace

std::string help_text(const std::vector<Option> &table, const std::vector<HelpRow> &rows, const HelpLayout &layout)
{
    std::string text;
    std::vector<bool> shown(table.size(), false);
    for (const HelpRow &row : rows) {
        if (row.option == nullptr) {
            text += row.text;
            continue;
        }
        auto o = std::find_if(table.begin(), table.end(), [&row](const Option &t) { return named(t, row.option); });
        if (o == table.end() || o->help == nullptr) {
            fprintf(stderr, "help row \"%s\" names no option with a help line\n", row.option);
            abort();
        }
        text += help_line(*o, layout);
        shown[static_cast<size_t>(o - table.begin())] = true;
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

int parse_options(int argc, char *argv[], const std::vector<const Option *> &all, const char *progname,
                  const std::function<void()> &refuse)
{
    std::vector<const Option *> options;
    for (const Option *o : all)
        if (o->action)
            options.push_back(o);
    bool any_long = std::any_of(options.begin(), options.end(), [](const Option *o) { return o->long_name != nullptr; });
    /* An option without a letter is known to getopt by a number past every letter. */
    std::string short_options;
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
    int c;
    while ((c = any_long ? getopt_long(argc, argv, short_options.c_str(), long_options.data(), nullptr)
                         : getopt(argc, argv, short_options.c_str())) != -1) {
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
        chosen->action(optarg);
    }
    return optind;
}

} // namespace fe_options
