/*
 * Ties OpenSSL types to the free function that matches them, through empty deleter structs and the
 * unique_ptr aliases at the end. A handle takes over the pointer it is given and frees it when it
 * goes out of scope; unique_ptr skips the deleter for null, so a failed OpenSSL call can be
 * wrapped first and tested afterwards. Use release() when an OpenSSL function takes ownership, or
 * the object is freed twice.
 */
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

// Owning handles for OpenSSL objects, so that every early return frees
// what was made so far and a returned object has exactly one owner.
namespace OpenSsl {

// EVP_PKEY is reference counted: this gives back one reference, and the key itself goes with the
// last one.
struct KeyDeleter
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct KeyContextDeleter
{
    void operator()(EVP_PKEY_CTX *context) const { EVP_PKEY_CTX_free(context); }
};
struct CertificateDeleter
{
    void operator()(X509 *certificate) const { X509_free(certificate); }
};
struct RequestDeleter
{
    void operator()(X509_REQ *request) const { X509_REQ_free(request); }
};
// Only for names the caller owns. X509_get_subject_name() returns a pointer into the certificate,
// which must not be put in a handle.
struct NameDeleter
{
    void operator()(X509_NAME *name) const { X509_NAME_free(name); }
};
struct ExtensionDeleter
{
    void operator()(X509_EXTENSION *extension) const { X509_EXTENSION_free(extension); }
};
// Frees the elements as well as the stack, so an extension in it must not also be held by an
// Extension handle.
struct ExtensionStackDeleter
{
    void operator()(STACK_OF(X509_EXTENSION) * extensions) const
    {
        sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
    }
};
struct BioDeleter
{
    // Frees a whole chain, so a filter pushed onto a memory buffer goes with it.
    void operator()(BIO *bio) const { BIO_free_all(bio); }
};

struct Pkcs7Deleter
{
    void operator()(PKCS7 *pkcs7) const { PKCS7_free(pkcs7); }
};
struct CertificateStackDeleter
{
    // The stack holds its own reference to every certificate in it.
    void operator()(STACK_OF(X509) * certificates) const { sk_X509_pop_free(certificates, X509_free); }
};
struct AttributeStackDeleter
{
    void operator()(STACK_OF(X509_ATTRIBUTE) * attributes) const
    {
        sk_X509_ATTRIBUTE_pop_free(attributes, X509_ATTRIBUTE_free);
    }
};
struct Pkcs12Deleter
{
    void operator()(PKCS12 *archive) const { PKCS12_free(archive); }
};
struct StoreDeleter
{
    void operator()(X509_STORE *store) const { X509_STORE_free(store); }
};
// Does not free the store the context was initialised with. Declare the Store before the
// StoreContext, so that it is destroyed after it.
struct StoreContextDeleter
{
    void operator()(X509_STORE_CTX *context) const { X509_STORE_CTX_free(context); }
};
// For buffers that OpenSSL allocated itself, such as the output of an i2d function called with a
// null pointer; delete or free() would not match that allocator.
struct OpenSslBytesDeleter
{
    void operator()(unsigned char *bytes) const { OPENSSL_free(bytes); }
};

using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, KeyContextDeleter>;
using Certificate = std::unique_ptr<X509, CertificateDeleter>;
using Request = std::unique_ptr<X509_REQ, RequestDeleter>;
using Name = std::unique_ptr<X509_NAME, NameDeleter>;
using Extension = std::unique_ptr<X509_EXTENSION, ExtensionDeleter>;
using ExtensionStack = std::unique_ptr<STACK_OF(X509_EXTENSION), ExtensionStackDeleter>;
using Bio = std::unique_ptr<BIO, BioDeleter>;
using Pkcs7 = std::unique_ptr<PKCS7, Pkcs7Deleter>;
using CertificateStack = std::unique_ptr<STACK_OF(X509), CertificateStackDeleter>;
using AttributeStack = std::unique_ptr<STACK_OF(X509_ATTRIBUTE), AttributeStackDeleter>;
using Pkcs12 = std::unique_ptr<PKCS12, Pkcs12Deleter>;
using Store = std::unique_ptr<X509_STORE, StoreDeleter>;
using StoreContext = std::unique_ptr<X509_STORE_CTX, StoreContextDeleter>;
using Bytes = std::unique_ptr<unsigned char, OpenSslBytesDeleter>;

} // namespace OpenSsl
