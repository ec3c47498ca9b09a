/* Runs the JOSE operations that the desktop client performs with cjose, so the
 * tests can check that the stand-in's key service speaks the same dialect.
 *   derive SELF_JWK PEER_JWK        prints the ECDH-derived key as JWK JSON
 *   verify RSA_PUBLIC_JWK JWS       prints the payload of a verified JWS
 *   decrypt KEY_JWK JWE             prints the plaintext of a JWE
 *   encrypt KEY_JWK ALG KID TEXT    prints a compact JWE (enc A256GCM; KID may be "")
 * Exit status 0 on success, 1 on a JOSE failure, 2 on bad usage. */
#include <cjose/cjose.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static cjose_jwk_t *import_jwk(const char *json)
{
    cjose_err err;
    cjose_jwk_t *jwk = cjose_jwk_import(json, strlen(json), &err);
    if (!jwk)
        fprintf(stderr, "jwk import failed: %s\n", err.message);
    return jwk;
}

static int derive(const char *self_json, const char *peer_json)
{
    cjose_err err;
    cjose_jwk_t *self = import_jwk(self_json);
    cjose_jwk_t *peer = import_jwk(peer_json);
    if (!self || !peer)
        return 1;
    /* The client passes no salt. */
    cjose_jwk_t *derived = cjose_jwk_derive_ecdh_ephemeral_key(self, peer, NULL, 0, &err);
    if (!derived) {
        fprintf(stderr, "derive failed: %s\n", err.message);
        return 1;
    }
    char *json = cjose_jwk_to_json(derived, true, &err);
    if (!json)
        return 1;
    printf("%s\n", json);
    free(json);
    cjose_jwk_release(derived);
    cjose_jwk_release(peer);
    cjose_jwk_release(self);
    return 0;
}

static int verify(const char *key_json, const char *compact)
{
    cjose_err err;
    cjose_jwk_t *key = import_jwk(key_json);
    if (!key)
        return 1;
    cjose_jws_t *jws = cjose_jws_import(compact, strlen(compact), &err);
    if (!jws) {
        fprintf(stderr, "jws import failed: %s\n", err.message);
        return 1;
    }
    if (!cjose_jws_verify(jws, key, &err)) {
        fprintf(stderr, "jws verify failed: %s\n", err.message);
        return 1;
    }
    uint8_t *plain = NULL;
    size_t len = 0;
    if (!cjose_jws_get_plaintext(jws, &plain, &len, &err))
        return 1;
    fwrite(plain, 1, len, stdout);
    printf("\n");
    cjose_jws_release(jws);
    cjose_jwk_release(key);
    return 0;
}

static int decrypt(const char *key_json, const char *compact)
{
    cjose_err err;
    cjose_jwk_t *key = import_jwk(key_json);
    if (!key)
        return 1;
    cjose_jwe_t *jwe = cjose_jwe_import(compact, strlen(compact), &err);
    if (!jwe) {
        fprintf(stderr, "jwe import failed: %s\n", err.message);
        return 1;
    }
    size_t len = 0;
    uint8_t *plain = cjose_jwe_decrypt(jwe, key, &len, &err);
    if (!plain) {
        fprintf(stderr, "jwe decrypt failed: %s\n", err.message);
        return 1;
    }
    fwrite(plain, 1, len, stdout);
    printf("\n");
    free(plain);
    cjose_jwe_release(jwe);
    cjose_jwk_release(key);
    return 0;
}

static int encrypt(const char *key_json, const char *alg, const char *kid, const char *text)
{
    cjose_err err;
    cjose_jwk_t *key = import_jwk(key_json);
    if (!key)
        return 1;
    cjose_header_t *hdr = cjose_header_new(&err);
    if (!hdr || !cjose_header_set(hdr, CJOSE_HDR_ALG, alg, &err)
        || (kid[0] && !cjose_header_set(hdr, CJOSE_HDR_KID, kid, &err))
        || !cjose_header_set(hdr, CJOSE_HDR_ENC, CJOSE_HDR_ENC_A256GCM, &err)) {
        fprintf(stderr, "header failed: %s\n", err.message);
        return 1;
    }
    cjose_jwe_t *jwe = cjose_jwe_encrypt(key, hdr, (const uint8_t *)text, strlen(text), &err);
    if (!jwe) {
        fprintf(stderr, "jwe encrypt failed: %s\n", err.message);
        return 1;
    }
    char *compact = cjose_jwe_export(jwe, &err);
    if (!compact)
        return 1;
    printf("%s\n", compact);
    free(compact);
    cjose_jwe_release(jwe);
    cjose_header_release(hdr);
    cjose_jwk_release(key);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 4 && strcmp(argv[1], "derive") == 0)
        return derive(argv[2], argv[3]);
    if (argc == 4 && strcmp(argv[1], "verify") == 0)
        return verify(argv[2], argv[3]);
    if (argc == 4 && strcmp(argv[1], "decrypt") == 0)
        return decrypt(argv[2], argv[3]);
    if (argc == 6 && strcmp(argv[1], "encrypt") == 0)
        return encrypt(argv[2], argv[3], argv[4], argv[5]);
    fprintf(stderr, "usage: derive|verify|decrypt|encrypt ...\n");
    return 2;
}
