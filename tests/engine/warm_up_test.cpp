#include "engine/warm_up.hpp"

#include <gtest/gtest.h>

namespace stravine::engine {
namespace {

// The warm-up's transfers are requests like any other: should the request format or its checks
// change and refuse them, the warm-up would quietly warm only part of the path and the first
// real transfer would pay for the rest again.
TEST(EngineWarmUp, EngineBuildsEveryWarmUpTransfer) {
  EXPECT_TRUE(warm_up());
  EXPECT_TRUE(warm_up()) << "a second warm-up in the same process, as a test or a second window would run";
}

}  // namespace
}  // namespace stravine::engine
