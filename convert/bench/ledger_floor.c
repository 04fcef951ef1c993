/* The floor under the ledger conversion: the least a program must do to turn
 * LEDGER.DBF into TEPLEDGR.DBF, written plainly in C for the benchmark.
 *
 *     ledger_floor LEDGER.DBF TEPLEDGR.DBF FISCAL
 *
 * It reads the old table in large blocks and writes the new one: the
 * deletion mark, the texts and the date copied, the amount read as integer hundredths (half away
 * from zero) and written back by a hand formatter, PERIOD from the month of
 * the date, the totals kept in cents. No record buffers, no checks, no
 * commit to disk: what is left is the work itself, the baseline the
 * converter's own ledger step is measured against.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kOldLength = 65, kNewLength = 67, kAmountAt = 40, kAmountLength = 11, kBatch = 16384 };

static int64_t ParseCents(const char* text, int length) {
  int i = 0;
  while (i < length && text[i] == ' ') ++i;
  int negative = 0;
  if (i < length && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t whole = 0;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) whole = whole * 10 + (text[i] - '0');
  int64_t cents = whole * 100;
  if (i < length && text[i] == '.') {
    ++i;
    int kept = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i, ++kept) {
      if (kept < 2)
        cents += (text[i] - '0') * (kept == 0 ? 10 : 1);
      else if (kept == 2 && text[i] >= '5')
        cents += 1;
    }
  }
  return negative ? -cents : cents;
}

static void FormatCents(int64_t cents, char* field, int length) {
  char text[32];
  char* p = text + sizeof text;
  uint64_t v = cents < 0 ? (uint64_t)(-cents) : (uint64_t)cents;
  *--p = (char)('0' + v % 10);
  v /= 10;
  *--p = (char)('0' + v % 10);
  v /= 10;
  *--p = '.';
  do {
    *--p = (char)('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (cents < 0) *--p = '-';
  int size = (int)(text + sizeof text - p);
  if (size > length) {
    memset(field, '*', (size_t)length);
    return;
  }
  memset(field, ' ', (size_t)(length - size));
  memcpy(field + length - size, p, (size_t)size);
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: ledger_floor LEDGER.DBF TEPLEDGR.DBF FISCAL\n");
    return 2;
  }
  FILE* in = fopen(argv[1], "rb");
  FILE* out = fopen(argv[2], "wb");
  if (in == NULL || out == NULL) {
    perror("ledger_floor");
    return 1;
  }
  int fiscal = atoi(argv[3]);
  int period_of_month[13] = {0};
  for (int m = 1; m <= 12; ++m) period_of_month[m] = (m - fiscal + 12) % 12 + 1;

  unsigned char head[32];
  if (fread(head, 1, 32, in) != 32) return 1;
  uint32_t count = head[4] | head[5] << 8 | head[6] << 16 | (uint32_t)head[7] << 24;
  unsigned header_length = head[8] | head[9] << 8;
  if ((head[10] | head[11] << 8) != kOldLength) {
    fprintf(stderr, "ledger_floor: not the old ledger's record length\n");
    return 1;
  }
  /* The new header: the nine fields of TEPLEDGR. */
  static const struct { const char* name; char type; int length, decimals; } fields[] = {
      {"ACCTNO", 'C', 6, 0}, {"REFNUM", 'C', 6, 0},   {"UNITS", 'C', 6, 0},
      {"CDJ", 'C', 1, 0},    {"DESC", 'C', 20, 0},    {"AMOUNT", 'N', 11, 2},
      {"BANKCODE", 'C', 6, 0}, {"DATE", 'D', 8, 0}, {"PERIOD", 'N', 2, 0},
  };
  unsigned char new_head[32 * 10 + 1];
  memset(new_head, 0, sizeof new_head);
  memcpy(new_head, head, 8);
  new_head[8] = (unsigned char)(sizeof new_head);
  new_head[9] = (unsigned char)(sizeof new_head >> 8);
  new_head[10] = kNewLength;
  for (int f = 0; f < 9; ++f) {
    unsigned char* d = new_head + 32 * (f + 1);
    memcpy(d, fields[f].name, strlen(fields[f].name));
    d[11] = (unsigned char)fields[f].type;
    d[16] = (unsigned char)fields[f].length;
    d[17] = (unsigned char)fields[f].decimals;
  }
  new_head[32 * 10] = 0x0D;
  fwrite(new_head, 1, sizeof new_head, out);
  if (fseek(in, (long)header_length, SEEK_SET) != 0) return 1;

  char* old_block = malloc((size_t)kBatch * kOldLength);
  char* new_block = malloc((size_t)kBatch * kNewLength);
  int64_t before = 0, after = 0;
  uint32_t left = count;
  while (left > 0) {
    size_t want = left < kBatch ? left : kBatch;
    size_t got = fread(old_block, kOldLength, want, in);
    if (got == 0) break;
    for (size_t r = 0; r < got; ++r) {
      const char* old = old_block + r * kOldLength;
      char* new = new_block + r * kNewLength;
      new[0] = old[0]; /* the deletion mark is kept */
      memcpy(new + 1, old + 1, 39); /* ACCTNO, REFNUM, UNITS, CDJ, DESC */
      int64_t cents = ParseCents(old + kAmountAt, kAmountLength);
      before += cents;
      FormatCents(cents, new + kAmountAt, kAmountLength);
      after += cents;
      memcpy(new + 51, old + 51, 14); /* BANKCODE, DATE */
      int month = (old[61] - '0') * 10 + (old[62] - '0');
      int period = month >= 1 && month <= 12 ? period_of_month[month] : 0;
      new[65] = period >= 10 ? '1' : ' ';
      new[66] = (char)('0' + period % 10);
    }
    fwrite(new_block, kNewLength, got, out);
    left -= (uint32_t)got;
  }
  fputc(0x1A, out);
  if (fclose(out) != 0) return 1;
  fclose(in);
  fprintf(stderr, "before %lld after %lld\n", (long long)before, (long long)after);
  return 0;
}
