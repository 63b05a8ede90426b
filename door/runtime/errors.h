#pragma once
// The fatal path lives in door/base/errors.h; this keeps the older include
// working until every file names that one.
#include "door/base/errors.h"
