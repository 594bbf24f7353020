/*
 * The portability routines, compiled into the server and every client
 * program: one include for all of them.
 */
#pragma once

#include "port/dirmod.h"
#include "port/exec.h"
#include "port/getopt.h"
#include "port/inet_net_ntop.h"
#include "port/path.h"
#include "port/qsort.h"
#include "port/random.h"
#include "port/strcase.h"
#include "port/sysutil.h"
