/*
 * Timeline history files.
 *
 * TODO(standin:xlog): reading and writing history files and fetching them
 * from the archive; until then only qx_xlog is looked at.
 */
#include "corvex.h"

#include "access/timeline.h"
#include "access/xlog_internal.h"

#include <sys/stat.h>

bool existsTimeLineHistory(TimeLineID probeTLI)
{
    /* Timeline 1 never has a history file. */
    if (probeTLI == 1)
        return false;
    char histfname[MAXFNAMELEN];
    char path[MAXQXPATH];
    TLHistoryFileName(histfname, probeTLI);
    snprintf(path, sizeof(path), "%s/%s", XLOGDIR, histfname);
    struct stat st;
    return stat(path, &st) == 0;
}

TimeLineID findNewestTimeLine(TimeLineID startTLI)
{
    TimeLineID newestTLI = startTLI;
    for (TimeLineID probeTLI = startTLI + 1;; probeTLI++) {
        if (!existsTimeLineHistory(probeTLI))
            break;
        newestTLI = probeTLI;
    }
    return newestTLI;
}
