/*
 * Checks two text conversions of the devnet program: VSKR amounts to and from integer units, at
 * 100,000,000 units to one VSKR, and command-line arguments to an Options value or an error
 * string. The tests share no state and can run in any order. The option tests lean on the amount
 * format too, since --faucet-amount is given in VSKR and held in units: 2.5 becomes 250000000.
 */
#include <gtest/gtest.h>

#include <vector>

#include "devnet/amounts.hpp"
#include "devnet/options.hpp"

namespace stravine::devnet {
namespace {

TEST(Amounts, WholeVskrTextIsExact) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"},
      {1, "0.00000001"},
      {50000000, "0.5"},
      {100000000, "1"},
      {10000000000, "100"},
      {12345678901, "123.45678901"},
      {18446744073709551615ULL, "184467440737.09551615"},
  };
  for (const auto& [units, text] : cases) EXPECT_EQ(whole_vskr_text(units), text) << units;
}

TEST(Amounts, ParsesPositiveDecimalVskr) {
  EXPECT_EQ(parse_whole_vskr("100"), 10000000000ULL);
  EXPECT_EQ(parse_whole_vskr("0.5"), 50000000ULL);
  EXPECT_EQ(parse_whole_vskr("0.00000001"), 1ULL);
  EXPECT_EQ(parse_whole_vskr("184467440737"), 18446744073700000000ULL);
  // 184467440737 VSKR is 18446744073700000000 units and still fits in 64 bits. One VSKR more would
  // pass 18446744073709551615, so it must be refused rather than wrap. 0.000000001 has nine
  // decimals, finer than one unit.
  for (const char* bad : {"", "0", "0.0", "-1", "+1", "1.", ".5", "1e3", "0.000000001", "1,5", "abc", " 1",
                          "184467440738", "99999999999999999999"}) {
    EXPECT_FALSE(parse_whole_vskr(bad)) << '"' << bad << '"';
  }
}

std::expected<Options, std::string> parse(std::vector<const char*> args) { return parse_options(args); }

TEST(Options, DefaultsAndEveryOption) {
  auto defaults = parse({});
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->host, "127.0.0.1");
  EXPECT_EQ(defaults->port, 8546);
  EXPECT_EQ(defaults->block_interval_seconds, 5.0);
  EXPECT_EQ(defaults->faucet_amount, 10000000000ULL);
  EXPECT_EQ(defaults->faucet_limit_per_hour, 20U);
  EXPECT_FALSE(defaults->help);

  // A value may follow its option as the next argument or after an equals sign; --help takes none.
  auto set = parse({"--host", "localhost", "--port=0", "--data-dir", "/tmp/x", "--block-interval", "0.2",
                    "--faucet-amount=2.5", "--faucet-limit", "3", "--help"});
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(set->host, "localhost");
  EXPECT_EQ(set->port, 0);
  EXPECT_EQ(set->data_dir, "/tmp/x");
  EXPECT_EQ(set->block_interval_seconds, 0.2);
  EXPECT_EQ(set->faucet_amount, 250000000ULL);
  EXPECT_EQ(set->faucet_limit_per_hour, 3U);
  EXPECT_TRUE(set->help);
}

TEST(Options, RefusesBadValuesWithTheOptionNamed) {
  // "nan" has its own case because it compares false with any number, so a plain test for values
  // at or below zero would let it through.
  const std::pair<std::vector<const char*>, const char*> cases[] = {
      {{"--port", "65536"}, "--port"},
      {{"--port", "http"}, "--port"},
      {{"--block-interval", "0"}, "--block-interval"},
      {{"--block-interval", "nan"}, "--block-interval"},
      {{"--faucet-amount", "0"}, "--faucet-amount"},
      {{"--faucet-limit", "-1"}, "--faucet-limit"},
      {{"--port"}, "--port needs a value"},
      {{"--verbose", "1"}, "unknown option --verbose"},
      {{"8546"}, "unexpected argument"},
  };
  for (const auto& [args, expected] : cases) {
    auto result = parse(args);
    ASSERT_FALSE(result) << expected;
    EXPECT_NE(result.error().find(expected), std::string::npos) << result.error();
  }
}

}  // namespace
}  // namespace stravine::devnet
