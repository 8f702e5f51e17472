/*
 * Loads the certificate and key named by the configuration and has GnuTLS try them as a pair. Both
 * files are read before the trial, and the first failure ends the work with a fault tied to its
 * configuration key. The credentials object serves the trial alone; what the caller keeps is the
 * PEM text.
 */
#include "web/tls_files.h"

#include <gnutls/gnutls.h>

#include <tuple>

#include "files/file_errors.h"
#include "platform/error.h"
#include "platform/file_io.h"

namespace web {

std::string readTlsFiles(const HttpConfig& config, const service::PartTable& table, TlsFiles& into) {
  into = {};
  if (!config.tls()) return {};
  const toml::table& t = *table.table();
  for (auto [key, path, bytes] : {std::tuple{"tls_certificate", &config.tlsCertificate, &into.certificate},
                                  std::tuple{"tls_key", &config.tlsKey, &into.key}}) {
    // At most 1,048,576 bytes are accepted per file.
    platform::FileBytes f = platform::readWholeFile(*path, 1 << 20);
    if (!f)
      return table.fault(
          *t.get(key), key,
          platform::shownText(*path) + ": " + files::fileErrorReason(f.error, files::SystemWords::Hungarian));
    *bytes = std::move(f.bytes);
  }
  // GnuTLS loads them as the server will, and refuses a key that is not the certificate's.
  gnutls_certificate_credentials_t credentials = nullptr;
  if (gnutls_certificate_allocate_credentials(&credentials) < 0) return table.fault(t, "tls_key", "GnuTLS hiba");
  // Points into the string without copying, so the strings must stay unchanged until the trial is
  // over.
  auto datum = [](std::string& s) {
    return gnutls_datum_t{reinterpret_cast<unsigned char*>(s.data()), static_cast<unsigned>(s.size())};
  };
  const gnutls_datum_t certificate = datum(into.certificate), key = datum(into.key);
  const int loaded = gnutls_certificate_set_x509_key_mem(credentials, &certificate, &key, GNUTLS_X509_FMT_PEM);
  gnutls_certificate_free_credentials(credentials);
  if (loaded < 0) {
    const std::string why =
        loaded == GNUTLS_E_CERTIFICATE_KEY_MISMATCH
            ? "a kulcs nem ehhez a tanúsítványhoz tartozik"
            : std::string("a tanúsítvány vagy a kulcs nem olvasható PEM (") + gnutls_strerror(loaded) + ")";
    // A refused pair is not left with the caller.
    into = {};
    return table.fault(*t.get("tls_key"), "tls_key", why);
  }
  return {};
}

}  // namespace web
