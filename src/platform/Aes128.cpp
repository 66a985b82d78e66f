/*
 * Runs single AES-128 blocks through OpenSSL's EVP interface. Both directions share one helper and
 * differ only in the flag given to the cipher set-up, and each call makes its own context, so no
 * state passes between blocks.
 */
#include "platform/Aes128.h"

#include <memory>
#include <stdexcept>

#include <openssl/evp.h>

namespace isp {
namespace {

using Context = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

Aes128Block apply(const Aes128Key& key, const Aes128Block& in, bool encrypt) {
    Context ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    Aes128Block out{};
    int written = 0;
    int finalWritten = 0;
    // The chain stops at the first failure, so a null context reaches no later EVP call. Padding
    // must be off before the update, or encrypting 16 bytes would produce 32, more than out holds.
    const bool ok = ctx != nullptr &&
                    EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0) == 1 &&
                    EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
                    EVP_CipherUpdate(ctx.get(), out.data(), &written, in.data(), static_cast<int>(in.size())) == 1 &&
                    EVP_CipherFinal_ex(ctx.get(), out.data() + written, &finalWritten) == 1 &&
                    written + finalWritten == static_cast<int>(out.size());
    if (!ok) throw std::runtime_error("the crypto library cannot provide AES-128; check the OpenSSL installation");
    return out;
}

} // namespace

Aes128Block aes128Encrypt(const Aes128Key& key, const Aes128Block& block) { return apply(key, block, true); }

Aes128Block aes128Decrypt(const Aes128Key& key, const Aes128Block& block) { return apply(key, block, false); }

} // namespace isp
