// A module whose list names two state objects.
namespace fixture {
namespace {
struct Counts {
  int first = 0;
};
struct MoreCounts {
  int second = 0;
};
Counts counts;
MoreCounts more_counts;
}  // namespace

int Count() { return ++counts.first + ++more_counts.second; }

}  // namespace fixture
