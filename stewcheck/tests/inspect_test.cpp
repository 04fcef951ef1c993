// The program's own checks: names that reach a refused table, memo tables.
#include <gtest/gtest.h>

#include <string>

#include "platform/dos/tests/dos_fixture.h"
#include "stewcheck/inspect.h"

namespace stewcheck {
namespace {

TEST(Inspect, NamesThatReachARefusedTable) {
  struct Case {
    std::string typed;
    bool refused;
  };
  const Case cases[] = {
      // As the run time's own tests catch them.
      {"CODES.DBF", true},
      {"codes.dbf  ", true},
      {"MEMBRSHP.DBF.OLD", true},
      {"system.dbfx", true},
      // The other forms.
      {"CODES", true},
      {"membrshp", true},
      {"  CODES.DBF", true},
      {"\tSystem", true},
      {"C:CODES.DBF", true},
      {"C:\\CHURCH\\codes", true},
      {"..\\MEMBRSHP.DBF", true},
      {"data/System.dbf", true},
      {" a:membrshp ", true},
      // Other tables.
      {"STEWARD.DBF", false},
      {"STEWARD", false},
      {"CODESX", false},
      {"CODES.TXT", false},
      {"CODES.", false},
      {"MEMBRSHP2.DBF", false},
      {"C:\\CODES\\STEWARD.DBF", false},
      {"SYSTEM.DB", false},
      {"default.hlp", true},  // the template, never written
      {"DEFAULT", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ReachesRefusedTable(c.typed), c.refused) << c.typed;
}

class MemoCheck : public ScratchDrive {
 protected:
  // A table header: version byte, header length, the descriptors' types.
  void PutTable(const std::string& name, std::uint8_t version, const std::string& types) {
    std::string file(32, '\0');
    file[0] = static_cast<char>(version);
    const std::size_t header = 32 + 32 * types.size() + 1;
    file[8] = static_cast<char>(header & 0xFF);
    file[9] = static_cast<char>(header >> 8);
    for (std::size_t i = 0; i < types.size(); ++i) {
      std::string field(32, '\0');
      field.replace(0, 2, "F" + std::to_string(i));
      field[11] = types[i];
      field[16] = 10;
      file += field;
    }
    file += '\r';
    Put(name, file);
  }
};

TEST_F(MemoCheck, TablesWithMemoFieldsAreFound) {
  PutTable("PLEDGES.DBF", 0x03, "CNDL");
  PutTable("NOTES.DBF", 0x83, "CM");
  PutTable("NOTES3.DBF", 0x03, "CCM");  // a memo field under the plain version byte
  PutTable("ODD.TAB", 0x83, "C");
  Put("SHORT.DBF", "\x83");
  struct Case {
    std::string typed;
    bool memo;
  };
  const Case cases[] = {
      {"PLEDGES.DBF", false}, {"notes", true},    {"  Notes.dbf ", true}, {"NOTES3", true},
      {"odd.tab", true},      {"MISSING", false}, {"SHORT", false},
  };
  for (const Case& c : cases) EXPECT_EQ(TableHasMemoFields(c.typed), c.memo) << c.typed;
}

TEST_F(MemoCheck, AWorkFileLeftIsFoundInAnyCase) {
  EXPECT_FALSE(WorkFileLeft());
  Put("me.xyz", "\x1a");
  EXPECT_TRUE(WorkFileLeft());
}

}  // namespace
}  // namespace stewcheck
