#include "platform/tests/dos_fixture.h"
