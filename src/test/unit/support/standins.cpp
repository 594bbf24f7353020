// Fixtures that feed the stand-ins; see standins.h.
#include "support/standins.h"

#include "catalog/namespace.h"

void standin_set_default_conversion(int32 for_encoding, int32 to_encoding, Oid proc)
{
    Assert(QX_VALID_ENCODING(for_encoding) && QX_VALID_ENCODING(to_encoding));
    StandinDefaultConversion[for_encoding][to_encoding] = proc;
}
