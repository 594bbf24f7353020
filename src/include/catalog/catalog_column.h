/*
 * Column numbers of the compiled-in catalogs, found by name when compiled,
 * so that code reading their rows names columns instead of counting them.
 */
#pragma once

#include "catalog/bootstrap_tables.h"

#include <cstddef>
#include <string_view>

/* The column number (from 1) of the catalog column of that name; no such column does not compile. */
template <size_t N> consteval int catalog_column(const BootstrapColumn (&schema)[N], std::string_view name)
{
    for (size_t i = 0; i < N; i++)
        if (name == schema[i].attname)
            return static_cast<int>(i) + 1;
    throw "no such catalog column";
}
