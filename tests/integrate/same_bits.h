// same_bits.h: a point compared with another field by field, bit for bit,
// for the tests of batches and lanes against the one-point loop.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "common/common.h"

// Every field of a point, bit for bit (the record has no padding bytes).
inline testing::AssertionResult SameBits(const LagrangianPoint& got, const LagrangianPoint& want) {
  if (std::memcmp(&got, &want, sizeof got) == 0) return testing::AssertionSuccess();
  char text[512];
  std::snprintf(text, sizeof text,
                "got  X %a %a %a V %a %a %a left %d at %a\n"
                "want X %a %a %a V %a %a %a left %d at %a",
                got.X[0], got.X[1], got.X[2], got.V[0], got.V[1], got.V[2], got.LeftDomain,
                got.LeftDomainTime, want.X[0], want.X[1], want.X[2], want.V[0], want.V[1],
                want.V[2], want.LeftDomain, want.LeftDomainTime);
  return testing::AssertionFailure() << text;
}
