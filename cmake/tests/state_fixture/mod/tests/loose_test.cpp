// A test's own globals are not judged.
namespace fixture {
int test_runs = 0;
int Run() { return ++test_runs; }
}  // namespace fixture
