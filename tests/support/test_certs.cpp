/*
 * Runs the openssl command line to make a test certificate authority, two server certificates
 * signed by it and a self-signed one, and hands out their paths as one shared object. The first
 * successful call to shared does the work, and later calls return the same object. The order of
 * steps matters: signing reads the authority's key and certificate, a request and an extension
 * file, which must all exist by then.
 */
#include "test_certs.h"

#include <memory>
#include <mutex>
#include <stdexcept>

#include "subprocess.h"
#include "temp_dir.h"

namespace qvtest {

namespace {

// The exception carries the whole command and what openssl printed, since runProcess joins stdout
// and stderr.
void openssl(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessResult r = runProcess(argv, 60);
  if (!r.ok()) {
    std::string cmd;
    for (const auto& a : argv) cmd += a + " ";
    throw std::runtime_error("openssl failed: " + cmd + "\n" + r.output);
  }
}

// An EC key and a certificate signing request for `cn`.
void request(const std::filesystem::path& key, const std::filesystem::path& csr,
             const std::string& cn) {
  openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
           "-keyout", key.string(), "-out", csr.string(), "-subj", "/CN=" + cn});
}

// Keeps the folder alive as long as the paths into it; destroying the holder deletes the files.
struct Holder {
  TempDir dir{"qv-certs"};
  TestCertificates certs;
};

}  // namespace

const TestCertificates& TestCertificates::shared() {
  static std::once_flag once;
  static std::unique_ptr<Holder> holder;
  std::call_once(once, [] {
    // Built in a local and moved to holder as the last step: if a command throws, h removes the
    // unfinished folder, and call_once leaves the flag unset, so the next call tries again.
    auto h = std::make_unique<Holder>();
    TestCertificates& c = h->certs;
    const auto& d = h->dir.path();
    c.dir = d;
    c.caCert = d / "ca.pem";
    c.caKey = d / "ca.key";
    c.serverCert = d / "server.pem";
    c.serverKey = d / "server.key";
    c.selfSignedCert = d / "selfsigned.pem";
    c.selfSignedKey = d / "selfsigned.key";
    c.wrongHostCert = d / "wronghost.pem";
    c.wrongHostKey = d / "wronghost.key";

    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-days", "30", "-keyout", c.caKey.string(), "-out", c.caCert.string(),
             "-subj", "/CN=Quorbel Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign"});

    writeFile(d / "server.ext",
              "basicConstraints=CA:FALSE\n"
              "keyUsage=critical,digitalSignature,keyEncipherment\n"
              "extendedKeyUsage=serverAuth\n"
              "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    writeFile(d / "wronghost.ext",
              "basicConstraints=CA:FALSE\n"
              "keyUsage=critical,digitalSignature,keyEncipherment\n"
              "extendedKeyUsage=serverAuth\n"
              "subjectAltName=DNS:other.invalid\n");

    request(c.serverKey, d / "server.csr", "127.0.0.1");
    openssl({"x509", "-req", "-in", (d / "server.csr").string(), "-CA", c.caCert.string(),
             "-CAkey", c.caKey.string(), "-set_serial", "2", "-days", "30", "-extfile",
             (d / "server.ext").string(), "-out", c.serverCert.string()});

    request(c.wrongHostKey, d / "wronghost.csr", "other.invalid");
    // The serial differs from the server certificate's 2, because one authority must not issue the
    // same number twice.
    openssl({"x509", "-req", "-in", (d / "wronghost.csr").string(), "-CA", c.caCert.string(),
             "-CAkey", c.caKey.string(), "-set_serial", "3", "-days", "30", "-extfile",
             (d / "wronghost.ext").string(), "-out", c.wrongHostCert.string()});

    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-days", "30", "-keyout", c.selfSignedKey.string(), "-out",
             c.selfSignedCert.string(), "-subj", "/CN=127.0.0.1", "-addext",
             "subjectAltName=IP:127.0.0.1,DNS:localhost"});
    holder = std::move(h);
  });
  if (!holder) throw std::runtime_error("test certificates could not be made");
  return holder->certs;
}

}  // namespace qvtest
