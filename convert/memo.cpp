#include "convert/memo.h"

#include <memory>

namespace tavrix {

LabMemo& LabMemo::forThisThread() {
  thread_local std::unique_ptr<LabMemo> memo;
  if (!memo) memo = std::make_unique<LabMemo>();
  return *memo;
}

SrgbMemo& SrgbMemo::forThisThread() {
  thread_local std::unique_ptr<SrgbMemo> memo;
  if (!memo) memo = std::make_unique<SrgbMemo>();
  return *memo;
}

}  // namespace tavrix
