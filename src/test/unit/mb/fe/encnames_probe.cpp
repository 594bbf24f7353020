// Client-flavour probe of the encoding-name lookup: prints the identifier of
// each argument, one per line, exactly as a client program would see it.
#include "corvex_fe.h"

#include "mb/qx_wchar.h"

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        printf("%d\n", qx_char_to_encoding(argv[i]));
        fflush(stdout);
    }
    return 0;
}
