// Per-call wrappers that borrow a slot's key and build its SSH public key blob.
#pragma once

#include "encoding/openssl_owners.h"
#include "encoding/ssh_buffer.h"

class CSshKey {
public:
    virtual ~CSshKey();
    // The blob in the key object's own buffer (rebuilt on each call); null on the base class or
    // when memory ran out.
    virtual CSshBuffer* GetPublicBlob();

    const char* TypeName() const { return m_typeName; }

protected:
    explicit CSshKey(const char* typeName);
    CSshKey(const CSshKey&) = delete;
    CSshKey& operator=(const CSshKey&) = delete;

    std::unique_ptr<CSshBuffer> m_blob;
    const char* m_typeName;
};

class CSshRsaKey final : public CSshKey {
public:
    explicit CSshRsaKey(const RSA* key);
    CSshBuffer* GetPublicBlob() override;

private:
    const RSA* m_key;  // borrowed
};

class CSshDsaKey final : public CSshKey {
public:
    explicit CSshDsaKey(const DSA* key);
    CSshBuffer* GetPublicBlob() override;

private:
    const DSA* m_key;  // borrowed
};

// Appends the public key blob of an RSA or DSA key to buf (the layout the texts and digests
// share). False when memory ran out.
bool AppendRsaPublicBlob(CSshBuffer& buf, const RSA* key);
bool AppendDsaPublicBlob(CSshBuffer& buf, const DSA* key);
