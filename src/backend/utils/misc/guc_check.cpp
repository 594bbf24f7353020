/*
 * The message slots of parameter check routines.
 *
 * TODO(standin): moves into the parameter machinery with set_config_option.
 */
#include "corvex.h"

#include "utils/guc.h"

char *GUC_check_errmsg_string = nullptr;
char *GUC_check_errdetail_string = nullptr;
char *GUC_check_errhint_string = nullptr;
int GUC_check_errcode_value = 0;
