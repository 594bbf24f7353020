-- Run on a server started with shared_preload_libraries = 'planlogger'.
-- The settings, their defaults and limits.
SELECT name, setting, unit, context, vartype, min_val, max_val, enumvals
  FROM show_all_settings() WHERE name LIKE 'planlogger.%' ORDER BY name;
SET planlogger.log_min_duration = 2147483;
SET planlogger.log_min_duration = 2147484;
SET planlogger.log_min_duration = -1;
SET planlogger.log_min_duration = -2;
SET planlogger.log_format = 'json';
SET planlogger.log_format = 'csv';
RESET planlogger.log_format;
-- A misspelt setting under the prefix is only a placeholder.
SET planlogger.log_nonsense = on;
SHOW planlogger.log_nonsense;
-- Nothing is logged with the default -1, nor for statements faster than the limit.
SET client_min_messages = log;
SELECT 1 AS one;
SET planlogger.log_min_duration = 2147483;
SELECT 2 AS two;
RESET planlogger.log_min_duration;
RESET client_min_messages;
-- Only superusers may change the settings.
CREATE ROLE regress_planlogger;
SET ROLE regress_planlogger;
SET planlogger.log_min_duration = 0;
RESET ROLE;
DROP ROLE regress_planlogger;
-- LOAD of the preloaded module again keeps the settings.
LOAD 'planlogger';
SHOW planlogger.log_timing;
