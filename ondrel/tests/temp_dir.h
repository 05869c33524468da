#pragma once
#include "base/testing/scratch.h"

// A fresh folder under the system's temporary folder, removed with everything in it.
namespace ondrel_test {

using TempDir = base::testing::TempDir;

}  // namespace ondrel_test
