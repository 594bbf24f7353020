/*
 * The SQL communication area: every embedded-SQL call leaves its outcome
 * here. sqlcode is below 0 after an error and ECQX_NOT_FOUND when no row was
 * found; sqlwarn[0] is 'W' after a warning.
 *
 * Chosen fields: sqlstate, the SQLSTATE of the outcome ("00000", "02000"
 * when no row was found, the server's or the library's after an error);
 * sqlerrm, the error's message followed by " on line N" (cut to the
 * buffer); sqlerrd[1] the oid an INSERT reported, sqlerrd[2] the rows
 * returned or touched.
 */
#ifndef ECQX_SQLCA_H
#define ECQX_SQLCA_H

#define SQLERRMC_LEN 150

#ifdef __cplusplus
extern "C" {
#endif

struct sqlca_t {
    char sqlcaid[8];
    long sqlabc;
    long sqlcode;
    struct {
        int sqlerrml;
        char sqlerrmc[SQLERRMC_LEN];
    } sqlerrm;
    char sqlerrp[8];
    long sqlerrd[6];
    /* [0] 'W' when any other entry is set; [1] a text was truncated; [2] a NULL was ignored by an aggregate. */
    char sqlwarn[8];
    char sqlstate[5];
};

/* Each thread has its own communication area. */
struct sqlca_t *ECQXget_sqlca(void);

#define sqlca (*ECQXget_sqlca())

#ifdef __cplusplus
}
#endif

#endif /* ECQX_SQLCA_H */
