# The fixture's list: each module's state, a constant, a stale entry and a
# module given two state objects.
set(SUITE_MODULE_STATE
  mod/loose.cpp "fixture::(anonymous namespace)::state"
  mod/twice.cpp "fixture::(anonymous namespace)::counts"
  mod/twice.cpp "fixture::(anonymous namespace)::more_counts"
)
set(SUITE_MODULE_CONSTANTS
  mod/loose.cpp "fixture::(anonymous namespace)::kBuilt"
  mod/loose.cpp "fixture::(anonymous namespace)::kGone"
)
