/*
 * Wraps one OpenSSL digest context: the constructor starts it, addData feeds it in call order and
 * result finishes it, after which neither may be called again. A failure of OpenSSL ends the
 * process, so callers get no error to check.
 */
#include "base/Sha256.h"

#include <QtGlobal>

#include <openssl/evp.h>

struct Sha256::Context
{
    EVP_MD_CTX *digest = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(digest); }
};

// OpenSSL fails here only without memory for a few hundred bytes: nothing would go on then.
Sha256::Sha256() : m_context(std::make_unique<Context>())
{
    if (!m_context->digest || EVP_DigestInit_ex(m_context->digest, EVP_sha256(), nullptr) != 1)
        qFatal("cannot start a SHA-256 hash");
}

// Defined here because the unique_ptr can delete Context only where it is complete.
Sha256::~Sha256() = default;

void Sha256::addData(QByteArrayView bytes)
{
    if (!bytes.isEmpty() && EVP_DigestUpdate(m_context->digest, bytes.data(), size_t(bytes.size())) != 1)
        qFatal("cannot add to a SHA-256 hash");
}

QByteArray Sha256::result()
{
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_context->digest, reinterpret_cast<unsigned char *>(digest.data()), &length) != 1)
        qFatal("cannot finish a SHA-256 hash");
    // The buffer has room for OpenSSL's longest digest; SHA-256 fills 32 bytes of it.
    digest.truncate(qsizetype(length));
    return digest;
}
