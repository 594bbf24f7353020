/*
 * SQL descriptor areas: the C records that DESCRIBE ... INTO name,
 * FETCH ... INTO DESCRIPTOR name and EXECUTE or OPEN ... USING DESCRIPTOR
 * name fill or read. The program declares a pointer (sqlda_t *name) and the
 * statement passes its address.
 *
 * Chosen behaviour:
 * - DESCRIBE gives a new area with one entry per result column (DESCRIBE
 *   INPUT: per parameter): its type code, size and name; sqldata and
 *   sqlind are null.
 * - A statement with an output area gives one new area per row, chained by
 *   desc_next (null after the last; a query without rows leaves the pointer
 *   null and sqlcode ECQX_NOT_FOUND). Each area and the values its entries
 *   point to are one block from malloc: free(area) frees a row.
 * - Values come as the host type of their column: smallint ECQXt_short,
 *   integer ECQXt_int, bigint ECQXt_long_long, real ECQXt_float, double
 *   precision ECQXt_double, boolean ECQXt_bool, date ECQXt_date, timestamp
 *   ECQXt_timestamp, interval ECQXt_interval; every other type as its text,
 *   ECQXt_char with the terminator counted in sqllen.
 * - An input area is read entry by entry up to sqld: sqltype and sqldata
 *   give the value (a character type holds at most sqllen bytes, up to a
 *   terminator), a negative *sqlind a null.
 * - The Informix compatibility modes use struct sqlda_compat (ecqx_informix.h
 *   makes it sqlda_t); the native mode uses struct sqlda_struct.
 */
#ifndef ECQX_SQLDA_H
#define ECQX_SQLDA_H

#ifdef __cplusplus
extern "C" {
#endif

#define ECQX_SQLDA_NAMELEN 64

struct sqlname {
    short length;                    /* bytes of data before its terminator */
    char data[ECQX_SQLDA_NAMELEN];   /* the column's name, cut to fit */
};

struct sqlvar_struct {
    short sqltype; /* ECQXt_ code of the value at sqldata */
    short sqllen;  /* bytes of the value */
    char *sqldata;
    short *sqlind; /* below 0 for a null */
    struct sqlname sqlname;
};

struct sqlda_struct {
    char sqldaid[8];                 /* "SQLDA   " */
    long sqldabc;                    /* bytes of the block: the area and its values */
    short sqln;                      /* entries in sqlvar */
    short sqld;                      /* entries in use */
    struct sqlda_struct *desc_next;  /* the next row's area */
    struct sqlvar_struct sqlvar[1];  /* sqln entries */
};

struct sqlvar_compat {
    short sqltype; /* ECQXt_ code of the value at sqldata */
    int sqllen;    /* bytes of the value */
    char *sqldata;
    short *sqlind; /* below 0 for a null */
    char *sqlname; /* the column's name, in the same block */
};

struct sqlda_compat {
    short sqld;                      /* entries in sqlvar */
    struct sqlvar_compat *sqlvar;    /* in the same block */
    struct sqlda_compat *desc_next;  /* the next row's area */
};

#ifdef ECQX_INFORMIX_SQLDA
typedef struct sqlda_compat sqlda_t;
typedef struct sqlvar_compat sqlvar_t;
#else
typedef struct sqlda_struct sqlda_t;
typedef struct sqlvar_struct sqlvar_t;
#endif

#ifdef __cplusplus
}
#endif

#endif /* ECQX_SQLDA_H */
