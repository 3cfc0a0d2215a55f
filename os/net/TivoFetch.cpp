/*
 * Runs one HTTP or HTTPS fetch on a fresh curl handle and turns the outcome into a FetchResult.
 * FetchStreaming sets the options and blocks in curl_easy_perform while Receive hands the body to
 * the caller's function piece by piece; then curl's own code is judged first and the HTTP status
 * second. FetchWhole builds on it with a taker that gathers the pieces up to a bound. No handle
 * outlives its call, so fetches share only curl's global initialization.
 */
#include "os/net/TivoFetch.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <mutex>
#include <vector>

namespace os::net {
namespace {

// Several threads may make their first fetch at once; call_once lets one initialize curl while the
// others wait for it to finish.
void InitializeOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The curl pin form ("sha256//<base64>") of the public key of a PEM certificate.
std::string KeyPinOf(std::string_view pem) {
  // The BIO reads the caller's bytes in place, so `pem` must stay valid until the certificate is
  // parsed.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!bio) return {};
  std::unique_ptr<X509, decltype(&X509_free)> certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr),
                                                          X509_free);
  if (!certificate) return {};
  // Starting from null makes OpenSSL allocate the buffer, so it is freed below before the hash
  // result is looked at.
  unsigned char* der = nullptr;
  // Only the public key is hashed, not the whole certificate, so a renewed certificate with the
  // same key keeps its pin.
  const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate.get()), &der);
  if (length <= 0) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  const bool hashed = EVP_Digest(der, static_cast<size_t>(length), digest, &digestLength, EVP_sha256(), nullptr) == 1;
  OPENSSL_free(der);
  if (!hashed) return {};
  // Base64 takes 4 characters for every 3 bytes begun, plus a closing NUL: a 32-byte digest needs
  // 4 * 11 + 1 = 45, and `written` is then 44.
  std::vector<unsigned char> base64(4 * ((digestLength + 2) / 3) + 1);
  const int written = EVP_EncodeBlock(base64.data(), digest, static_cast<int>(digestLength));
  return "sha256//" + std::string(reinterpret_cast<const char*>(base64.data()), static_cast<size_t>(written));
}

// The key of the first certificate the server showed, or empty.
std::string ServerKey(CURL* curl) {
  // The list belongs to the curl handle and is not freed here.
  curl_certinfo* info = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_CERTINFO, &info) != CURLE_OK || !info || info->num_of_certs < 1) return {};
  for (curl_slist* field = info->certinfo[0]; field; field = field->next) {
    std::string_view text = field->data;
    if (text.starts_with("Cert:")) return KeyPinOf(text.substr(5));
  }
  return {};
}

struct Transfer {
  const std::function<bool(std::string_view)>* take;
  uint64_t bytes = 0;
  bool cancelled = false;
};

size_t Receive(char* data, size_t size, size_t count, void* context) {
  auto* transfer = static_cast<Transfer*>(context);
  const size_t length = size * count;
  if (!(*transfer->take)(std::string_view(data, length))) {
    // Marks the stop as the taker's, since curl reports any write error with the same code.
    transfer->cancelled = true;
    return 0;  // curl ends the transfer with a write error
  }
  transfer->bytes += length;
  return length;
}

}  // namespace

// `take` runs on the calling thread. It is also given the body of an error reply, because the
// status is judged only after the transfer.
FetchResult FetchStreaming(const FetchRequest& request, const std::function<bool(std::string_view)>& take) {
  InitializeOnce();
  FetchResult result;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
  CURL* curl = handle.get();
  if (!curl) return {FetchFailure::kOther, "no memory for the fetch", 0, {}, {}, 0};
  Transfer transfer{&take};
  // Left empty when curl has no detail to give; the messages below then fall back to
  // curl_easy_strerror.
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  // Keeps curl from using signals for its timeouts, which would not suit a process with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect is not followed but comes back as an ordinary result with its 3xx status.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectLimit.count()));
  // Stalled: under one byte a second for the stall limit.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Curl counts whole seconds and takes 0 as no limit, so 30000 ms gives 30 and 500 ms is raised
  // from 0 to 1.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                   static_cast<long>(std::max<int64_t>(1, request.stallLimit.count() / 1000)));
  // Large pieces: a transfer's gigabytes cost fewer calls through to the file.
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Receive);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  // A TiVo's certificate is its own: the key is checked against the pin instead.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  // Without this curl records no certificates and ServerKey finds nothing.
  curl_easy_setopt(curl, CURLOPT_CERTINFO, 1L);
  if (request.pinnedKey) curl_easy_setopt(curl, CURLOPT_PINNEDPUBLICKEY, request.pinnedKey->c_str());
  if (!request.user.empty()) {
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_DIGEST);
    curl_easy_setopt(curl, CURLOPT_USERNAME, request.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, request.password.c_str());
  }
  if (!request.cookie.empty()) curl_easy_setopt(curl, CURLOPT_COOKIE, request.cookie.c_str());

  const CURLcode code = curl_easy_perform(curl);
  // Read before the code is judged, so a failed fetch also carries what is known; the status stays
  // 0 when no reply came.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  result.serverKey = ServerKey(curl);
  result.bytes = transfer.bytes;
  switch (code) {
    case CURLE_OK:
      break;
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      result.failure = FetchFailure::kKeyChanged;
      result.why = "its certificate is not the one it showed before";
      return result;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
      result.failure = FetchFailure::kUnreachable;
      result.why = "it cannot be reached (" + std::string(error[0] ? error : curl_easy_strerror(code)) + ")";
      return result;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
      result.failure = FetchFailure::kDropped;
      result.why = "it ended the transfer before its end";
      return result;
    // Curl has one code for both waits. With no status yet the server never answered; with one, it
    // fell silent during the reply.
    case CURLE_OPERATION_TIMEDOUT:
      result.failure = result.status == 0 ? FetchFailure::kUnreachable : FetchFailure::kStalled;
      result.why = result.status == 0 ? "it does not answer" : "it stopped sending";
      return result;
    case CURLE_WRITE_ERROR:
      if (transfer.cancelled) {
        result.failure = FetchFailure::kCancelled;
        result.why = "stopped";
        return result;
      }
      [[fallthrough]];
    default:
      result.failure = FetchFailure::kOther;
      result.why = error[0] ? error : curl_easy_strerror(code);
      return result;
  }
  // Other statuses, 404 for example, leave `failure` at kNone, so the caller must look at `status`
  // itself.
  if (result.status == 401) {
    result.failure = FetchFailure::kUnauthorized;
    result.why = request.user.empty() ? "it asks for its Media Access Key" : "it refused the Media Access Key";
  } else if (result.status == 503) {
    result.failure = FetchFailure::kBusy;
    result.why = "the TiVo is busy with another transfer";
  }
  return result;
}

FetchResult FetchWhole(const FetchRequest& request, size_t maxBytes) {
  std::string body;
  bool tooLarge = false;
  FetchResult result = FetchStreaming(request, [&](std::string_view piece) {
    // The bound is inclusive, and a piece that would pass it is dropped whole: with a bound of 10
    // and 8 bytes held, 2 more are kept but 3 end the fetch with 8.
    if (body.size() + piece.size() > maxBytes) {
      tooLarge = true;
      return false;
    }
    body.append(piece);
    return true;
  });
  // Replaces the kCancelled that the refusal above produced.
  if (tooLarge) {
    result.failure = FetchFailure::kTooLarge;
    result.why = "its reply is larger than " + std::to_string(maxBytes) + " bytes";
  }
  result.body = std::move(body);
  return result;
}

}  // namespace os::net
