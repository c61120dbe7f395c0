#include "service/http/TlsFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

namespace qubix::service {

namespace {

constexpr qint64 kMaxPemBytes = 1 << 20;

bool Fail(QString* error, const QString& text) {
  if (error != nullptr) *error = text;
  return false;
}

// A PEM file's bytes; false with why not (missing, not a file, unreadable, too large).
bool ReadPem(const QString& path, const QString& what, QByteArray& bytes, QString* error) {
  const QFileInfo info(path);
  if (!info.exists())
    return Fail(error, QStringLiteral("%1: the %2 file is missing").arg(path, what));
  if (!info.isFile())
    return Fail(error, QStringLiteral("%1: the %2 is not a file").arg(path, what));
  if (info.size() > kMaxPemBytes)
    return Fail(error, QStringLiteral("%1: too large for a PEM %2").arg(path, what));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return Fail(error,
                QStringLiteral("%1: cannot read the %2: %3").arg(path, what, file.errorString()));
  bytes = file.read(kMaxPemBytes);
  return true;
}

// One DER element at pos: its tag and content; pos moves past it. False when it is cut short.
bool ReadElement(QByteArrayView der, qsizetype& pos, unsigned char& tag, QByteArrayView& content) {
  if (pos + 2 > der.size()) return false;
  tag = static_cast<unsigned char>(der[pos++]);
  qsizetype length = static_cast<unsigned char>(der[pos++]);
  if (length & 0x80) {
    const int bytes = static_cast<int>(length & 0x7f);
    if (bytes == 0 || bytes > 3 || pos + bytes > der.size()) return false;
    length = 0;
    for (int i = 0; i < bytes; ++i) length = (length << 8) | static_cast<unsigned char>(der[pos++]);
  }
  if (length > der.size() - pos) return false;
  content = der.sliced(pos, length);
  pos += length;
  return true;
}

// The public half held in a private key: an RSA key's modulus, an EC key's public point.
QByteArrayView PublicPart(QByteArrayView der) {
  qsizetype pos = 0;
  unsigned char tag = 0;
  QByteArrayView sequence, element;
  if (!ReadElement(der, pos, tag, sequence) || tag != 0x30) return {};
  pos = 0;
  if (!ReadElement(sequence, pos, tag, element) || tag != 0x02) return {};  // version
  if (!ReadElement(sequence, pos, tag, element)) return {};
  if (tag == 0x02) return element;  // RSA: the modulus
  if (tag != 0x04) return {};       // EC: the private number, then [0] parameters, [1] point
  while (ReadElement(sequence, pos, tag, element)) {
    if (tag != 0xa1) continue;
    qsizetype inner = 0;
    QByteArrayView point;
    if (ReadElement(element, inner, tag, point) && tag == 0x03) return point;
  }
  return {};
}

// The kind of key a PKCS#8 PEM block holds, named by its algorithm's identifier, for the keys
// Qt cannot load; empty otherwise.
QString UnusableKeyKind(const QByteArray& pem) {
  static const QByteArray begin = "-----BEGIN PRIVATE KEY-----", end = "-----END PRIVATE KEY-----";
  const qsizetype from = pem.indexOf(begin);
  const qsizetype to = pem.indexOf(end, from);
  if (from < 0 || to < 0) return {};
  const QByteArray der =
      QByteArray::fromBase64(pem.mid(from + begin.size(), to - from - begin.size()));
  const struct {
    const char* oid;
    const char* name;
  } kinds[] = {{"\x06\x03\x2b\x65\x70", "Ed25519"},
               {"\x06\x03\x2b\x65\x71", "Ed448"},
               {"\x06\x03\x2b\x65\x6e", "X25519"},
               {"\x06\x03\x2b\x65\x6f", "X448"}};
  for (const auto& kind : kinds)
    if (der.left(32).contains(QByteArrayView(kind.oid, 5))) return QString::fromLatin1(kind.name);
  return {};
}

}  // namespace

QList<QSslCipher> ForwardSecretAeadCiphers(const QList<QSslCipher>& supported) {
  QList<QSslCipher> offered;
  for (const QSslCipher& cipher : supported) {
    const QString exchange = cipher.keyExchangeMethod();
    const QString encryption = cipher.encryptionMethod();
    const bool aead = encryption.startsWith(QLatin1String("AESGCM")) ||
                      encryption.startsWith(QLatin1String("CHACHA20/POLY1305"));
    const bool ephemeral = exchange == QLatin1String("ECDH") || exchange == QLatin1String("DH");
    if (cipher.protocol() == QSsl::TlsV1_3 || (ephemeral && aead)) offered << cipher;
  }
  return offered;
}

bool KeyBelongsToCertificate(const QByteArray& privateKeyDer, const QByteArray& publicKeyDer) {
  const QByteArrayView part = PublicPart(privateKeyDer);
  // A modulus or a point is far longer than anything that could match by chance.
  return part.size() >= 32 && QByteArrayView(publicKeyDer).contains(part);
}

bool LoadTlsConfiguration(const QString& certFile, const QString& keyFile,
                          QSslConfiguration& configuration, QString* error) {
  if (!QSslSocket::supportsSsl()) return Fail(error, QStringLiteral("TLS is not available"));
  QByteArray certBytes, keyBytes;
  if (!ReadPem(certFile, QStringLiteral("certificate"), certBytes, error) ||
      !ReadPem(keyFile, QStringLiteral("key"), keyBytes, error))
    return false;
  const auto certificates = QSslCertificate::fromData(certBytes, QSsl::Pem);
  if (certificates.isEmpty())
    return Fail(error, QStringLiteral("%1: no PEM certificate in it").arg(certFile));

  if (keyBytes.contains("-----BEGIN ENCRYPTED PRIVATE KEY-----") ||
      keyBytes.contains("Proc-Type: 4,ENCRYPTED"))
    return Fail(error, QStringLiteral("%1: the key is protected by a passphrase, which nobody can "
                                      "type when the service starts; store it without one "
                                      "(openssl pkey -in KEY -out PLAIN), readable by the "
                                      "service's user only")
                           .arg(keyFile));
  if (const QString kind = UnusableKeyKind(keyBytes); !kind.isEmpty())
    return Fail(error, QStringLiteral("%1: an %2 key, which the service cannot use (browsers take "
                                      "no %2 certificates); make an EC (P-256) or RSA key")
                           .arg(keyFile, kind));
  QSslKey key(keyBytes, QSsl::Rsa, QSsl::Pem);
  if (key.isNull()) key = QSslKey(keyBytes, QSsl::Ec, QSsl::Pem);
  if (key.isNull())
    return Fail(error, QStringLiteral("%1: no PEM RSA or EC key in it").arg(keyFile));
  if (!KeyBelongsToCertificate(key.toDer(), certificates.first().publicKey().toDer()))
    return Fail(error, QStringLiteral("%1 is not the key of the certificate in %2: every "
                                      "handshake would fail")
                           .arg(keyFile, certFile));

  configuration = QSslConfiguration::defaultConfiguration();
  configuration.setLocalCertificateChain(certificates);
  configuration.setPrivateKey(key);
  configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
  configuration.setProtocol(QSsl::TlsV1_2OrLater);
  configuration.setCiphers(ForwardSecretAeadCiphers(QSslConfiguration::supportedCiphers()));
  return true;
}

}  // namespace qubix::service
