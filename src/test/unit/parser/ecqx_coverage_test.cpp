// The embedded-SQL preprocessor follows this grammar rule for rule: every
// regression statement this parser accepts is accepted by ecqx when written
// after EXEC SQL, and the statement text ecqx writes parses again to the
// same tree (locations aside).
#include "parse_support.h"
#include "support/sql_script.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

// Sends regression statements through the external ecqx program and compares parse trees before
// and after. The test lists the .sql files, splits each into statements and keeps those that parse
// to exactly one tree; run_ecqx then writes the statement to a file, runs the program and reads
// back its output, from which statement_texts pulls the SQL literal. That literal is parsed again,
// and the two trees must match once strip_locations has removed their positions. The runs share
// one temporary directory and overwrite the same files.
class EcqxCoverage : public ParserTest {};

std::string strip_locations(const std::string &tree)
{
    // The minus is optional so that unknown positions such as -1 go too; the static regex is
    // compiled once for the many calls.
    static const std::regex location(" :location -?[0-9]+");
    return std::regex_replace(tree, location, "");
}

/* The C string literals of the run-time calls, as the texts they stand for. */
std::vector<std::string> statement_texts(const std::string &c)
{
    std::vector<std::string> texts;
    // Each marker ends with the opening quote, so skipping its length lands on the literal's first
    // character. The results are grouped by marker, not by place in the output.
    for (const char *marker : {"ECQXst_normal, \"", "ECQXst_prepnormal, \"", "ECQXtrans(__LINE__, NULL, \""}) {
        size_t pos = 0;
        while ((pos = c.find(marker, pos)) != std::string::npos) {
            pos += strlen(marker);
            std::string t;
            while (pos < c.size() && c[pos] != '"') {
                // The character after a backslash is taken as it is, so an escaped quote joins the
                // text instead of ending the literal.
                if (c[pos] == '\\' && pos + 1 < c.size()) {
                    pos++;
                    t += c[pos];
                } else
                    t += c[pos];
                pos++;
            }
            texts.push_back(t);
        }
    }
    return texts;
}

bool run_ecqx(const std::string &dir, const std::string &input, std::string &output, std::string &errors)
{
    std::string in = dir + "/s.qxc";
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // ecqx is started on it.
    std::ofstream(in) << input;
    std::string cmd = std::string(ECQX_PROGRAM) + " -o " + dir + "/s.c " + in + " 2>" + dir + "/err";
    int status = system(cmd.c_str());
    std::ifstream e(dir + "/err");
    errors.assign(std::istreambuf_iterator<char>(e), {});
    std::ifstream o(dir + "/s.c");
    output.assign(std::istreambuf_iterator<char>(o), {});
    return status == 0;
}

TEST_F(EcqxCoverage, RegressionStatementsRoundTrip)
{
    // A writable array, since mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/ecqx_coverage_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;

    std::vector<std::string> files;
    DIR *d = opendir(CORVEX_REGRESS_SQL_DIR);
    ASSERT_NE(d, nullptr);
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".sql") == 0)
            files.push_back(name);
    }
    closedir(d);
    std::sort(files.begin(), files.end());

    int checked = 0;
    for (const std::string &file : files) {
        std::ifstream f(std::string(CORVEX_REGRESS_SQL_DIR) + "/" + file);
        std::stringstream ss;
        ss << f.rdbuf();
        for (const std::string &sql : split_statements(ss.str())) {
            if (embedded_differently(sql))
                continue;
            std::vector<std::string> trees;
            if (catch_parse_error([&] { trees = parse_to_text(sql.c_str()); }) || trees.size() != 1)
                continue;
            /* One statement per run: a syntax error ends the preprocessor's parse. */
            std::string output, errors;
            bool ok = run_ecqx(dir, "EXEC SQL " + sql + ";\n", output, errors);
            EXPECT_TRUE(ok) << file << ": " << sql << "\n" << errors;
            if (!ok)
                continue;
            std::vector<std::string> texts = statement_texts(output);
            ASSERT_EQ(texts.size(), 1u) << file << ": " << sql << "\n" << output;
            std::vector<std::string> again;
            auto err = catch_parse_error([&] { again = parse_to_text(texts[0].c_str()); });
            EXPECT_FALSE(err) << file << ": " << sql << "\nbecame: " << texts[0];
            if (err)
                continue;
            ASSERT_EQ(again.size(), 1u) << texts[0];
            EXPECT_EQ(strip_locations(again[0]), strip_locations(trees[0]))
                << file << ": " << sql << "\nbecame: " << texts[0];
            // Counts only statements that came all the way to the tree comparison, so a run where
            // nearly everything is skipped fails below.
            checked++;
        }
    }
    EXPECT_GT(checked, 1000);
    std::string rm = "rm -rf " + dir;
    (void) system(rm.c_str());
}

} // namespace
