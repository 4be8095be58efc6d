#include <memory>

#include <openssl/bn.h>

#include "tenvora_remote/crypto.hpp"

namespace tenvora_remote::crypto {
namespace {

struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
struct BnCtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn bn() {
  return Bn(BN_new());
}

}  // namespace

// OpenSSL's verifier folds an undecodable key into "bad signature"; callers must tell the two
// apart, so the point is decoded here by the RFC's own steps.
bool ed25519_point_valid(const Key32& public_key) {
  std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new());
  Bn p = bn(), d = bn(), y = bn(), y2 = bn(), u = bn(), v = bn(), x2 = bn(), e = bn(), one = bn(),
     t = bn();
  if (!ctx || !p || !d || !y || !y2 || !u || !v || !x2 || !e || !one || !t) return false;

  // p = 2^255 - 19; d = -121665 / 121666 mod p.
  BN_one(one.get());
  BN_lshift(p.get(), one.get(), 255);
  BN_sub_word(p.get(), 19);
  BN_set_word(t.get(), 121666);
  BN_mod_inverse(t.get(), t.get(), p.get(), ctx.get());
  BN_set_word(d.get(), 121665);
  BN_sub(d.get(), p.get(), d.get());
  BN_mod_mul(d.get(), d.get(), t.get(), p.get(), ctx.get());

  Key32 bytes = public_key;
  const bool x_sign = (bytes[31] & 0x80) != 0;
  bytes[31] &= 0x7f;
  BN_lebin2bn(bytes.data(), static_cast<int>(bytes.size()), y.get());
  if (BN_cmp(y.get(), p.get()) >= 0) return false;

  BN_mod_sqr(y2.get(), y.get(), p.get(), ctx.get());
  BN_mod_sub(u.get(), y2.get(), one.get(), p.get(), ctx.get());
  BN_mod_mul(v.get(), d.get(), y2.get(), p.get(), ctx.get());
  BN_mod_add(v.get(), v.get(), one.get(), p.get(), ctx.get());
  if (!BN_mod_inverse(v.get(), v.get(), p.get(), ctx.get())) return false;
  BN_mod_mul(x2.get(), u.get(), v.get(), p.get(), ctx.get());

  if (BN_is_zero(x2.get())) return !x_sign;
  // Euler's criterion: x^2 must be a square modulo p.
  BN_sub(e.get(), p.get(), one.get());
  BN_rshift1(e.get(), e.get());
  BN_mod_exp(t.get(), x2.get(), e.get(), p.get(), ctx.get());
  return BN_is_one(t.get());
}

}  // namespace tenvora_remote::crypto
