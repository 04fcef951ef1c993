// Includes through macros, which no reading of the text resolves: the
// public header passes, the private one is caught from what the compiler
// opened.
#define FACE_HEADER "low/face.h"
#include FACE_HEADER
#define SECRET_HEADER "low/secret.h"
#include SECRET_HEADER
