/*
 * roleadd: creates a role (CREATE ROLE with its attributes and optionally a
 * password). The server keeps only the MD5 form of a password, so the clear
 * text never leaves this program, and an echoed command shows the literal
 * masked.
 */
#include "corvex_fe.h"

#include "scripts/common.h"

#include "port/exec.h"
#include "port/path.h"
#include "port/sprompt.h"
#include "fe_utils/string_utils.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

enum class Tri { TRI_DEFAULT, TRI_NO, TRI_YES };

struct RoleaddSettings {
    ConnectionOptions co;
    const char *newuser = nullptr, *conn_limit = nullptr;
    long limit = 0;
    bool pwprompt = false, interactive = false;
    Tri createdb = Tri::TRI_DEFAULT, superuser = Tri::TRI_DEFAULT, createrole = Tri::TRI_DEFAULT,
        inherit = Tri::TRI_DEFAULT, login = Tri::TRI_DEFAULT, encrypted = Tri::TRI_DEFAULT,
        replication = Tri::TRI_DEFAULT;
};

static std::vector<fe_options::Option> option_table(RoleaddSettings &s)
{
    auto to = [](Tri &setting, Tri value) { return [&setting, value](const char *) { setting = value; }; };
    return program_table(
        s.co,
        {
            {"createdb", 0, nullptr, nullptr, to(s.createdb, Tri::TRI_YES)},
            {"dbadd", 'd', nullptr, "role can create new databases", to(s.createdb, Tri::TRI_YES)},
            {"no-dbadd", 'D', nullptr, "role cannot create databases (default)", to(s.createdb, Tri::TRI_NO)},
            {"superuser", 's', nullptr, "role will be superuser", to(s.superuser, Tri::TRI_YES)},
            {"no-superuser", 'S', nullptr, "role will not be superuser (default)", to(s.superuser, Tri::TRI_NO)},
            {"adduser", 'a', nullptr, nullptr, to(s.superuser, Tri::TRI_YES)},
            {"no-adduser", 'A', nullptr, nullptr, to(s.superuser, Tri::TRI_NO)},
            {"createrole", 'r', nullptr, "role can create new roles", to(s.createrole, Tri::TRI_YES)},
            {"no-createrole", 'R', nullptr, "role cannot create roles (default)", to(s.createrole, Tri::TRI_NO)},
            {"inherit", 'i', nullptr, "role inherits privileges of roles it is a\nmember of (default)",
             to(s.inherit, Tri::TRI_YES)},
            {"no-inherit", 'I', nullptr, "role does not inherit privileges", to(s.inherit, Tri::TRI_NO)},
            {"login", 'l', nullptr, "role can login (default)", to(s.login, Tri::TRI_YES)},
            {"no-login", 'L', nullptr, "role cannot login", to(s.login, Tri::TRI_NO)},
            {"replication", 0, nullptr, "role can initiate replication", to(s.replication, Tri::TRI_YES)},
            {"no-replication", 0, nullptr, "role cannot initiate replication", to(s.replication, Tri::TRI_NO)},
            {"interactive", 0, nullptr, "prompt for missing role name and attributes rather\nthan using defaults",
             [&s](const char *) { s.interactive = true; }},
            {"connection-limit", 'c', "N", "connection limit for role (default: no limit)",
             [&s](const char *arg) { s.conn_limit = arg; }},
            {"pwprompt", 'P', nullptr, "assign a password to new role", [&s](const char *) { s.pwprompt = true; }},
            {"encrypted", 'E', nullptr, "encrypt stored password", to(s.encrypted, Tri::TRI_YES)},
            {"unencrypted", 'N', nullptr, "do not encrypt stored password", to(s.encrypted, Tri::TRI_NO)},
        },
        "user name to connect as (not the one to create)");
}

static void help(const char *progname)
{
    using fe_options::show;
    const std::vector<fe_options::HelpRow> rows = {
        show("--connection-limit"), show("--dbadd"),       show("--no-dbadd"),     show("--echo"),
        show("--encrypted"),        show("--inherit"),     show("--no-inherit"),   show("--login"),
        show("--no-login"),         show("--unencrypted"), show("--pwprompt"),     show("--createrole"),
        show("--no-createrole"),    show("--superuser"),   show("--no-superuser"), show("--help"),
        show("--version"),          show("--interactive"), show("--replication"),  show("--no-replication"),
    };
    RoleaddSettings unused;
    print_help(progname, {"creates a new Corvex role.", "[OPTION]... [ROLENAME]", false, nullptr}, option_table(unused),
               rows, {28, false});
}

/* The options and the role name; the connection limit goes into the command as a number, never as text. */
static RoleaddSettings parse_command_line(int argc, char *argv[], const char *progname)
{
    RoleaddSettings s;
    int first = fe_options::parse_options(argc, argv, option_table(s), progname);
    switch (argc - first) {
    case 0:
        break;
    case 1:
        s.newuser = argv[first];
        break;
    default:
        too_many_arguments(progname, argv[first + 1]);
    }
    if (s.conn_limit != nullptr) {
        char *end;
        errno = 0;
        s.limit = strtol(s.conn_limit, &end, 10);
        if (end == s.conn_limit || *end != '\0' || errno != 0 || s.limit < -1 || s.limit > INT_MAX) {
            fprintf(stderr, "%s: invalid connection limit: %s\n", progname, s.conn_limit);
            exit(1);
        }
    }
    return s;
}

/* An attribute left open: asked with --interactive, else no. */
static Tri asked(Tri given, bool interactive, const char *question)
{
    if (given != Tri::TRI_DEFAULT)
        return given;
    return interactive && yesno_prompt(question) ? Tri::TRI_YES : Tri::TRI_NO;
}

/* What the command line left open, asked for with --interactive or taken by default; null: no password. */
static char *complete_settings(RoleaddSettings &s, const char *progname)
{
    if (s.newuser == nullptr) {
        if (s.interactive)
            s.newuser = simple_prompt("Enter name of role to add: ", 128, true);
        else if (getenv("QXUSER") != nullptr)
            s.newuser = getenv("QXUSER");
        else
            s.newuser = get_user_name(progname);
    }
    char *newpassword = nullptr;
    if (s.pwprompt) {
        newpassword = simple_prompt("Enter password for new role: ", 100, false);
        char *pw2 = simple_prompt("Enter it again: ", 100, false);
        if (strcmp(newpassword, pw2) != 0) {
            fprintf(stderr, "Passwords didn't match.\n");
            exit(1);
        }
        free(pw2);
    }
    s.superuser = asked(s.superuser, s.interactive, "Shall the new role be a superuser?");
    if (s.superuser == Tri::TRI_YES) {
        s.createdb = Tri::TRI_YES;
        s.createrole = Tri::TRI_YES;
    }
    s.createdb = asked(s.createdb, s.interactive, "Shall the new role be allowed to create databases?");
    s.createrole = asked(s.createrole, s.interactive, "Shall the new role be allowed to create more new roles?");
    if (s.inherit == Tri::TRI_DEFAULT)
        s.inherit = Tri::TRI_YES;
    if (s.login == Tri::TRI_DEFAULT)
        s.login = Tri::TRI_YES;
    /* The server stores only the MD5 form: an unencrypted password would be encrypted there anyway. */
    if (newpassword != nullptr && s.encrypted == Tri::TRI_NO)
        fprintf(stderr, "%s: warning: the password is stored encrypted; --unencrypted has no effect\n", progname);
    return newpassword;
}

/* The attributes after the name and password, as the command ends. */
static std::string role_attributes(const RoleaddSettings &s)
{
    std::string attrs;
    attrs += s.superuser == Tri::TRI_YES ? " SUPERUSER" : " NOSUPERUSER";
    attrs += s.createdb == Tri::TRI_YES ? " DBADD" : " NODBADD";
    attrs += s.createrole == Tri::TRI_YES ? " CREATEROLE" : " NOCREATEROLE";
    attrs += s.inherit == Tri::TRI_YES ? " INHERIT" : " NOINHERIT";
    attrs += s.login == Tri::TRI_YES ? " LOGIN" : " NOLOGIN";
    if (s.replication == Tri::TRI_YES)
        attrs += " REPLICATION";
    else if (s.replication == Tri::TRI_NO)
        attrs += " NOREPLICATION";
    if (s.conn_limit != nullptr)
        attrs += " CONNECTION LIMIT " + std::to_string(s.limit);
    return attrs + ";\n";
}

/* Creates the role; the password goes only in its MD5 form, and an echo shows it masked. */
static void create_role(ZQconn *conn, const RoleaddSettings &s, char *newpassword, const char *progname)
{
    ZQExpBufferData sql, shown;
    initZQExpBuffer(&sql);
    initZQExpBuffer(&shown);
    appendZQExpBuffer(&sql, "CREATE ROLE %s", fmtId(s.newuser));
    appendZQExpBufferStr(&shown, sql.data);
    if (newpassword != nullptr) {
        if (s.encrypted == Tri::TRI_YES) {
            appendZQExpBufferStr(&sql, " ENCRYPTED");
            appendZQExpBufferStr(&shown, " ENCRYPTED");
        }
        appendZQExpBufferStr(&sql, " PASSWORD ");
        appendZQExpBufferStr(&shown, " PASSWORD '********'");
        char *encrypted_password = ZQencryptPassword(newpassword, s.newuser);
        if (encrypted_password == nullptr) {
            fprintf(stderr, "Password encryption failed.\n");
            exit(1);
        }
        appendStringLiteralConn(&sql, encrypted_password, conn);
        ZQfreemem(encrypted_password);
        memset(newpassword, 0, strlen(newpassword));
        free(newpassword);
    }
    const std::string attrs = role_attributes(s);
    appendZQExpBufferStr(&sql, attrs.c_str());
    appendZQExpBufferStr(&shown, attrs.c_str());
    run_statement(conn, sql.data, shown.data, s.co.echo, progname, "creation of new role failed");
    memset(sql.data, 0, sql.len);
    termZQExpBuffer(&sql);
    termZQExpBuffer(&shown);
}

int main(int argc, char *argv[])
{
    const char *progname = get_progname(argv[0]);
    set_qxlocale_qxservice(argv[0], "qxscripts-9.2");
    handle_help_version_opts(argc, argv, "roleadd", help);
    RoleaddSettings s = parse_command_line(argc, argv, progname);
    char *newpassword = complete_settings(s, progname);
    ZQconn *conn =
        connectDatabase("corvex", s.co.host, s.co.port, s.co.username, s.co.prompt_password, progname, false);
    create_role(conn, s, newpassword, progname);
    ZQfinish(conn);
    return 0;
}
