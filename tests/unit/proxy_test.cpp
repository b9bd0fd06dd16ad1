#include "nmhost/proxy.hpp"

#include <gtest/gtest.h>

namespace nm::host {
namespace {

TEST(NormalizeProxy, AcceptsAndRewrites) {
  const struct {
    std::string in;
    std::optional<std::string> want;
  } cases[] = {
      {" socks5://127.0.0.1:1080 ", "socks5://127.0.0.1:1080"},
      {"\u3000\u00a0http://gateway:80\u2029", "http://gateway:80"},
      {"http://gateway:+08080", "http://gateway:8080"},
      {"http://gateway:0000065535", "http://gateway:65535"},
      {"https://[::1]:3128", "https://[::1]:3128"},
      {"socks5h://[FE80::1.2.3.4]:1", "socks5h://[FE80::1.2.3.4]:1"},
      {"socks4://...:9", "socks4://...:9"},
      {"http://a.b-c:80", "http://a.b-c:80"},
      {"http://" + std::string(253, 'a') + ":80", "http://" + std::string(253, 'a') + ":80"},
      {"http://" + std::string(254, 'a') + ":80", std::nullopt},
      {"https://[::1]", std::nullopt},
      {"http://[]:80", std::nullopt},
      {"http://[::1:80", std::nullopt},
      {"http://[::g]:80", std::nullopt},
      {"HTTP://gateway:80", std::nullopt},
      {"ftp://gateway:21", std::nullopt},
      {"gateway:80", std::nullopt},
      {"http://gateway:0", std::nullopt},
      {"http://gateway:65536", std::nullopt},
      {"http://gateway:99999999999999999999", std::nullopt},
      {"http://gateway:-1", std::nullopt},
      {"http://gateway:8a", std::nullopt},
      {"http://gateway:+", std::nullopt},
      {"http://gateway:++1", std::nullopt},
      {"http://gateway:", std::nullopt},
      {"http://gateway", std::nullopt},
      {"http://user:pass@gateway:80", std::nullopt},
      {"http://gateway:8080/", std::nullopt},
      {"http://gate_way:80", std::nullopt},
      {"http://:80", std::nullopt},
      {"", std::nullopt},
      {" \t ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_proxy(c.in), c.want) << c.in;
}

TEST(AcceptPac, SizeAndFunctionName) {
  const std::string fn = "function FindProxyForURL(u, h) { return 'DIRECT'; }";
  std::string at_limit = fn + std::string(262144 - fn.size(), ' ');
  EXPECT_EQ(accept_pac(at_limit), at_limit);
  EXPECT_EQ(accept_pac(at_limit + " "), std::nullopt);
  EXPECT_EQ(accept_pac("  " + fn + "\n"), "  " + fn + "\n");
  EXPECT_EQ(accept_pac("function findproxyforurl() {}"), std::nullopt);
  EXPECT_EQ(accept_pac(""), std::nullopt);
}

}  // namespace
}  // namespace nm::host
