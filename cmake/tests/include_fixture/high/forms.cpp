// Every spelling of an include: the allowed ones first, then one private
// header in each form that resolves to it.
#include "low/face.h"
#include "../low/face.h"
#include <low/face.h>
#include "sibling.h"
#include <vector>

#include "low/secret.h"
#include "../low/secret.h"
#include <low/secret.h>
#include "low/../low/secret.h"
#include "./../high/../low/secret.h"
#include <inner.h>
