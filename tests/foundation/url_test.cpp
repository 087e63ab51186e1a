#include <gtest/gtest.h>

#include "fnd/url.h"

using namespace fnd;

TEST(Url, Parse) {
  struct Case {
    const char* text;
    bool ok;
    url::Url want;
  };
  const Case cases[] = {
      {"http://127.0.0.1:9091/transmission/rpc", true, {"http", "", "127.0.0.1", "9091", "/transmission/rpc", "", "", true}},
      {"HTTPS://user:pw@Host.example/p/a%20th?x=1&y=2#frag", true,
       {"https", "user:pw", "Host.example", "", "/p/a%20th", "x=1&y=2", "frag", true}},
      {"http://[::1]:9091/rpc", true, {"http", "", "::1", "9091", "/rpc", "", "", true}},
      {"http://a@b@host/", true, {"http", "a@b", "host", "", "/", "", "", true}},
      {"http://host:/", true, {"http", "", "host", "", "/", "", "", true}},
      {"mailto:someone@example.org?cc=&subject=Hi", true, {"mailto", "", "", "", "someone@example.org", "cc=&subject=Hi", "", false}},
      {"file:///tmp/a%20b.torrent", true, {"file", "", "", "", "/tmp/a%20b.torrent", "", "", true}},
      {"magnet:?xt=urn:btih:abc", true, {"magnet", "", "", "", "", "xt=urn:btih:abc", "", false}},
      {"http://host:90x1/", false, {}},
      {"http://[::1/", false, {}},
      {"no scheme here", false, {}},
      {"1http://host/", false, {}},
      {"://host", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto u = url::parse(c.text);
    ASSERT_EQ(u.has_value(), c.ok);
    if (!u) continue;
    EXPECT_EQ(u->scheme, c.want.scheme);
    EXPECT_EQ(u->userinfo, c.want.userinfo);
    EXPECT_EQ(u->host, c.want.host);
    EXPECT_EQ(u->port, c.want.port);
    EXPECT_EQ(u->path, c.want.path);
    EXPECT_EQ(u->query, c.want.query);
    EXPECT_EQ(u->fragment, c.want.fragment);
    EXPECT_EQ(u->hasAuthority, c.want.hasAuthority);
  }
}

TEST(Url, PercentEscapes) {
  struct Case {
    std::string in, full, component;
  };
  const Case cases[] = {
      {"plain-text_1.0~", "plain-text_1.0~", "plain-text_1.0~"},
      {"a b<c>", "a%20b%3Cc%3E", "a%20b%3Cc%3E"},
      {"?cc=&subject=Ver.1.0 (x),y", "?cc=&subject=Ver.1.0%20(x),y", "%3Fcc%3D%26subject%3DVer.1.0%20%28x%29%2Cy"},
      {"é東", "%C3%A9%E6%9D%B1", "%C3%A9%E6%9D%B1"},
      {"100%", "100%25", "100%25"},
      {"\"{}|\\^`", "%22%7B%7D%7C%5C%5E%60", "%22%7B%7D%7C%5C%5E%60"},
      {std::string("nul\0byte\n", 9), "nul%00byte%0A", "nul%00byte%0A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(url::percentEscape(c.in), c.full) << c.in;
    EXPECT_EQ(url::percentEscapeComponent(c.in), c.component) << c.in;
    EXPECT_EQ(url::percentUnescape(c.full), c.in);
    EXPECT_EQ(url::percentUnescape(c.component), c.in);
  }
  // The mail link keeps its delimiters and escapes the markup and blanks.
  EXPECT_EQ(url::percentEscape("mailto:a@b.org?cc=&subject=Mail for Quorbel Ver.1.0&body=<br>dmn version: (null)"),
            "mailto:a@b.org?cc=&subject=Mail%20for%20Quorbel%20Ver.1.0&body=%3Cbr%3Edmn%20version:%20(null)");
  // Broken escapes stay as they are.
  EXPECT_EQ(url::percentUnescape("%zz%4"), "%zz%4");
  EXPECT_EQ(url::percentUnescape("%"), "%");
  EXPECT_EQ(url::percentUnescape("%41%4a%4A"), "AJJ");
}

TEST(Url, RedactForLogDropsCredentialsAndParameters) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"http://127.0.0.1:9091/transmission/rpc", "http://127.0.0.1:9091/transmission/rpc"},
      {"https://admin:s3cret@host:9091/transmission/rpc?token=abc#x", "https://host:9091/transmission/rpc"},
      {"http://[::1]:9091/rpc", "http://[::1]:9091/rpc"},
      {"http://user@host", "http://host"},
      {"https://bad host:xx/p?q", "https://bad host:xx/p"},
      {"https://us:er@bad host:xx/p?pw", "https://bad host:xx/p"},
      {"not a url?secret", "not a url"},
  };
  for (const auto& c : cases) EXPECT_EQ(url::redactForLog(c.in), c.out) << c.in;
}

TEST(Url, FilePath) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {"file:///tmp/a%20b.torrent", "/tmp/a b.torrent"},
      {"file://localhost/tmp/x", "/tmp/x"},
      {"FILE:/tmp/y", "/tmp/y"},
      {"file:///tmp/%E6%9D%B1.torrent", "/tmp/東.torrent"},
      {"file://otherhost/tmp/x", std::nullopt},
      {"file:relative/path", std::nullopt},
      {"file:///tmp/nul%00byte", std::nullopt},
      {"http://host/tmp/x", std::nullopt},
      {"/tmp/plain", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(url::filePath(c.in), c.out) << c.in;
}

TEST(Url, FileUrlOfAPathEscapesEveryReservedMarkAndComesBackExactly) {
  struct Case {
    std::string path;
    std::string url;
  };
  const Case cases[] = {
      {"/tmp/plain.torrent", "file:///tmp/plain.torrent"},
      {"/tmp/my file #1.torrent", "file:///tmp/my%20file%20%231.torrent"},
      {"/tmp/a?b.torrent", "file:///tmp/a%3Fb.torrent"},
      {"/tmp/100%.torrent", "file:///tmp/100%25.torrent"},
      {"/tmp/%41.torrent", "file:///tmp/%2541.torrent"},  // looks escaped, is not
      {"/tmp/x:y;z=1&w+v,u@t!s$r'q(p)o*n[m]l", "file:///tmp/x%3Ay%3Bz%3D1%26w%2Bv%2Cu%40t%21s%24r%27q%28p%29o%2An%5Bm%5Dl"},
      {"/tmp/\xC3\xBC\xE6\x9D\xB1.torrent", "file:///tmp/%C3%BC%E6%9D%B1.torrent"},
      {"/tmp/bad\xFF\xFEutf8", "file:///tmp/bad%FF%FEutf8"},
      {"/tmp/tab\tnl\n", "file:///tmp/tab%09nl%0A"},
      {"/a-b_c.d~e/", "file:///a-b_c.d~e/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(url::fileURL(c.path), c.url) << c.path;
    EXPECT_EQ(url::filePath(url::fileURL(c.path)), std::optional<std::string>(c.path)) << c.path;
  }
}
