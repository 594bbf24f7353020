// The authentication exchange in a stand-alone backend of a booted template1:
// the access file and the role's stored password are set up in the backend,
// the client's bytes are sent through a socketpair, and what the client got
// comes back as lines.
#pragma once

#include "support/template1_backend.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct ClientPort;

struct AuthTrial {
    std::string hba;                         // the access file's text
    std::string client;                      // what the client sends, all at once
    std::optional<std::string> password;     // the role's stored password (none: null)
    std::optional<long> validuntil_offset;   // rolvaliduntil as now plus this many microseconds
    std::function<void(ClientPort *)> setup; // adjusts the port before the exchange
    std::string user = "corvex";
};

struct AuthOutcome {
    int status;                     // the backend's exit status
    std::vector<std::string> lines; // "auth ok" or "auth error <state> <message>", then what the client got
    std::string log;                // the backend's output
};

// Runs ClientAuthentication for the trial in a new backend. What the client
// received comes one message per line ("R 0", "R 5 salt", "E <state> <message>")
// when the exchange returned; a session ended in it leaves its status and log.
AuthOutcome run_auth(const Template1 &db, const AuthTrial &trial);

// One client message of protocol 3: a password message with that text.
std::string password_message(const std::string &text);
// The md5 method's answer for password, user and the fixed salt the trials use.
std::string md5_answer(const std::string &password, const std::string &user);
// Stores the md5 form of password for user (no expiry), in the open transaction.
void set_role_password_for_test(const char *user, const char *password);
// The salt every trial's port carries.
extern const char trial_salt[4];
// A trial setup: the port looks like a TCP connection from 127.0.0.1 (the socket stays a socketpair).
void as_tcp(ClientPort *port);
