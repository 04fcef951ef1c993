// A header by another extension.
#include "low/secret.h"
