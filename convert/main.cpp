#include "convert/run.h"

int main() {
  StartConverter();
  ConversionRun();
}
