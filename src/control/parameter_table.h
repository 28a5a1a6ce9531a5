// parameter_table.h: the entries of the parameter file in file order, shared
// by the reader, the echo and the finiteness check, and by the test fixtures
// that write parameter files.
#pragma once

#include <span>

enum class ParameterType { Int, Real, String };

struct ParameterEntry {
  const char* key;     // the conventional key, used in the echo and messages
  ParameterType type;  // how the value is read
  void* target;        // the setting it fills
  const char* echo;    // conversion used in the echo
  bool blankAfter;     // the echo leaves an empty line after this entry
};

std::span<const ParameterEntry> ParameterTable();
