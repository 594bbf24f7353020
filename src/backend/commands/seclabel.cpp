/*
 * Security labels on objects.
 *
 * TODO(standin:commands): SECURITY LABEL stores qx_seclabel rows and
 * DeleteSecurityLabel removes them; until it exists no object has a label.
 */
#include "corvex.h"

#include "commands/seclabel.h"

void DeleteSecurityLabel(const ObjectAddress *) {}

void DeleteSharedSecurityLabel(Oid, Oid) {}
