/* The quoting helpers' former name, kept while the catalog reader still includes it by that name. */
#pragma once

#include "fe_utils/string_utils.h"
