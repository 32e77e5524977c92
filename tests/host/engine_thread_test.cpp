// The thread that serves the window's engine requests: posting never waits for the engine, jobs
// run one at a time in order on that one thread, after its first job, and none is lost when it
// stops.
#include "host/engine_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

#include "host/scheme_handler.hpp"

namespace stravine::host {
namespace {

TEST(EngineThread, PostReturnsWhileTheEngineIsBusyAndJobsRunInOrderAfterTheFirstOnItsThread) {
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  std::vector<int> order;                // written by the engine thread only
  std::vector<std::thread::id> threads;  // likewise
  std::thread::id engine_id;
  {
    EngineThread engine([&] {
      order.push_back(0);
      threads.push_back(std::this_thread::get_id());
      opened.wait();  // busy until the test has posted everything
    });
    engine_id = engine.id();
    for (int i = 1; i <= 3; ++i) {
      engine.post([&, i] {
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
      });
    }
    // Every post returned although the first job still runs.
    gate.set_value();
  }  // stopping runs what is queued
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  ASSERT_EQ(threads.size(), 4u);
  for (const auto id : threads) EXPECT_EQ(id, engine_id);
  EXPECT_NE(engine_id, std::this_thread::get_id());
}

TEST(EngineThread, ServesEngineRequestsPostedFromSeveralThreadsWithoutLosingOne) {
  std::atomic<int> answered{0};
  {
    EngineThread engine;  // the real first job: the engine's warm-up
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
      posters.emplace_back([&] {
        for (int i = 0; i < 5; ++i) {
          engine.post([&] {
            const std::string body =
                R"({"seed_hex":")" + std::string(64, '1') + R"(","digest_hex":")" + std::string(64, '2') + R"("})";
            const auto response =
                LocalSchemeHandler{}.handle("/sign", {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()});
            if (response.status == 200) ++answered;
          });
        }
      });
    }
    for (auto& poster : posters) poster.join();
  }
  EXPECT_EQ(answered.load(), 20);
}

}  // namespace
}  // namespace stravine::host
