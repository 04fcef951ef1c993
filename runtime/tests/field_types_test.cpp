// Every row of the table engine's field types, end to end in the run time:
// a table created with a field of the type, a stored text in it, the value
// a program sees of it, and the field carried into a second table as COPY
// TO carries it. A new row is covered here without a new case; a new value
// kind does not compile until it has one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbase/engine.h"
#include "platform/dos/tests/dos_fixture.h"
#include "runtime/tables.h"
#include "runtime/transfers.h"
#include "runtime/values.h"

namespace {

using dbase::ValueKind;
using runtime::Kind;

// A stored text of a field of each value kind and the value a program gets
// of it; `carried` is what a copy of the record holds in the field.
struct KindCase {
  std::string stored;
  Kind kind;
  std::string text;  // a text's or date's value
  double number = 0;
  bool logical = false;
  bool carried = true;  // false: the copy leaves the field blank
};

KindCase CaseOf(ValueKind value, int length, int decimals) {
  const auto right = [length](std::string text) {
    return std::string(std::size_t(length) - text.size(), ' ') + text;
  };
  switch (value) {
    case ValueKind::kText: {
      std::string text = "ab" + std::string(std::size_t(length) - 2, ' ');
      return {text, Kind::kCharacter, text};
    }
    case ValueKind::kNumber:
      if (decimals > 0) return {right("1.50"), Kind::kNumeric, "", 1.5};
      return {right("12"), Kind::kNumeric, "", 12};
    case ValueKind::kDate: return {"20260301", Kind::kDate, "20260301"};
    case ValueKind::kLogical: return {"T", Kind::kLogical, "", 0, true};
    case ValueKind::kMemo: return {right("1"), Kind::kCharacter, right("1"), 0, false, false};
  }
  return {};
}

class FieldTypes : public ScratchDrive {};

TEST_F(FieldTypes, EveryRowGivesItsValueToAProgramAndIsCarriedByACopy) {
  for (const dbase::FieldTypeRow& row : dbase::kFieldTypes) {
    std::vector<int> decimal_counts = {0};
    if (row.with_decimals.kind != row.plain.kind) decimal_counts.push_back(2);
    for (int decimals : decimal_counts) {
      SCOPED_TRACE(std::string(1, row.letter) + " with " + std::to_string(decimals) + " decimals");
      const int length = row.fixed_length != 0 ? row.fixed_length : 6;
      const KindCase t = CaseOf(row.value, length, decimals);
      dbase::WorkAreas areas;
      const dbase::FieldDescriptor field =
          dbase::MakeField("F", row.letter, std::uint8_t(length), std::uint8_t(decimals));
      for (const char* name : {"ROW", "BACK"}) {
        ASSERT_TRUE(dbase::Create(areas, std::string(name) + ".DBF", {&field, 1}).ok()) << name;
        Put(std::string(name) + ".DBT", "");  // a memo table opens only beside its memo file
      }
      ASSERT_TRUE(dbase::Open(areas, 1, "ROW").ok());
      std::string record = " " + t.stored;
      ASSERT_TRUE(dbase::AppendRecord(areas, 1, {reinterpret_cast<const std::uint8_t*>(record.data()),
                                                 record.size()})
                      .ok());
      dbase::TableView source;
      dbase::RawRecord stored;
      ASSERT_TRUE(dbase::Describe(areas, 1, &source).ok());
      ASSERT_TRUE(dbase::ReadRecord(areas, 1, 1, &stored).ok());
      const dbase::FieldDescriptor& kept = source.fields[0];
      const std::string text(reinterpret_cast<const char*>(stored.bytes.data()) + kept.offset,
                             kept.length);
      EXPECT_EQ(text, t.stored);

      const runtime::Value value = runtime::FieldValue(kept, text);
      EXPECT_EQ(value.kind, t.kind);
      EXPECT_EQ(value.text, t.text);
      EXPECT_EQ(value.number, t.number);
      EXPECT_EQ(value.logical, t.logical);

      ASSERT_TRUE(dbase::Open(areas, 2, "BACK").ok());
      dbase::TableView target;
      ASSERT_TRUE(dbase::Describe(areas, 2, &target).ok());
      std::vector<std::uint8_t> raw(target.record_length);
      runtime::RecordFromTable(target, raw.data(), source, stored);
      ASSERT_TRUE(dbase::AppendRecord(areas, 2, raw).ok());
      dbase::RawRecord copied;
      ASSERT_TRUE(dbase::ReadRecord(areas, 2, 1, &copied).ok());
      const std::string carried(reinterpret_cast<const char*>(copied.bytes.data()) + 1,
                                copied.bytes.size() - 1);
      EXPECT_EQ(carried, t.carried ? t.stored : std::string(t.stored.size(), ' '));
      ASSERT_TRUE(dbase::CloseAll(areas).ok());
    }
  }
}

}  // namespace
