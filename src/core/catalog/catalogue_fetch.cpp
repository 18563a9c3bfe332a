/*
 * Fetches a catalogue with one blocking libcurl transfer and sorts the outcome into a body or a
 * user-facing error. FetchCatalogue first parses the address and refuses other schemes and
 * reserved hosts without touching the network. During the transfer onBody fills a Transfer and may
 * stop it on purpose, which libcurl reports as a write error. The flags left in the Transfer
 * therefore have to be read together with the result code to tell a deliberate stop from a real
 * failure.
 */
#include "core/catalog/catalogue_fetch.h"

#include <algorithm>

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string_view>

#include <fmt/format.h>

#include "base/text.h"
#include "core/download/redirect_rule.h"

namespace mv::manifest {

namespace {

constexpr const char* kUserAgent = "Morvelant-Downloader/0.1";

// The static flag makes the first fetch initialise libcurl once for the process; threads arriving
// at the same time wait until that is done.
void ensureCurlInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Shared by FetchCatalogue and onBody through CURLOPT_WRITEDATA, so it must outlive the transfer.
// The easy handle is borrowed, not owned, and body never grows past cap.
struct Transfer {
  CURL* easy = nullptr;
  std::string body;
  size_t cap = 0;
  bool capped = false;     // stopped reading at the cap
  long refusedStatus = 0;  // stopped reading because the status was not 200
};

// Returning anything but the number of bytes offered makes libcurl abort with CURLE_WRITE_ERROR;
// both early returns use this, and the flag set beside them records why.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    // A refused answer's body is never read.
    t->refusedStatus = status;
    return 0;
  }
  // Cannot underflow, as body never exceeds cap. With a cap of 10 and 8 bytes held, a chunk of 5
  // has room for 2: those are kept and the transfer stops. A body of exactly cap bytes ends
  // normally.
  size_t room = t->cap - t->body.size();
  if (n > room) {
    t->body.append(data, room);
    t->capped = true;
    return 0;
  }
  t->body.append(data, n);
  return n;
}

bool isReservedUnresolvable(std::string_view host) {
  // RFC 6761: names under .invalid never resolve; answer at once instead of asking DNS.
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  // The suffix includes its dot, so "notinvalid" still goes to DNS, while the bare name "invalid"
  // needs its own test.
  return text::AsciiLower(host) == "invalid" || text::EndsWithIgnoringCase(host, ".invalid");
}

Error transportError(const std::string& url, const std::string& detail) {
  Error cause(fmt::format("Get \"{}\": {}", url, detail), ErrorCode::Network);
  return Error::Wrap("下载 Manifest 失败：", cause, ErrorCode::Network);
}

Error statusError(long status) {
  return Error(fmt::format("下载 Manifest 失败：HTTP {}", status), ErrorCode::Http);
}

// The buffer starts zeroed, so an empty one means libcurl left no specific detail and the generic
// text for the code is used.
std::string curlDetail(CURLcode code, const char* errbuf) {
  if (errbuf && errbuf[0]) return errbuf;
  return curl_easy_strerror(code);
}

}  // namespace

Result<std::string> FetchCatalogue(const std::string& address, const FetchLimits& limits) {
  ensureCurlInit();

  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  if (!parsed) return Fail("内存不足");
  // CURLU_NON_SUPPORT_SCHEME lets a scheme libcurl does not know pass the parser, so that it is
  // refused below as a transport error rather than as a malformed address.
  if (CURLUcode uc = curl_url_set(parsed.get(), CURLUPART_URL, address.c_str(), CURLU_NON_SUPPORT_SCHEME);
      uc != CURLUE_OK)
    return Fail(fmt::format("无法解析地址 \"{}\"：{}", address, curl_url_strerror(uc)), ErrorCode::Invalid);

  char* schemePart = nullptr;
  std::string scheme;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &schemePart, 0) == CURLUE_OK) {
    scheme = schemePart;
    curl_free(schemePart);
  }
  if (scheme != "http" && scheme != "https")
    return Fail(transportError(address, fmt::format("unsupported protocol scheme \"{}\"", scheme)));

  char* hostPart = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &hostPart, 0) == CURLUE_OK) {
    std::string host = hostPart;
    curl_free(hostPart);
    if (isReservedUnresolvable(host))
      return Fail(transportError(address, fmt::format("Could not resolve host: {}", host)));
  }

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) return Fail("无法创建 HTTP 客户端");
  Transfer t;
  t.easy = easy.get();
  t.cap = limits.maxBodyBytes;
  char errbuf[CURL_ERROR_SIZE] = {0};

  struct curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Accept: application/json");
  // libcurl keeps a pointer to the list instead of copying it, so the owner has to live until the
  // transfer is over.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, curl_slist_free_all);

  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_CURLU, parsed.get());
  // Only web addresses: a catalogue address or a redirect must not reach files or other
  // protocols libcurl happens to speak.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // A secure address may not be redirected to a plain one.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, RedirectProtocolsFor(address));
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, limits.maxRedirects);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, limits.timeoutSeconds);
  // Keeps libcurl from using signals for its time-outs, which would disturb a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);

  CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);

  // Checked before rc, because the abort in onBody shows up there as a mere write error. A refused
  // answer with an empty body never reaches onBody and is caught by the status test below.
  if (t.refusedStatus != 0) return Fail(statusError(t.refusedStatus));
  if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && t.capped)) {
    if (status != 200) return Fail(statusError(status));
    return std::move(t.body);
  }
  std::string detail = curlDetail(rc, errbuf);
  if (status == 200) {
    // The answer arrived and its body broke off (reset, time limit while reading).
    Error cause(fmt::format("read \"{}\": {}", address, detail), ErrorCode::Network);
    return Fail(Error::Wrap("读取 Manifest 失败：", cause, ErrorCode::Network));
  }
  // A failure with a 3xx status happened while following redirects, for example by exceeding
  // maxRedirects, so it is reported as a transport error, not as an HTTP status.
  if (status != 0 && (status < 300 || status > 399)) return Fail(statusError(status));
  return Fail(transportError(address, detail));
}

std::string SignatureAddress(const std::string& url) {
  std::string address = url;
  address.insert(std::min(address.find_first_of("?#"), address.size()), kSignatureSuffix);
  return address;
}

}  // namespace mv::manifest
