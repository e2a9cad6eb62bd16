/*
 * Serves HTTP or HTTPS on a loopback port chosen by the system, for tests of code that makes
 * requests. A listener thread accepts connections, and each GET goes through dispatch, which
 * records it and then runs the handler registered for its path or answers 404. Handlers, records
 * and the stop flag are shared between threads under mutex_. For https the constructor makes a
 * self-signed certificate, and admittingPolicy gives the client settings that lead to this server.
 */
#include "support/LocalHttpServer.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace stowlet::test {
namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct ExtensionDeleter {
  void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
};

// Throwing is enough to clean up after a failed step, because the OpenSSL objects are held by the
// owning pointers above.
void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("Test certificate: ") + what + " failed.");
}

struct SelfSigned {
  std::unique_ptr<EVP_PKEY, KeyDeleter> key;
  std::unique_ptr<X509, CertificateDeleter> certificate;
  std::string pem;
};

SelfSigned makeCertificate(const std::vector<std::string>& names) {
  SelfSigned result;
  result.key.reset(EVP_EC_gen("P-256"));
  require(result.key != nullptr, "key generation");
  result.certificate.reset(X509_new());
  X509* certificate = result.certificate.get();
  require(certificate != nullptr, "X509_new");
  // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
  // Valid from an hour ago until a day from now, in seconds, so a certificate made at this moment
  // is already in force.
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
  require(X509_set_pubkey(certificate, result.key.get()) == 1, "X509_set_pubkey");
  X509_NAME* subject = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("stowlet test"), -1, -1, 0);
  X509_set_issuer_name(certificate, subject);

  std::string alternatives = "IP:127.0.0.1";
  for (const std::string& name : names) alternatives += ",DNS:" + name;
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  std::unique_ptr<X509_EXTENSION, ExtensionDeleter> extension(
      X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, alternatives.c_str()));
  require(extension != nullptr, "subjectAltName");
  X509_add_ext(certificate, extension.get(), -1);
  // The signature covers the fields set above, so signing has to come last.
  require(X509_sign(certificate, result.key.get(), EVP_sha256()) > 0, "X509_sign");

  std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
  require(bio && PEM_write_bio_X509(bio.get(), certificate) == 1, "PEM encoding");
  char* data = nullptr;
  long length = BIO_get_mem_data(bio.get(), &data);
  // The bytes belong to the BIO, so they are copied out before it is freed.
  result.pem.assign(data, static_cast<std::size_t>(length));
  return result;
}

}  // namespace

LocalHttpServer::LocalHttpServer(Scheme scheme, const std::vector<std::string>& certificateNames)
    : scheme_(scheme) {
  if (scheme == Scheme::https) {
    SelfSigned identity = makeCertificate(certificateNames);
    certificatePEM_ = identity.pem;
    // The server takes its own references to the certificate and key.
    server_ = std::make_unique<httplib::SSLServer>(identity.certificate.get(), identity.key.get());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  if (!server_->is_valid())
    throw std::runtime_error("The loopback test server could not be set up.");
  // One pattern for every path lets dispatch record requests for unknown paths too.
  server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    dispatch(request, response);
  });
  // Binding before the thread starts makes the port known to baseURL and admittingPolicy as soon
  // as the constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("The loopback test server could not bind a port.");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only takes effect once the accept loop runs.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LocalHttpServer::~LocalHttpServer() {
  {
    // Setting the flag under the lock ensures that a waiter which has just checked it cannot miss
    // the notification. Waiters are woken before stop and join, since a handler still waiting
    // would hold up the shutdown.
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  stopping_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void LocalHttpServer::get(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[path] = std::move(handler);
}

std::string LocalHttpServer::baseURL() const {
  return std::string(scheme_ == Scheme::https ? "https" : "http") +
         "://127.0.0.1:" + std::to_string(port_);
}

std::string LocalHttpServer::url(const std::string& pathAndQuery) const {
  return baseURL() + pathAndQuery;
}

AddressPolicy LocalHttpServer::admittingPolicy(const std::vector<std::string>& servedNames) const {
  AddressPolicy policy;
  policy.admittedAddresses = {"127.0.0.1"};
  policy.admittedPorts = {port_};
  policy.trustedCertificates = certificatePEM_;
  for (const std::string& name : servedNames) {
    for (int port : {80, 443}) {
      policy.connectTo.push_back(name + ":" + std::to_string(port) +
                                 ":127.0.0.1:" + std::to_string(port_));
    }
  }
  // The names are captured by copy because the resolver outlives this call. An unknown name gives
  // an empty list, not an exception.
  policy.resolver = [servedNames](const std::string& name) {
    for (const std::string& served : servedNames) {
      if (served == name)
        return std::vector<ResolvedAddress>{ResolvedAddress::numeric("127.0.0.1")};
    }
    // Numeric hosts only: tests never ask the network for a name.
    try {
      return std::vector<ResolvedAddress>{ResolvedAddress::numeric(name)};
    } catch (const std::invalid_argument&) {
      return std::vector<ResolvedAddress>{};
    }
  };
  return policy;
}

std::vector<LocalHttpServer::Recorded> LocalHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> LocalHttpServer::targets() const {
  std::vector<std::string> result;
  // requests() returns a copy, so the lock is not held during this loop.
  for (const Recorded& request : requests()) result.push_back(request.target);
  return result;
}

bool LocalHttpServer::waitUntilStopping(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // True once the destructor has begun, false when the timeout passes first. The mutex is released
  // while waiting, so other requests can still be dispatched.
  return stopping_.wait_for(lock, timeout, [this] { return stopped_; });
}

void LocalHttpServer::dispatch(const httplib::Request& request, httplib::Response& response) {
  // The handler is copied out and run after the lock is released. It may itself call requests or
  // waitUntilStopping, which take the same mutex and would deadlock otherwise.
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(Recorded{request.target, request.headers});
    if (auto found = handlers_.find(request.path); found != handlers_.end())
      handler = found->second;
  }
  if (!handler) {
    response.status = 404;
    response.set_content("not found", "text/plain");
    return;
  }
  handler(request, response);
}

std::string patternBytes(std::size_t size) {
  std::string bytes(size, '\0');
  // Steps of 7 visit all 26 letters before repeating, and i / 251 shifts the pattern by one letter
  // every 251 bytes, so misplaced blocks are easier to notice. Byte 1 is 'h'; byte 251 is (1757 +
  // 1) % 26 = 16, 'q', where the plain pattern would give 'p'.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return bytes;
}

}  // namespace stowlet::test
