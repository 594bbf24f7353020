/*
 * The object-access hook pointer.
 */
#include "corvex.h"

#include "catalog/objectaccess.h"

object_access_hook_type object_access_hook = nullptr;
