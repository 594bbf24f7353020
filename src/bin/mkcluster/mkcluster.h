/*
 * mkcluster's own routines shared between its source files.
 */
#pragma once

/*
 * The time zone to write into a new cluster's configuration: TZ when it names
 * a usable zone of share_path's zone tree, else the zone of that tree that
 * matches the system's local time best; null when none fits.
 */
const char *select_default_timezone(const char *share_path);
