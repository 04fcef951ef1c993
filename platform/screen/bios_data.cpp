// The emulated BIOS data area: one record for the whole program.
#include "platform/screen/bios.h"

namespace bios {

DataArea& Data() {
  static DataArea area;
  return area;
}

}  // namespace bios
