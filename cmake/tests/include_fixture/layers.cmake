# The rules of the fixture tree: high/ uses low/, whose only public header
# is face.h.
set(SUITE_LAYERS low high)
set(SUITE_low_USES "")
set(SUITE_low_PUBLIC face.h)
set(SUITE_low_TESTING "")
set(SUITE_high_USES low)
set(SUITE_high_PUBLIC "")
set(SUITE_SYSTEM_PRIVATE inner.h=low)
