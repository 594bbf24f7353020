/*
 * The rows of qx_rewrite: one per rewrite rule, read by the relation cache
 * and written by rule definition and removal.
 */
#pragma once

#include "corvex.h"

#include "catalog/qx_oids.h"
#include "catalog/qx_columns.h"
