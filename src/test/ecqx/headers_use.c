/*
 * Uses every name that generated code takes from the run-time headers, so
 * that they are checked as plain C.
 */
#include <ecqxlib.h>
#include <ecqxerrno.h>
#include <sqlca.h>
#include <ecqx_informix.h>
#include <sqlda.h>

/* Names the run-time codes in constant arrays and calls the library's entry points from one
   function, so that a code, type or prototype that does not fit plain C stops the build. The calls
   share two int host variables, v for data and count for a running tally, along with the global
   sqlca that the first statement's checks read. One value from each array goes into the returned
   sum, which ties the file-level tables to the function. */
static const int type_codes[] = {
    ECQXt_char, ECQXt_unsigned_char, ECQXt_short, ECQXt_unsigned_short, ECQXt_int, ECQXt_unsigned_int,
    ECQXt_long, ECQXt_unsigned_long, ECQXt_long_long, ECQXt_unsigned_long_long, ECQXt_bool, ECQXt_float,
    ECQXt_double, ECQXt_varchar, ECQXt_numeric, ECQXt_decimal, ECQXt_date, ECQXt_timestamp, ECQXt_interval,
    ECQXt_descriptor, ECQXt_char_variable, ECQXt_const, ECQXt_EOIT, ECQXt_EORT, ECQXt_NO_INDICATOR,
    ECQXt_string, ECQXt_sqlda,
};

static const int item_codes[] = {
    ECQXd_count, ECQXd_data, ECQXd_di_code, ECQXd_di_precision, ECQXd_indicator, ECQXd_key_member,
    ECQXd_length, ECQXd_name, ECQXd_nullable, ECQXd_octet, ECQXd_precision, ECQXd_ret_length,
    ECQXd_ret_octet, ECQXd_scale, ECQXd_type, ECQXd_EODT, ECQXd_cardinality,
};

static const int kinds[] = {ECQXst_normal, ECQXst_execute, ECQXst_exec_immediate, ECQXst_prepnormal};

/* sizeof needs a complete type, so a header that only forward-declares one of these fails here. */
static const size_t sizes[] = {sizeof(numeric), sizeof(decimal), sizeof(date), sizeof(timestamp),
                               sizeof(interval), sizeof(dec_t), sizeof(intrvl_t), sizeof(dtime_t)};

int use_everything(void);

int use_everything(void)
{
    int count = 0;
    int v = 0;
    char *text;
    { ECQXdo(__LINE__, 0, 1, NULL, 0, ECQXst_normal, "select $1 ",
	ECQXt_int,&(v),(long)1,(long)1,sizeof(int),
	ECQXt_NO_INDICATOR, NULL , 0L, 0L, 0L, ECQXt_EOIT, ECQXt_EORT);
    /* Not-found has a test of its own and only adds to the tally; a negative code leaves the
       function with 1 before any later call. */
    if (sqlca.sqlcode == ECQX_NOT_FOUND) count++;
    if (sqlca.sqlwarn[0] == 'W') sqlprint();
    if (sqlca.sqlcode < 0) return 1;}
    ECQXprepare(__LINE__, NULL, 0, "st", "select 1");
    ECQXdeallocate(__LINE__, 0, NULL, "st");
    ECQXdeallocate_all(__LINE__, 0, NULL);
    ECQXconnect(__LINE__, 0, "db", NULL, NULL, NULL, 0);
    ECQXdisconnect(__LINE__, "CURRENT");
    ECQXsetconn(__LINE__, "con1");
    ECQXsetcommit(__LINE__, "on", NULL);
    ECQXtrans(__LINE__, NULL, "commit");
    ECQXdescribe(__LINE__, 0, 1, NULL, "st", ECQXt_EORT);
    {
        /* The Informix header makes sqlda_t the compat layout; the native one stays by its struct name. */
        sqlda_t *area = NULL;
        /* Stays NULL, so the test on it below is there for its types: here sqlname is a struct
           with a length, while in sqlda_t it is compared with NULL as a pointer. */
        struct sqlda_struct *native = NULL;
        ECQXdescribe(__LINE__, 1, 0, NULL, "st", ECQXt_sqlda, &area, 0L, 0L, 0L, ECQXt_NO_INDICATOR, NULL, 0L, 0L,
                     0L, ECQXt_EORT);
        if (area != NULL && area->sqld > 0 && area->sqlvar[0].sqlname != NULL)
            count++;
        if (native != NULL && native->sqlvar[0].sqlname.length > 0 && native->desc_next == NULL)
            count++;
    }
    ECQXallocate_desc(__LINE__, "d");
    ECQXdeallocate_desc(__LINE__, "d");
    /* Takes the tally's address, so what count holds afterwards is up to the call; the next line
       passes it back by value. */
    ECQXget_desc_header(__LINE__, "d", &(count));
    ECQXset_desc_header(__LINE__, "d", (int)(count));
    ECQXget_desc(__LINE__, "d", 1, ECQXd_data, ECQXt_int, &(v), (long)1, (long)1, sizeof(int), ECQXd_EODT);
    ECQXset_desc(__LINE__, "d", 1, ECQXd_data, ECQXt_int, &(v), (long)1, (long)1, sizeof(int), ECQXd_EODT);
    ECQXset_var(0, &v, __LINE__);
    /* Reads back through number 0, which the line above tied to v; the cast must match v's type. */
    count += *(int *)(ECQXget_var(0));
    text = ECQXprepared_statement(NULL, "st", __LINE__);
    ECQX_informix_reset_sqlca();
    ECQXdebug(1, stderr);
    return count + (int) strlen(text) + type_codes[0] + item_codes[0] + kinds[0] + (int) sizes[0] +
           ECQX_NO_ERROR;
}
