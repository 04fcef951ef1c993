// low/ reaching up into high/, which it may not use.
#include "high/sibling.h"
#include <inner.h>
