/*
 * Bootstrap mode and the auxiliary processes started with "--boot".
 */
#pragma once

#include "c.h"

/* Entry routine of "--boot": bootstrap or an auxiliary process; never returns. */
qx_attribute_noreturn void AuxiliaryProcessMain(int argc, char *argv[]);
