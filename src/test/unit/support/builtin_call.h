// Calling built-in SQL functions from tests the way the executor would:
// through one call frame, with NULL results and an optional call context
// (an aggregate node, say) visible to the test.
#pragma once

#include "corvex.h"

#include "catalog/qx_oids.h"
#include "fmgr.h"
#include "nodes/nodes.h"
#include "utils/array.h"

#include <initializer_list>
#include <optional>
#include <vector>

// Calls fn with the given non-null arguments; nothing when it returned NULL.
inline std::optional<Datum> call_builtin(QxFunction fn, std::initializer_list<Datum> args,
                                         Node *call_context = nullptr)
{
    FunctionCallFrame frame;
    InitFunctionCallFrame(frame, nullptr, (int16) args.size(), InvalidOid, call_context, nullptr);
    int i = 0;
    for (Datum d : args) {
        frame.args[i] = d;
        frame.arg_nulls[i] = false;
        i++;
    }
    Datum result = fn(&frame);
    if (frame.is_null)
        return std::nullopt;
    return result;
}

// As above for non-strict functions: a null argument is given as nothing.
inline std::optional<Datum> call_builtin_nullable(QxFunction fn, std::initializer_list<std::optional<Datum>> args)
{
    FunctionCallFrame frame;
    InitFunctionCallFrame(frame, nullptr, (int16) args.size(), InvalidOid, nullptr, nullptr);
    int i = 0;
    for (const std::optional<Datum> &d : args) {
        frame.args[i] = d.value_or((Datum) 0);
        frame.arg_nulls[i] = !d.has_value();
        i++;
    }
    Datum result = fn(&frame);
    if (frame.is_null)
        return std::nullopt;
    return result;
}

// A call context that reports an aggregate to AggCheckCallContext.
inline Node *aggregate_call_context()
{
    static Node node{T_AggNodeState};
    return &node;
}

// A cstring[] of the words, as a type-modifier input function receives them.
inline Datum cstring_array(const std::vector<const char *> &words)
{
    std::vector<Datum> elems;
    for (const char *w : words)
        elems.push_back(CStringGetDatum(w));
    return PointerGetDatum(construct_array(elems.data(), (int) elems.size(), CSTRINGOID, -2, false, 'c'));
}
