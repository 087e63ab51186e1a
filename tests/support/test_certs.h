#pragma once
// TLS material made at run time with the openssl command line, once per process, in a
// temporary folder removed at exit:
//   a test certificate authority (caCert), which tests add with fnd::http::setExtraCaFile;
//   a server certificate for 127.0.0.1 and localhost signed by it (serverCert/serverKey);
//   a self-signed server certificate for the same names that nothing trusts;
//   a certificate signed by the test authority for another host name only ("wrong host").
#include <filesystem>

namespace qvtest {

struct TestCertificates {
  std::filesystem::path dir;
  std::filesystem::path caCert, caKey;
  std::filesystem::path serverCert, serverKey;
  std::filesystem::path selfSignedCert, selfSignedKey;
  std::filesystem::path wrongHostCert, wrongHostKey;

  // Made on first use (thread-safe); throws std::runtime_error when openssl fails.
  static const TestCertificates& shared();
};

}  // namespace qvtest
