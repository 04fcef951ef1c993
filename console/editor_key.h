// Key input of the field editor. Kept in a file of its own so that tests
// can link their own version and look at the page at every key wait.
#pragma once

#include <cstdint>

std::uint8_t ReadEditorKey();  // as crt::ReadKey: an extended key is 0, then its scan code
void DiscardWaitingKeys();     // drops type-ahead
