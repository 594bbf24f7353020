-- Run on a server started with shared_preload_libraries = 'authpause'; the
-- delay itself is measured by the end-to-end unit test (unit_endtoend, AuthPause).
SHOW authpause.milliseconds;
-- Changed only by a configuration reload.
SET authpause.milliseconds = 500;
