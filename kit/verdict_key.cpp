#include "verdict_key.h"

#include <cstdio>
#include <memory>
#include <openssl/evp.h>

#include "sandbox.h"

// Which version of the key this is: changed with the way the key is made.
static const char* const keyVersion = "pairview verdict key 1\n";

using Digest = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

static Digest newDigest() {
    Digest digest(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (digest && EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) {
        digest.reset();
    }
    return digest;
}

static void add(EVP_MD_CTX* digest, const std::string& bytes) {
    // Each part's length first, so that no two sets of parts hash the same bytes.
    const std::string length = std::to_string(bytes.size()) + ":";
    EVP_DigestUpdate(digest, length.data(), length.size());
    EVP_DigestUpdate(digest, bytes.data(), bytes.size());
}

static std::string hexOf(EVP_MD_CTX* digest) {
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(digest, hash, &size) != 1) {
        return "";
    }
    std::string hex;
    char pair[3];
    for (unsigned int at = 0; at < size; ++at) {
        std::snprintf(pair, sizeof pair, "%02x", hash[at]);
        hex += pair;
    }
    return hex;
}

// The hash of the running program's bytes, read once.
static const std::string& programHash() {
    static const std::string hash = [] {
        Digest digest = newDigest();
        FILE* program = std::fopen("/proc/self/exe", "rb");
        if (!digest || program == nullptr) {
            if (program != nullptr) {
                std::fclose(program);
            }
            return std::string();
        }
        char part[65536];
        for (size_t got; (got = std::fread(part, 1, sizeof part, program)) > 0;) {
            EVP_DigestUpdate(digest.get(), part, got);
        }
        const bool whole = std::ferror(program) == 0;
        std::fclose(program);
        return whole ? hexOf(digest.get()) : std::string();
    }();
    return hash;
}

std::string judgingKey(const Kit& kit) {
    Digest digest = newDigest();
    if (!digest || programHash().empty()) {
        return "";
    }
    add(digest.get(), keyVersion);
    add(digest.get(), programHash());
    add(digest.get(), kit.key);
    add(digest.get(), sandboxLimitsHeld());
    return hexOf(digest.get());
}

std::string verdictKey(const std::string& judging, const Submission& submission) {
    Digest digest = newDigest();
    if (!digest || judging.empty()) {
        return "";
    }
    add(digest.get(), judging);
    add(digest.get(), submission.shownPath);
    add(digest.get(), submission.source);
    add(digest.get(), submission.problem);
    return hexOf(digest.get());
}

std::string sha256Of(const std::string& bytes) {
    Digest digest = newDigest();
    if (!digest) {
        return "";
    }
    EVP_DigestUpdate(digest.get(), bytes.data(), bytes.size());
    return hexOf(digest.get());
}
