// A forked child that plays a new backend on one end of a socketpair: the
// test writes what a client sends, the child runs a step of backend start-up
// (reading the start-up packet, authenticating) and the test gets back what
// the client received, the child's log output and its exit status.
#pragma once

#include <functional>
#include <string>

struct ClientPort;

struct ChildOutcome {
    int status;          // exit status, or 128 + signal
    std::string sent;    // every byte the client received until the child ended
    std::string log;     // the child's standard error
    std::string result;  // the line the step returned (empty when the child ended inside it)
};

// Runs step in a child whose MyProcPort is the server end of a Unix-domain
// socketpair (reports go to the client, as in backend start-up); setup may
// adjust the port first (addresses, admission state). The client's bytes are
// written before the child starts reading, and the client end is then shut
// for writing unless keep_open, so a short packet reads as end of input.
// reply, when given, sees what the client received so far and answers.
ChildOutcome run_backend_step(const std::string &client_bytes, const std::function<std::string(ClientPort *)> &step,
                              const std::function<void(ClientPort *)> &setup = {},
                              const std::function<std::string(const std::string &)> &reply = {});

// A start-up packet of protocol 3.0 with these name/value pairs and its final terminator.
std::string startup_packet(std::initializer_list<std::pair<std::string, std::string>> pairs);
// A packet: length word (counting itself, or given), then the code word, then body.
std::string raw_packet(uint32_t code, const std::string &body, int32_t length = -1);
