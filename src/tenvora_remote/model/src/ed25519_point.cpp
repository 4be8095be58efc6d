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
  Bn p = bn(), d = bn(), y = bn(), y2 = bn(), u = bn(), v = bn(), e = bn(), t = bn();
  BIGNUM* d_raw = d.get();
  if (!ctx || !p || !d || !y || !y2 || !u || !v || !e || !t ||
      !BN_hex2bn(&d_raw, "52036cee2b6ffe738cc740797779e89800700a4d4141d8ab75eb4dca135978a3")) {
    return false;
  }
  // p = 2^255 - 19; d = -121665 / 121666 mod p (the hex constant above).
  BN_set_bit(p.get(), 255);
  BN_sub_word(p.get(), 19);

  Key32 bytes = public_key;
  const bool x_sign = (bytes[31] & 0x80) != 0;
  bytes[31] &= 0x7f;
  BN_lebin2bn(bytes.data(), static_cast<int>(bytes.size()), y.get());
  if (BN_cmp(y.get(), p.get()) >= 0) return false;

  // x^2 = u / v with u = y^2 - 1 and v = d y^2 + 1 (never zero, as d is not a square).
  BN_mod_sqr(y2.get(), y.get(), p.get(), ctx.get());
  BN_mod_sub(u.get(), y2.get(), BN_value_one(), p.get(), ctx.get());
  BN_mod_mul(v.get(), d.get(), y2.get(), p.get(), ctx.get());
  BN_mod_add(v.get(), v.get(), BN_value_one(), p.get(), ctx.get());
  if (BN_is_zero(u.get())) return !x_sign;  // x = 0 has no negative form
  // u / v is a square exactly when u v is (v^2 is one), so no inversion is needed: Euler's
  // criterion on u v.
  BN_mod_mul(t.get(), u.get(), v.get(), p.get(), ctx.get());
  BN_sub(e.get(), p.get(), BN_value_one());
  BN_rshift1(e.get(), e.get());
  BN_mod_exp(t.get(), t.get(), e.get(), p.get(), ctx.get());
  return BN_is_one(t.get());
}

}  // namespace tenvora_remote::crypto
