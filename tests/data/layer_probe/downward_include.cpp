// Compiled the way the data layer is, this must succeed: the layer's own
// headers and those of the platform and base layers below it.
#include "door/base/errors.h"
#include "door/data/gang_file.h"
#include "door/platform/files.h"
