/*
 * The item numbers that qx_restore and its parallel jobs pass over their
 * pipes, each written and read whole: a job is sent the numbers of the
 * items to restore and sends back the number of each one done.
 */
#pragma once

#include <cerrno>
#include <unistd.h>

namespace dumpcat {

/* Writes or reads one item number whole; false when the other end is gone. */
inline bool send_number(int fd, int n)
{
    for (;;) {
        ssize_t w = write(fd, &n, sizeof(n));
        if (w == static_cast<ssize_t>(sizeof(n)))
            return true;
        if (w < 0 && errno == EINTR)
            continue;
        return false;
    }
}

inline bool receive_number(int fd, int &n)
{
    size_t got = 0;
    while (got < sizeof(n)) {
        ssize_t r = read(fd, reinterpret_cast<char *>(&n) + got, sizeof(n) - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

} // namespace dumpcat
