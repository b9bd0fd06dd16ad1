#include "host/proxy.hpp"

#include <gtest/gtest.h>

namespace nm::host {
TEST(NormalizeProxy, AddressesAcceptedAndRewritten) {
  const std::pair<std::string, std::string> accepted[] = {
      {" socks5://127.0.0.1:1080 ", "socks5://127.0.0.1:1080"},
      {"\u3000\u00a0http://gateway:80\u2029", "http://gateway:80"},
      {"http://gateway:0000065535", "http://gateway:65535"},
      {"socks5h://[FE80::1.2.3.4]:1", "socks5h://[FE80::1.2.3.4]:1"},
      {"socks4://...:9", "socks4://...:9"},
      {"http://" + std::string(253, 'a') + ":80", "http://" + std::string(253, 'a') + ":80"}};
  for (const auto& [in, want] : accepted) EXPECT_EQ(normalize_proxy(in), want) << in;
  EXPECT_EQ(normalize_proxy("http://" + std::string(254, 'a') + ":80"), std::nullopt);
  // Ports, then schemes, hosts and shapes.
  for (const char* in :
       {"http://gateway:0", "http://gateway:65536", "http://gateway:99999999999999999999",
        "http://gateway:-1", "http://gateway:8a", "http://gateway:+", "http://gateway:++1",
        "http://gateway:", "http://gateway", "https://[::1]", "http://:80", "http://[]:80",
        "http://[::1:80", "HTTP://gateway:80", "ftp://gateway:21", "gateway:80",
        "http://user:pass@gateway:80", "http://gateway:8080/", " \t "})
    EXPECT_EQ(normalize_proxy(in), std::nullopt) << in;
  // Every byte inside a host name and inside an IPv6 literal: taken exactly when allowed.
  const std::string_view name = "-.0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz",
                         v6 = ".0123456789:ABCDEFabcdef";
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    for (const auto& [in, allowed] : {std::pair{std::string("http://a") + c + "a:80", name},
                                      {std::string("http://[::") + c + "]:80", v6}})
      EXPECT_EQ(normalize_proxy(in).has_value(), allowed.find(c) != allowed.npos) << b;
  }
}

TEST(AcceptPac, SizeAndTheFunctionName) {
  const std::string fn = "function FindProxyForURL(u, h) { return 'DIRECT'; }";
  std::string at_limit = fn + std::string(262144 - fn.size(), ' ');
  EXPECT_EQ(accept_pac(at_limit), at_limit);
  EXPECT_EQ(accept_pac(at_limit + " "), std::nullopt);
}
}  // namespace nm::host
