/*
 * Deadlock detection among heavyweight lock waits.
 */
#pragma once

#include "c.h"

/* Prepares this process's work space for deadlock checks (at process start). */
void InitDeadLockChecking();
