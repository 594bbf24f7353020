/*
 * Line-pointer numbers (tuple offsets) within a page: 1-based, 0 invalid.
 */
#pragma once

#include "c.h"

using OffsetNumber = uint16;

#define InvalidOffsetNumber ((OffsetNumber) 0)
#define FirstOffsetNumber ((OffsetNumber) 1)
#define OffsetNumberNext(n) ((OffsetNumber) (1 + (n)))
#define OffsetNumberPrev(n) ((OffsetNumber) (-1 + (n)))
