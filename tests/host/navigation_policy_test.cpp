#include "host/navigation_policy.hpp"

#include <gtest/gtest.h>

namespace stravine::host {
namespace {

using enum NavigationVerdict;

struct Case {
  std::string_view uri;
  NavigationVerdict plain;    // a location change, a form, a drop: no click on a link
  NavigationVerdict clicked;  // a link the user clicked
};

TEST(NavigationPolicy, LoadsOnlyTheWalletPageAndSendsClickedWebLinksToTheBrowser) {
  const Case cases[] = {
      // The wallet page, whatever page path, query or fragment.
      {"stravine://localhost", load, load},
      {"stravine://localhost/", load, load},
      {"STRAVINE://LOCALHOST/", load, load},
      {"stravine://localhost/index.html?x=1#top", load, load},
      {"stravine://localhost//x/sign", load, load},
      {"stravine://localhost/%73ign", load, load},
      {"stravine://localhost/sign/", load, load},
      {"stravine://localhost?q", load, load},
      // Engine routes and the save route are no page; other hosts, ports and users are other origins.
      {"stravine://localhost/sign", refuse, refuse},
      {"stravine://localhost/create-transfer?x", refuse, refuse},
      {"stravine://localhost/save-file", refuse, refuse},
      {"stravine://localhost/save-file?suggested_name=x#y", refuse, refuse},
      {"stravine://localhost/save-file/", load, load},
      {"stravine://localhost.example/", refuse, refuse},
      {"stravine://localhost:8080/", refuse, refuse},
      {"stravine://user@localhost/", refuse, refuse},
      {"stravine://other/", refuse, refuse},
      {"stravine:localhost", refuse, refuse},
      // The web: only a clicked link, and then outside the view.
      {"http://127.0.0.1:9/", refuse, open_in_browser},
      {"https://example.org/a?b", refuse, open_in_browser},
      {"HTTPS://EXAMPLE.ORG/", refuse, open_in_browser},
      // Nothing else goes anywhere.
      {"file:///etc/passwd", refuse, refuse},
      {"about:blank", refuse, refuse},
      {"data:text/html,<b>x</b>", refuse, refuse},
      {"blob:stravine://localhost/1b4e28ba", refuse, refuse},
      {"javascript:alert(1)", refuse, refuse},
      {"ftp://example.org/", refuse, refuse},
      {"httpx://example.org/", refuse, refuse},
      {"http:/example.org", refuse, refuse},
      {"", refuse, refuse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.uri));
    EXPECT_EQ(decide_navigation({.uri = c.uri}), c.plain);
    // A dropped link or a script's change may count as a gesture: without a link click it stays refused.
    EXPECT_EQ(decide_navigation({.uri = c.uri, .user_gesture = true}), c.plain);
    EXPECT_EQ(decide_navigation({.uri = c.uri, .link_clicked = true}), c.plain);  // a script's click()
    EXPECT_EQ(decide_navigation({.uri = c.uri, .link_clicked = true, .user_gesture = true}), c.clicked);
  }
}

TEST(NavigationPolicy, NoNewWindowEverGetsAView) {
  for (std::string_view uri : {"stravine://localhost/", "http://127.0.0.1:9/", "about:blank", "file:///tmp/x"}) {
    SCOPED_TRACE(std::string(uri));
    EXPECT_EQ(decide_navigation({.uri = uri, .new_window = true}), refuse);
    EXPECT_EQ(decide_navigation({.uri = uri, .new_window = true, .user_gesture = true}), refuse);
  }
  // A link the user opened in a new window goes to the browser, like a plain click.
  EXPECT_EQ(decide_navigation(
                {.uri = "https://example.org/", .new_window = true, .link_clicked = true, .user_gesture = true}),
            open_in_browser);
  EXPECT_EQ(decide_navigation(
                {.uri = "stravine://localhost/", .new_window = true, .link_clicked = true, .user_gesture = true}),
            refuse);
}

}  // namespace
}  // namespace stravine::host
