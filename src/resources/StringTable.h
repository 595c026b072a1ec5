#pragma once

// The numbered message table: every text the program shows by number.

// The table text of a message number, or nullptr when the table has none.
const char* LoadMessageString(int number);
