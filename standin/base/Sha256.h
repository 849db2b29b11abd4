#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

// SHA-256 by OpenSSL, which uses the processor's SHA instructions where it has them: several times
// as fast as QCryptographicHash on the files and pictures an import hashes, with the same digests.
//
//     Sha256 hash;
//     hash.addData(bytes);
//     const QByteArray hex = hash.result().toHex();
class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void addData(QByteArrayView bytes);
    // The 32 bytes of the digest; the hash is done with then.
    QByteArray result();

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};
