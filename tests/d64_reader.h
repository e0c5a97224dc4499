#pragma once
// The tests read every disk tavrix makes with plus4/disk_reader.h, as a drive reads it, and
// fail for anything a drive would stumble on.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "plus4/disk_reader.h"

namespace tavrix::testing {

using ReadDisk = DiskListing;

inline ReadDisk readDisk(const std::vector<uint8_t>& d) {
  ReadDisk r = readD64(d);
  for (const std::string& problem : r.problems) ADD_FAILURE() << problem;
  return r;
}

}  // namespace tavrix::testing
