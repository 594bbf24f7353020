/*
 * A client program's command line described once: each option with its
 * long name, letter, argument, help and action. getopt's arrays, the help
 * lines and the dispatch to each option's action are made from the table,
 * so the help cannot drift from what is parsed.
 */
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fe_options {

/* What an option does with its argument (null for an option that takes none). */
using OptionAction = std::function<void(const char *arg)>;

/*
 * One option: its long name (null: a letter only), its letter (0: none),
 * the name its argument has in the help (null: it takes none), its help
 * line (null: not shown; a newline goes on in the help's column) and its
 * action (null: shown in the help but answered before parsing, as --help).
 */
struct Option {
    const char *long_name;
    char letter;
    const char *argument;
    const char *help;
    OptionAction action;
};

/*
 * How a help lays its lines out: the column the help text starts in,
 * whether names that reach it put the help on the next line (else one
 * space parts them from it), and whether a long name without a letter
 * starts where the long names of letters do ("      --name", else
 * "  --name").
 */
struct HelpLayout {
    int column;
    bool wrap_long_names;
    bool align_long_only = false;
};

/*
 * One option's help line: "  -x, --long=ARG", "  --long=ARG" or "  -x ARG",
 * then its help from the layout's column on, each further line of it
 * indented to the column.
 */
std::string help_line(const Option &o, const HelpLayout &layout);
inline std::string help_line(const Option &o, int column)
{
    return help_line(o, HelpLayout{column, false});
}

/*
 * One row of a help drawn in an order of its own: the help line of the
 * table's option it names ("--name", or "-x" for a letter without a long
 * name), or, naming none, text as it stands (a heading, a blank line, or
 * lines that describe options otherwise than one to a line). getopt lists
 * the candidates of an ambiguous abbreviation in its table's order, so a
 * program whose help groups its options otherwise keeps its table in the
 * order getopt must see and lays its help out in rows.
 */
struct HelpRow {
    /* How an option's names are drawn: as the layout says, lined up with
       the long names of letters, or in brackets before the argument, for an
       option whose argument may come as an operand instead
       (" [-D, --qxdata=]DATADIR"), or with the word its letter is read as
       after it, for a letter easily taken for another ("-1 ("one"), --name";
       the row's text is the word). */
    enum class Form { usual, aligned, operand_too, spellings, letter_read_as };
    const char *option;
    const char *text;
    Form form = Form::usual;
    /* Options that share one help, drawn as lines of long names
       ("--a=, --b=, --c=ARG") with the help below them; or, for the
       spellings form, one line of the names of options that are spellings
       of one ("-?, -h, --help", "-v, --set=, --variable=NAME=VALUE"). */
    std::vector<std::vector<const char *>> together = {};
    /* A row that draws nothing but sets the layout of the rows after it. */
    std::optional<HelpLayout> layout = {};
};
inline HelpRow show(const char *option) { return {option, nullptr}; }
inline HelpRow show_aligned(const char *option)
{
    return {option, nullptr, HelpRow::Form::aligned};
}
inline HelpRow show_operand_too(const char *option)
{
    return {option, nullptr, HelpRow::Form::operand_too};
}
inline HelpRow show_letter_read_as(const char *option, const char *word)
{
    return {option, word, HelpRow::Form::letter_read_as};
}
inline HelpRow show_together(std::vector<std::vector<const char *>> lines)
{
    return {nullptr, nullptr, HelpRow::Form::usual, std::move(lines)};
}
inline HelpRow show_spellings(std::vector<const char *> names)
{
    return {nullptr, nullptr, HelpRow::Form::spellings, {std::move(names)}};
}
inline HelpRow text(const char *text) { return {nullptr, text}; }
inline HelpRow layout_from_here(const HelpLayout &layout)
{
    return {nullptr, "", HelpRow::Form::usual, {}, layout};
}

/*
 * The help the rows make of the table. A row naming no option of the
 * table, options shown together whose help or argument differs, or an
 * option with a help line that no row shows, is a fault of the program,
 * not of its user: it aborts.
 */
std::string help_text(const std::vector<Option> &table, const std::vector<HelpRow> &rows,
                      const HelpLayout &layout);

/*
 * --help and --version of a program that answers them only as its first
 * argument, shown as "-?, --help" and "-V, --version". Later on the line
 * getopt knows the long names, and late answers them (with the advice, as
 * an unknown option gets it but without getopt's message); the letters stay
 * unknown to getopt.
 */
std::vector<Option> first_argument_help_version(const OptionAction &late);

/* A program's --version line, "PROGRAM (Corvex) VERSION", with the version of the build. */
std::string version_line(const char *program);

/*
 * --help or -? (and -h, where the program has always taken it) as the
 * first argument: the help; --version or -V: the version line. Whether it
 * answered: anything else, and these later on the line, are left to the
 * parser. For a program that ends otherwise than by exit() (its
 * destructors to run).
 */
bool help_or_version_answered(int argc, char *argv[], const std::function<void()> &help,
                              const std::string &version_line, bool dash_h = false);

/* The same, then status 0 when it answered. */
void answer_help_or_version(int argc, char *argv[], const std::function<void()> &help, const std::string &version_line,
                            bool dash_h = false);

/* A refuse hook for parse_options: "Try "PROGNAME --help" for more information." and the exit status given. */
std::function<void()> advise_and_exit(const char *progname, int status);

/* The help lines of every option of the table that has one, in the table's order. */
std::string help_text(const std::vector<Option> &table, const HelpLayout &layout);

/*
 * How argv is scanned: options and operands in any order (the C library's
 * scanner, which moves the operands last); options up to the first
 * operand, which the caller takes before it may scan again (with "+", as
 * a program whose operand is a verb does); or letters up to the first
 * operand by the port's scanner, with its own messages, as the archive
 * commands always have been.
 */
enum class Scan { permuting, to_first_operand, port };

/*
 * Parses argv by the options that have an action, with getopt_long when
 * any has a long name and plain getopt when none has, calling each
 * option's action as it comes. An unknown option, or one missing its
 * argument, ends the program with getopt's message, "Try "PROGNAME
 * --help" for more information." and status 1; or, when refuse is given,
 * calls it after getopt's message instead (it must not return: a program
 * that ends by one typed error throws it there). Returns the index of the
 * first operand.
 */
int parse_options(int argc, char *argv[], const std::vector<const Option *> &options, const char *progname,
                  const std::function<void()> &refuse = nullptr, Scan scan = Scan::permuting);

/* Every option of these tables, and of the tables of these groups (each with its options), in order. */
inline void add_options(std::vector<const Option *> &into, const std::vector<Option> &table)
{
    for (const Option &o : table)
        into.push_back(&o);
}
template <class Group> void add_options(std::vector<const Option *> &into, const std::vector<Group> &groups)
{
    for (const Group &group : groups)
        add_options(into, group.options);
}
template <class... Tables> std::vector<const Option *> options_of(const Tables &...tables)
{
    std::vector<const Option *> options;
    (add_options(options, tables), ...);
    return options;
}

/* parse_options over one table. */
inline int parse_options(int argc, char *argv[], const std::vector<Option> &table, const char *progname,
                         const std::function<void()> &refuse = nullptr, Scan scan = Scan::permuting)
{
    return parse_options(argc, argv, options_of(table), progname, refuse, scan);
}

} // namespace fe_options
