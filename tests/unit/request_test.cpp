#include <gtest/gtest.h>

#include <limits>
#include <tuple>

#include "capture/browser.hpp"
#include "ipc/request.hpp"
#include "host/describe.hpp"
#include "host/download_request.hpp"
#include "host/message.hpp"
#include "host/proxy.hpp"

namespace nm::host {
namespace {

// The fields only the application's own features fill (the rest: end to end).
TEST(DownloadRequest, AllFieldsAndTheEdgesOfCopying) {
  ipc::AppRequest r;
  r.dir = "D:\\dl";
  r.later = r.silent = r.start_queue = r.pair = r.exit = r.startup = true;
  r.cookie_jar = {{"a", "1", ".example", false, "/", true, 1700000000.0},
                  {"b", "2", "a.example", true, "/x", false, std::nullopt}};
  r.size = std::numeric_limits<uint64_t>::max();
  r.query = "q";
  r.api = false;
  r.action = "add";
  r.ids = {0, 7};
  r.category = "Video";
  r.queue = "Main";
  r.links = {"https://a.example/1", "https://a.example/2"};
  EXPECT_EQ(
      ipc::serialize_request(r, "0123abcd"),
      R"({"token":"0123abcd","url":null,"dir":"D:\\dl","name":null,"later":true,"silent":true,)"
      R"("start_queue":true,"referer":null,"cookies":null,"cookie_jar":[{"name":"a","value":"1",)"
      R"("domain":".example","host_only":false,"path":"/","secure":true,"expires":1700000000.0},)"
      R"({"name":"b","value":"2","domain":"a.example","host_only":true,"path":"/x",)"
      R"("secure":false,"expires":null}],"user_agent":null,"final_url":null,)"
      R"("size":18446744073709551615,"mime":null,"post":null,"post_type":null,"private":false,)"
      R"("proxy":null,"proxy_pac":null,"proxy_login":false,"query":"q","api":false,)"
      R"("action":"add","ids":[0,7],"category":"Video","queue":"Main","pair":true,"exit":true,)"
      R"("startup":true,"show":null,"video_page":null,"video_title":null,"panel_hide_site":null,)"
      R"("links":["https://a.example/1","https://a.example/2"],"exclude_site":null})"
      "\n");

  // The edges of copying that the end-to-end requests do not show.
  const std::pair<const char*, const char*> cases[] = {
      {R"("filename": "a\\b/c.txt")", R"("name":"c.txt",)"},
      {R"("filename": "dir/")", R"("name":null,)"},
      {R"("filename": "")", R"("name":null,)"},
      {R"("userAgent": "")", R"("user_agent":"",)"},
      {R"("cookies": "")", R"("cookies":null,)"},
      {R"("size": 0)", R"("size":null,)"},
      {R"("size": 1)", R"("size":1,)"},
      {R"("postType": "text/plain")", R"("post":null,"post_type":null,)"},
      {R"("proxy": "ftp://gateway:21", "proxyLogin": true)",
       R"("proxy":null,"proxy_pac":null,"proxy_login":true,)"},
  };
  ipc::AppRequest bare;
  bare.url = "https://h/f.zip";
  EXPECT_EQ(download_request(parse_message(R"({"url": "https://h/f.zip"})").value()), bare);
  for (const auto& [fields, want] : cases) {
    const std::string body =
        std::string(R"({"url": "https://h/f.zip")") + (*fields ? ", " : "") + fields + "}";
    const auto m = parse_message(body);
    ASSERT_TRUE(m.ok()) << body;
    const std::string line = ipc::serialize_request(download_request(*m), "t");
    EXPECT_NE(line.find(want), std::string::npos) << body << " gave " << line;
  }
}

TEST(DescribeDownload, BrowserNamesSanitizedTextsWhoAndWhat) {
  const std::string chrome = "Mozilla/5.0 AppleWebKit/537.36 Chrome/124.0.0.0 Safari/537.36";
  const std::string firefox =
      "Mozilla/5.0 (Windows NT 10.0; rv:125.0) Gecko/20100101 Firefox/125.0";
  // Brands first, then the user agent; the order of the tests decides, not the list's.
  const std::tuple<std::string, std::vector<std::string>, const char*> cases[] = {
      {chrome, {"Brave", "Zen"}, "Zen Browser"},
      {chrome, {"Chromium", "Microsoft Edge", "Opera"}, "Opera"},
      {chrome, {"Waterfox", "Floorp", "LibreWolf"}, "LibreWolf"},
      {firefox, {"Waterfox", "Floorp"}, "Floorp"},
      {chrome, {"Not-A.Brand", "Brave"}, "Brave Browser"},
      {"", {"Opera GX"}, "Opera"},
      // Brands match whole and case-sensitively.
      {firefox, {"zen"}, "Mozilla Firefox"},
      {chrome, {"Brave Browser", "Google Chrome"}, "Google Chrome"},
      // Chromium forks carry "Chrome/" and "Safari/" as well.
      {chrome + " Edg/124.0", {"Google Chrome"}, "Microsoft Edge"},
      {chrome + " OPR/110.0", {}, "Opera"},
      {"Opera/9.80 (Windows NT 6.1) Presto/2.12", {}, "Opera"},
      {"Firefox/125.0 Chrome/1 Safari/1", {}, "Mozilla Firefox"},
      {"Version/17.4 Safari/605.1.15", {}, "Apple Safari"},
      {"edg/1 chrome/1", {}, ""},
  };
  for (const auto& [agent, brands, want] : cases)
    EXPECT_EQ(capture::browser_name(agent, brands), want) << agent;

  const std::tuple<std::string, size_t, std::string> texts[] = {
      {"a\nb\tc\x7f"
       "d\u0085e\u009F\u00A0~",
       100, "a b c d e \u00A0~"},
      {"ééééé", 3, "ééé"},  // code points, not bytes
      {"", 5, ""},
      // One U+FFFD per invalid sequence, counted as one character.
      {"A\xE2\x82"
       "B\xF0\x9F\x98"
       "C\xFF",
       9, "A\uFFFDB\uFFFDC\uFFFD"},
      // Line breaks and direction controls are spaces too; their neighbours stay.
      {"invoice\u202Efdp.exe\u2028\u2029\u202A\u2066\u2069\u061C\u200E\u200F", 100,
       "invoice fdp.exe        "},
      {"\u2027\u202F\u2065\u206A\u200D\u2030", 100, "\u2027\u202F\u2065\u206A\u200D\u2030"},
  };
  for (const auto& [text, n, want] : texts) EXPECT_EQ(sanitize_text(text, n), want) << text;

  // The shapes the end-to-end log lines do not show.
  const std::tuple<std::string, std::string, std::string> shapes[] = {
      {"", "f.zip", "Opera keeps f.zip: EXPL"},
      {"example.com", "   ", "Opera keeps a download from example.com: EXPL"},
      {"s\nite", "a\tb", "Opera keeps a b from s ite: EXPL"},
      {"", std::string(300, 'n'), "Opera keeps " + std::string(200, 'n') + ": EXPL"},
  };
  for (const auto& [site, name, want] : shapes)
    EXPECT_EQ(describe_download("Opera", site, name, "EXPL", false), "browser integration: " + want)
        << name;
}

TEST(Proxy, AddressesAcceptedRewrittenAndPacChecked) {
  const std::pair<std::string, std::string> accepted[] = {
      {" socks5://127.0.0.1:1080 ", "socks5://127.0.0.1:1080"},
      {"\u3000\u00a0http://gateway:80\u2029", "http://gateway:80"},
      {"http://gateway:+08080", "http://gateway:8080"},
      {"http://gateway:0000065535", "http://gateway:65535"},
      {"https://[::1]:3128", "https://[::1]:3128"},
      {"socks5h://[FE80::1.2.3.4]:1", "socks5h://[FE80::1.2.3.4]:1"},
      {"socks4://...:9", "socks4://...:9"},
      {"http://a.b-c:80", "http://a.b-c:80"},
      {"http://" + std::string(253, 'a') + ":80", "http://" + std::string(253, 'a') + ":80"},
  };
  for (const auto& [in, want] : accepted) EXPECT_EQ(normalize_proxy(in), want) << in;
  EXPECT_EQ(normalize_proxy("http://" + std::string(254, 'a') + ":80"), std::nullopt);
  // Ports, then schemes, hosts and shapes.
  for (const char* in :
       {"http://gateway:0", "http://gateway:65536", "http://gateway:99999999999999999999",
        "http://gateway:-1", "http://gateway:8a", "http://gateway:+", "http://gateway:++1",
        "http://gateway:", "http://gateway", "https://[::1]", "http://:80"})
    EXPECT_EQ(normalize_proxy(in), std::nullopt) << in;
  for (const char* in : {"http://[]:80", "http://[::1:80", "http://[::g]:80", "HTTP://gateway:80",
                         "ftp://gateway:21", "gateway:80", "http://user:pass@gateway:80",
                         "http://gateway:8080/", "http://gate_way:80", "", " \t "})
    EXPECT_EQ(normalize_proxy(in), std::nullopt) << in;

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
