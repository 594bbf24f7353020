// Test module for the cost model: an index cost estimator that reports the
// start-up cost, total cost, selectivity and correlation the test set.
#include "corvex.h"

#include "fmgr.h"
#include "utils/dfmgr.h"

QX_MODULE_MAGIC;

// Set by the test before it costs an index path.
extern "C" double costsize_test_estimate[4];

QX_FUNCTION_INFO_V1(costsize_test_costestimate);
Datum costsize_test_costestimate(QX_FUNCTION_ARGS)
{
    for (int i = 0; i < 4; i++)
        *(double *) QX_GETARG_POINTER(3 + i) = costsize_test_estimate[i];
    QX_RETURN_VOID();
}
