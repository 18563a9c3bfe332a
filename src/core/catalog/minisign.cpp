/*
 * Decodes minisign public keys and checks signature files against them. Verify splits the file
 * into four lines, decodes the two base64 ones, picks the key by its ID, checks the signature of
 * the message and then the second signature, which covers the first one and the trusted comment.
 * Failures come back as a Result, and the trusted comment is returned only once both checks have
 * passed.
 */
#include "core/catalog/minisign.h"

#include <array>

#include "base/text.h"
#include "platform/signature.h"

namespace mv::minisign {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Decoded keys and signatures both start with 2 algorithm bytes and 8 key ID bytes. A public key
// is thus 2 + 8 + 32 = 42 bytes, which is 56 base64 characters.
constexpr size_t kAlgBytes = 2;
constexpr size_t kKeyIDBytes = 8;

Error invalid(std::string message) { return Error(std::move(message), ErrorCode::Invalid); }

// Lets files with CRLF line ends through, since splitLines cuts at the line feed only.
std::string_view withoutCR(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The four lines of a signature file; a final newline is optional, nothing may follow.
Result<std::array<std::string_view, 4>> splitLines(std::string_view text) {
  std::array<std::string_view, 4> lines;
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t end = text.find('\n');
    // Only the fourth line may lack a line feed; for it, substr up to npos takes the rest of the
    // text.
    if (end == std::string_view::npos && i + 1 < lines.size()) return Fail(invalid("签名文件格式错误"));
    lines[i] = withoutCR(text.substr(0, end));
    if (lines[i].empty()) return Fail(invalid("签名文件格式错误"));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  if (!text.empty() && !text.starts_with("\n") && !text.starts_with("\r")) return Fail(invalid("签名文件格式错误"));
  return lines;
}

Result<std::string> decode(std::string_view base64, size_t size, const char* what) {
  auto bytes = platform::DecodeBase64(text::TrimSpace(base64));
  if (!bytes) {
    // Unsupported is passed on unchanged so that the caller can tell it from malformed input,
    // which becomes Invalid.
    if (bytes.error().Code() == ErrorCode::Unsupported) return Fail(bytes.error());
    return Fail(invalid(std::string(what) + "格式错误"));
  }
  // The exact length is what lets callers cut the result at fixed offsets.
  if (bytes->size() != size) return Fail(invalid(std::string(what) + "长度错误"));
  return std::move(*bytes);
}

}  // namespace

Result<PublicKey> ParsePublicKey(std::string_view base64) {
  const std::string raw = MV_TRY(decode(base64, kAlgBytes + kKeyIDBytes + platform::kEd25519PublicKeyBytes, "公钥"));
  // Keys carry "Ed" even when they are used to check prehashed "ED" signatures.
  if (raw.substr(0, kAlgBytes) != "Ed") return Fail(invalid("公钥算法不受支持"));
  return PublicKey{raw.substr(kAlgBytes, kKeyIDBytes), raw.substr(kAlgBytes + kKeyIDBytes)};
}

Result<std::vector<PublicKey>> ParsePublicKeys(std::string_view list) {
  std::vector<PublicKey> keys;
  // "a; ;b" gives two items, as the middle one trims to nothing. One malformed key fails the whole
  // list.
  for (std::string_view rest = list; !rest.empty();) {
    const size_t cut = rest.find(';');
    const std::string item = text::TrimSpace(rest.substr(0, cut));
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    if (!item.empty()) keys.push_back(MV_TRY(ParsePublicKey(item)));
  }
  return keys;
}

Result<std::string> Verify(std::string_view message, std::string_view signatureFile, const std::vector<PublicKey>& keys) {
  const auto lines = MV_TRY(splitLines(signatureFile));
  if (!lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
    return Fail(invalid("签名文件格式错误"));
  const std::string sig =
      MV_TRY(decode(lines[1], kAlgBytes + kKeyIDBytes + platform::kEd25519SignatureBytes, "签名"));
  const std::string trustedComment(lines[2].substr(kTrustedPrefix.size()));
  const std::string globalSig = MV_TRY(decode(lines[3], platform::kEd25519SignatureBytes, "可信注释签名"));

  const std::string alg = sig.substr(0, kAlgBytes);
  if (alg != "Ed" && alg != "ED") return Fail(invalid("签名算法不受支持"));
  const std::string keyID = sig.substr(kAlgBytes, kKeyIDBytes);
  // Should two keys share an ID, the last one is used.
  const PublicKey* key = nullptr;
  for (const auto& k : keys)
    if (k.keyID == keyID) key = &k;
  if (!key) return Fail(invalid("签名所用的密钥不受信任"));

  // Only the bytes after the algorithm and key ID are kept; both checks below work without that
  // header.
  const std::string signature = sig.substr(kAlgBytes + kKeyIDBytes);
  // "ED" signs the BLAKE2b-512 digest of the file rather than the file itself.
  std::string digest;
  if (alg == "ED") digest = MV_TRY(platform::Blake2b512(message));
  // This is a view, so digest is declared outside the condition to outlive it.
  const std::string_view signedBytes = alg == "ED" ? std::string_view(digest) : message;
  if (!MV_TRY(platform::VerifyEd25519(key->key, signedBytes, signature)))
    return Fail(invalid("签名与清单内容不符"));
  // The trusted comment is bound to this signature by a second one over both.
  if (!MV_TRY(platform::VerifyEd25519(key->key, signature + trustedComment, globalSig)))
    return Fail(invalid("可信注释的签名无效"));
  return trustedComment;
}

}  // namespace mv::minisign
