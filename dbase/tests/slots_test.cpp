// The slot types of record buffers: 48-bit reals, integers and texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "dbase/dbase.h"

using namespace dbase;

namespace {

// Checks the fixed-size slots that make up a record buffer, first as single values and then as
// whole packed structs. The real tests convert a double to six bytes and back, and hold
// RoundedToReal48 to the same result as that round trip. The layout tests work at two levels:
// static_assert fixes the size of the structs at compile time, and BufferSize must reach the same
// number at run time from a field list. A slot or a field rule changed on one side only therefore
// shows up here.
TEST(Real48, KnownBitPatterns) {
  // Byte 0 holds the exponent plus 129, and byte 5 holds the sign in its top bit above the highest
  // fraction bits; the leading one is not stored. 10.0 is 1.25 * 2^3, so byte 0 is 129 + 3 = 0x84
  // and the quarter sets 0x20 in byte 5.
  struct {
    double value;
    std::uint8_t bytes[6];
  } cases[] = {
      {0.0, {0, 0, 0, 0, 0, 0}},        {1.0, {0x81, 0, 0, 0, 0, 0}},
      {-1.0, {0x81, 0, 0, 0, 0, 0x80}}, {2.0, {0x82, 0, 0, 0, 0, 0}},
      {1.5, {0x81, 0, 0, 0, 0, 0x40}},  {0.5, {0x80, 0, 0, 0, 0, 0}},
      {10.0, {0x84, 0, 0, 0, 0, 0x20}},
  };
  for (const auto& c : cases) {
    Real48 r = Real48::From(c.value);
    EXPECT_EQ(0, std::memcmp(r.bytes, c.bytes, 6)) << c.value;
    Real48 back;
    std::memcpy(back.bytes, c.bytes, 6);
    EXPECT_EQ(back.Value(), c.value);
  }
}

TEST(Real48, RoundTripsToElevenDigitsAndLimits) {
  for (double v : {234.5, -0.01, 12345678.91, 99999999.99, 1e-30, 3.14159265358979}) {
    double back = Real48::From(v).Value();
    // Rounding to 39 fraction bits costs at most about 2^-40 of the value, near 9e-13, so a
    // relative tolerance of 1e-11 leaves room.
    EXPECT_NEAR(back, v, std::fabs(v) * 1e-11) << v;
  }
  EXPECT_EQ(Real48::From(1e-40).Value(), 0.0);  // below 2^-128
  EXPECT_EQ(Real48::From(std::nan("")).Value(), 0.0);
  EXPECT_NEAR(Real48::From(1e40).Value(), 1.7014118346e38, 1e28);  // largest real
  EXPECT_LT(Real48::From(-INFINITY).Value(), -1.7e38);
  // Rounding that carries into the exponent.
  EXPECT_EQ(Real48::From(std::nextafter(2.0, 0.0)).Value(), 2.0);
}

// The rounding worked out on a double's bits is the real's, bit for bit:
// ties, the carry into the exponent, the ends of the range, NaN, infinities.
TEST(Real48, RoundingOnTheBitsIsTheRealsOwn) {
  // Comparing bytes instead of values tells -0.0 from 0.0. ASSERT_EQ returns from the lambda only,
  // so the loops go on to the next value.
  auto same = [](double v) {
    const double a = Real48::From(v).Value(), b = RoundedToReal48(v);
    ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << v;
  };
  for (double v : {0.0, -0.0, 1.0, -1.0, 0.5, 12.35, -12.345, 1e-39, -1e-39, 2.938735877055719e-39,
                   1.7014118346015974e38, 1.7014118346015975e38, 1e39, -1e39, double(INFINITY),
                   -double(INFINITY), std::nan(""), std::nextafter(2.0, 0.0),
                   std::nextafter(1.0, 2.0), 4503599627370497.0, 9007199254740993.0})
    same(v);
  // The fixed seed repeats the same 200000 patterns on each run. It must not be zero, because
  // xorshift never leaves zero.
  std::uint64_t state = 0x2545F4914F6CDD1DULL;
  for (int i = 0; i < 200000; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // A double has 52 fraction bits and 39 survive, so the low 13 decide the rounding: 0x1000 is
    // exactly half, and the remainder modulo 3 picks 0x0FFF, 0x1000 or 0x1001.
    std::uint64_t bits = state;
    // Every other one just beside a tie of the 39-bit fraction.
    if (i % 2 == 0) bits = (bits & ~std::uint64_t(0x1FFF)) | (0x1000 + (state >> 60) % 3 - 1);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    same(v);
  }
}

TEST(Slots, TextSlotCutsAndViews) {
  TextSlot<6> s;
  s.Set("ABCDEFGH");
  EXPECT_EQ(s.View(), "ABCDEF");
  s.length = 200;  // caller garbage never reads past the slot
  EXPECT_EQ(s.View().size(), 6u);
  Int32Slot i;
  i.Set(-2);
  // -2 is FE FF FF FF with the low byte first, so both ends of the slot are checked.
  EXPECT_EQ(i.bytes[0], 0xFE);
  EXPECT_EQ(i.bytes[3], 0xFF);
  EXPECT_EQ(i.Value(), -2);
}

// The converter's buffers, declared from slots, against BufferSize of the
// field lists they belong to.
#pragma pack(push, 1)
struct LedgerBuffer {  // old ledger
  DeletionFlag deleted;
  TextSlot<6> account, reference, units;
  TextSlot<1> journal;
  TextSlot<20> description;
  Real48 amount;
  TextSlot<6> bank;
  DateSlot date;
};
struct TepLedgerBuffer {
  DeletionFlag deleted;
  TextSlot<6> account, reference, units;
  TextSlot<1> journal;
  TextSlot<20> description;
  Real48 amount;
  TextSlot<6> bank;
  DateSlot date;
  Int32Slot period;
};
struct BalancesBuffer {
  DeletionFlag deleted;
  TextSlot<6> account;
  Real48 amounts[13];
};
struct OldSetupBuffer {
  DeletionFlag deleted;
  TextSlot<40> name, addr1, addr2, city;
  TextSlot<12> phone;
  TextSlot<1> monitor;
  TextSlot<36> printcode;
  TextSlot<6> branch;
  TextSlot<4> pyear;
  TextSlot<2> pmonth;
};
struct SetupBuffer {
  OldSetupBuffer old;
  Int32Slot fiscal;
};
#pragma pack(pop)
// The sizes hold only under pack(1): 1 + 3*7 + 2 + 21 + 6 + 7 + 11 = 69, a text slot taking one
// byte more than its characters.
static_assert(sizeof(LedgerBuffer) == 69);
static_assert(sizeof(TepLedgerBuffer) == 73);
static_assert(sizeof(BalancesBuffer) == 86);
static_assert(sizeof(OldSetupBuffer) == 232);
static_assert(sizeof(SetupBuffer) == 236);

TEST(Slots, LayoutsMatchBufferSize) {
  FieldDescriptor ledger[] = {MakeField("ACCTNO", 'C', 6, 0),   MakeField("REFNUM", 'C', 6, 0),
                              MakeField("UNITS", 'C', 6, 0),    MakeField("CDJ", 'C', 1, 0),
                              MakeField("DESC", 'C', 20, 0),    MakeField("AMOUNT", 'N', 11, 2),
                              MakeField("BANKCODE", 'C', 6, 0), MakeField("DATE", 'D', 8, 0),
                              MakeField("PERIOD", 'N', 2, 0)};
  // Eight fields leave out PERIOD; the ninth has no decimals and adds a four-byte integer, 69 to
  // 73.
  EXPECT_EQ(BufferSize(ledger, 8), sizeof(LedgerBuffer));
  EXPECT_EQ(BufferSize(ledger, 9), sizeof(TepLedgerBuffer));
  FieldDescriptor balances[14];
  balances[0] = MakeField("ACCTNO", 'C', 6, 0);
  for (int i = 1; i < 14; ++i) balances[i] = MakeField("M", 'N', 15, 2);
  EXPECT_EQ(BufferSize(balances, 14), sizeof(BalancesBuffer));
  FieldDescriptor mixed[] = {MakeField("A", 'C', 40, 0), MakeField("B", 'C', 1, 0),
                             MakeField("C", 'N', 2, 0), MakeField("D", 'D', 8, 0),
                             MakeField("E", 'X', 5, 0)};
  // 1 for the deletion flag, then 41 + 2 + 4 + 11 makes 59.
  EXPECT_EQ(BufferSize(mixed, 4), 59);
  EXPECT_EQ(BufferSize(mixed, 5), 59);  // unknown types have no slot
  FieldDescriptor small[] = {MakeField("C", 'C', 6, 0), MakeField("N1", 'N', 15, 2),
                             MakeField("N2", 'N', 15, 2), MakeField("M", 'M', 10, 0),
                             MakeField("L", 'L', 1, 0)};
  EXPECT_EQ(BufferSize(small, 3), 20);
  EXPECT_EQ(BufferSize(small, 5), 25);
}

}  // namespace
