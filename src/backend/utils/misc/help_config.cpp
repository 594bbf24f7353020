/*
 * The "--describe-config" listing: one tab-separated line per parameter
 * that users may set in the configuration file, with its context, group,
 * type, boot value, limits and descriptions, for tools and documentation.
 */
#include "corvex.h"

#include "miscadmin.h"
#include "utils/guc_tables.h"
#include "utils/help_config.h"
#include "utils/memutils.h"

bool displayStruct(const GucVariable *structToPrint)
{
    return (structToPrint->flags &
            (GUC_FLAG_HIDDEN | GUC_FLAG_NOT_IN_SAMPLE | GUC_FLAG_NOT_IN_FILE)) == 0;
}

void printMixedStruct(const GucVariable *structToPrint)
{
    printf("%s\t%s\t%s\t", structToPrint->name, GucContext_Names[structToPrint->context],
           config_group_names[structToPrint->group]);

    switch (structToPrint->vartype) {
        case QXC_BOOL: {
            auto *conf = reinterpret_cast<const GucBoolVariable *>(structToPrint);
            printf("BOOLEAN\t%s\t\t\t", conf->boot_val ? "TRUE" : "FALSE");
            break;
        }
        case QXC_INT: {
            auto *conf = reinterpret_cast<const GucIntVariable *>(structToPrint);
            printf("INTEGER\t%d\t%d\t%d\t", conf->boot_val, conf->min, conf->max);
            break;
        }
        case QXC_REAL: {
            auto *conf = reinterpret_cast<const GucRealVariable *>(structToPrint);
            printf("REAL\t%g\t%g\t%g\t", conf->boot_val, conf->min, conf->max);
            break;
        }
        case QXC_STRING: {
            auto *conf = reinterpret_cast<const GucStringVariable *>(structToPrint);
            printf("STRING\t%s\t\t\t", conf->boot_val != nullptr ? conf->boot_val : "");
            break;
        }
        case QXC_ENUM: {
            auto *conf = const_cast<GucEnumVariable *>(
                reinterpret_cast<const GucEnumVariable *>(structToPrint));
            printf("ENUM\t%s\t\t\t", config_enum_lookup_by_value(conf, conf->boot_val));
            break;
        }
        default:
            write_stderr("internal error: unrecognized run-time parameter type\n");
            break;
    }

    printf("%s\t%s\n", structToPrint->short_desc != nullptr ? structToPrint->short_desc : "",
           structToPrint->long_desc != nullptr ? structToPrint->long_desc : "");
}

int GucInfoMain()
{
    /* This mode's own set-up: the registry reports through the error machinery. */
    if (TopMemoryContext == nullptr)
        MemoryContextInit();

    /* The records alone: no value is initialised, the boot values are printed. */
    build_guc_variables();

    GucVariable **guc_vars = get_guc_variables();
    int numOpts = GetNumConfigOptions();
    for (int i = 0; i < numOpts; i++) {
        if (displayStruct(guc_vars[i]))
            printMixedStruct(guc_vars[i]);
    }

    fflush(stdout);
    return 0;
}
