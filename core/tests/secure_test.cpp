#include "secure/secure.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "mavrole_test/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using mavrole_test::read_file;
using mavrole_test::write_file;

unsigned mode_of(const fs::path &path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

bool is_lower_hex64(const std::string &s) {
    return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// A PEM block of the key in the given legacy encoding (PKCS#1 for RSA, SEC1 for EC).
std::string legacy_key_pem(gnutls_pk_algorithm_t algorithm, unsigned bits) {
    gnutls_x509_privkey_t key;
    gnutls_x509_privkey_init(&key);
    gnutls_x509_privkey_generate(key, algorithm, bits, 0);
    gnutls_datum_t out{};
    gnutls_x509_privkey_export2(key, GNUTLS_X509_FMT_PEM, &out);
    std::string pem(reinterpret_cast<char *>(out.data), out.size);
    gnutls_free(out.data);
    gnutls_x509_privkey_deinit(key);
    return pem;
}

std::string certificate_pem(const std::string &identity_pem) {
    return identity_pem.substr(identity_pem.find("-----BEGIN CERTIFICATE-----"));
}

class SecureFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.empty()); }
    mavrole_test::TempDir temp;
    const fs::path &dir = temp.path();
};

}  // namespace

TEST(SecureIdentity, GeneratedCertificateAsSpecified) {
    const std::string device = "büro-7";
    auto made = secure::Identity::generate(device);
    ASSERT_TRUE(made) << made.error();
    const auto &id = made->identity;

    // Key block first, certificate block right after it, nothing else.
    EXPECT_EQ(made->pem.rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);
    auto cert_at = made->pem.find("-----END PRIVATE KEY-----\n-----BEGIN CERTIFICATE-----\n");
    EXPECT_NE(cert_at, std::string::npos);
    EXPECT_EQ(made->pem.back(), '\n');
    int blocks = 0;
    for (auto at = made->pem.find("-----BEGIN"); at != std::string::npos;
         at = made->pem.find("-----BEGIN", at + 1))
        ++blocks;
    EXPECT_EQ(blocks, 2);

    EXPECT_TRUE(is_lower_hex64(id.fingerprint));
    EXPECT_EQ(id.fingerprint, secure::fingerprint(id.certificate));
    EXPECT_EQ(id.key.encoding, secure::KeyEncoding::pkcs8);

    gnutls_x509_crt_t crt;
    gnutls_x509_crt_init(&crt);
    gnutls_datum_t der{const_cast<unsigned char *>(id.certificate.data()),
                       static_cast<unsigned>(id.certificate.size())};
    ASSERT_EQ(gnutls_x509_crt_import(crt, &der, GNUTLS_X509_FMT_DER), 0);

    // Common name as a UTF8String holding the device id unchanged.
    gnutls_datum_t raw{};
    ASSERT_EQ(gnutls_x509_crt_get_raw_dn(crt, &raw), 0);
    std::string dn(reinterpret_cast<char *>(raw.data), raw.size);
    std::string cn = "Mavrole " + device;
    std::string expected = std::string("\x06\x03\x55\x04\x03\x0c", 6) + static_cast<char>(cn.size()) + cn;
    EXPECT_NE(dn.find(expected), std::string::npos);
    gnutls_free(raw.data);

    char san[64];
    size_t san_size = sizeof san;
    unsigned critical = 0;
    EXPECT_EQ(gnutls_x509_crt_get_subject_alt_name(crt, 0, san, &san_size, &critical), GNUTLS_SAN_DNSNAME);
    EXPECT_EQ(std::string(san, san_size), "mavrole");
    EXPECT_LT(gnutls_x509_crt_get_subject_alt_name(crt, 1, san, &san_size, &critical), 0);

    EXPECT_EQ(gnutls_x509_crt_get_activation_time(crt), 157766400);    // 1975-01-01
    EXPECT_EQ(gnutls_x509_crt_get_expiration_time(crt), 67090118400);  // 4096-01-01
    unsigned bits = 0;
    EXPECT_EQ(gnutls_x509_crt_get_pk_algorithm(crt, &bits), GNUTLS_PK_ECDSA);
    EXPECT_EQ(gnutls_x509_crt_get_signature_algorithm(crt), GNUTLS_SIGN_ECDSA_SHA256);
    unsigned status = 1;
    gnutls_x509_crt_verify(crt, &crt, 1, GNUTLS_VERIFY_DISABLE_TIME_CHECKS, &status);
    EXPECT_EQ(status, 0u) << "self-signed with its own key";
    gnutls_x509_crt_deinit(crt);

    auto other = secure::Identity::generate(device);
    ASSERT_TRUE(other);
    EXPECT_NE(other->identity.fingerprint, id.fingerprint);
}

TEST(SecureIdentity, FingerprintIsLowerHexSha256) {
    // SHA-256 of "abc".
    const std::string abc = "abc";
    EXPECT_EQ(secure::fingerprint({reinterpret_cast<const std::uint8_t *>(abc.data()), abc.size()}),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(SecureIdentity, FromPemFindsBlocksInAnyOrderAndEncoding) {
    auto made = secure::Identity::generate("a");
    ASSERT_TRUE(made);
    std::string cert = certificate_pem(made->pem);
    std::string key = made->pem.substr(0, made->pem.find("-----BEGIN CERTIFICATE-----"));

    struct Case {
        const char *name;
        std::string text;
        secure::KeyEncoding encoding;
    };
    const std::string junk = "-----BEGIN JUNK-----\nAAAA\n-----END JUNK-----\n";
    const Case cases[] = {
        {"certificate first", cert + key, secure::KeyEncoding::pkcs8},
        {"blocks between", junk + key + junk + cert + junk, secure::KeyEncoding::pkcs8},
        {"SEC1 key", legacy_key_pem(GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1)) + cert,
         secure::KeyEncoding::sec1},
        {"PKCS#1 key", legacy_key_pem(GNUTLS_PK_RSA, 2048) + cert, secure::KeyEncoding::pkcs1},
    };
    for (const auto &c : cases) {
        auto id = secure::Identity::from_pem(c.text);
        ASSERT_TRUE(id) << c.name << ": " << id.error();
        EXPECT_EQ(id->fingerprint, made->identity.fingerprint) << c.name;
        EXPECT_EQ(id->key.encoding, c.encoding) << c.name;
        EXPECT_FALSE(id->key.der.empty()) << c.name;
    }
}

TEST(SecureIdentity, TransportSettingsPerRole) {
    auto server = secure::transport(true, true);
    auto client = secure::transport(false, true);
    auto data = secure::transport(true, false);
    EXPECT_EQ(server.peer_bidi_streams, 1u);
    EXPECT_EQ(client.peer_bidi_streams, 0u);
    EXPECT_EQ(server.peer_uni_streams + client.peer_uni_streams, 0u);
    EXPECT_EQ(server.stream_window, 1'250'000u);
    EXPECT_EQ(server.connection_window, 1'250'000u);
    EXPECT_EQ(server.max_datagram_frame_size, 0u);
    EXPECT_EQ(server.idle_timeout, std::chrono::seconds(10));
    EXPECT_EQ(server.keep_alive, std::chrono::seconds(2));
    ASSERT_TRUE(server.ack_frequency);
    EXPECT_EQ(server.ack_frequency->ack_eliciting_threshold, 10u);
    EXPECT_EQ(server.ack_frequency->reordering_threshold, 2u);
    EXPECT_EQ(server.ack_frequency->max_ack_delay, std::chrono::milliseconds(8));
    EXPECT_FALSE(data.ack_frequency);
}

TEST_F(SecureFiles, CreatesPrivateFileThenReloadsIt) {
    fs::path path = dir / "new" / "deeper" / "identity.pem";
    auto loaded = secure::Identity::load_or_create(path, "dev");
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_TRUE(loaded->created);
    const secure::Identity *first = &loaded->identity;
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(mode_of(dir / "new"), 0700u);
    EXPECT_FALSE(fs::exists(dir / "new" / "deeper" / "identity.tmp"));
    std::string text = read_file(path);
    EXPECT_EQ(text.rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);

    auto reloaded = secure::Identity::load_or_create(path, "other-id");
    ASSERT_TRUE(reloaded) << reloaded.error();
    EXPECT_FALSE(reloaded->created);
    const secure::Identity *again = &reloaded->identity;
    EXPECT_EQ(again->fingerprint, first->fingerprint);
    EXPECT_EQ(again->key.der, first->key.der);
    EXPECT_EQ(read_file(path), text);
}

TEST_F(SecureFiles, WithoutPathNothingIsWrittenAndEachStartDiffers) {
    auto a = secure::Identity::load_or_create(std::nullopt, "dev");
    auto b = secure::Identity::load_or_create(std::nullopt, "dev");
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_TRUE(a->created);
    EXPECT_NE(a->identity.fingerprint, b->identity.fingerprint);
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(SecureFiles, UnusableFileIsRefusedAndKept) {
    auto made = secure::Identity::generate("x");
    ASSERT_TRUE(made);
    struct Case {
        std::string content;
        std::string cause;
    };
    const Case cases[] = {
        {"", "certificate: no items found"},
        {"not a pem file at all\n", "certificate: no items found"},
        {certificate_pem(made->pem), "key: no items found"},
        {"-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n", ""},
    };
    fs::path path = dir / "identity.pem";
    for (const auto &c : cases) {
        write_file(path, c.content);
        auto id = secure::Identity::load_or_create(path, "x");
        ASSERT_FALSE(id) << c.content;
        std::string head = "identity file " + path.string() + " is unreadable (";
        EXPECT_EQ(id.error().rfind(head, 0), 0u) << id.error();
        if (!c.cause.empty()) {
            EXPECT_EQ(id.error(), head + c.cause + "); remove it to create a new identity");
        }
        EXPECT_EQ(read_file(path), c.content);
        EXPECT_FALSE(fs::exists(dir / "identity.tmp"));
    }
}

TEST_F(SecureFiles, FolderAtPathCannotBeRead) {
    fs::path path = dir / "identity.pem";
    fs::create_directory(path);
    auto id = secure::Identity::load_or_create(path, "x");
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error(),
              "cannot read identity file " + path.string() + " (Is a directory); it is kept, not replaced");
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_TRUE(fs::is_empty(path));
}

TEST_F(SecureFiles, KeyReadableByOthersIsMadePrivate) {
    fs::path path = dir / "identity.pem";
    auto made = secure::Identity::generate("x");
    ASSERT_TRUE(made);
    for (mode_t mode : {0644, 0640, 0604, 0666}) {
        write_file(path, made->pem);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        auto id = secure::Identity::load_or_create(path, "x");
        ASSERT_TRUE(id) << id.error();
        EXPECT_FALSE(id->created);
        EXPECT_EQ(id->identity.fingerprint, made->identity.fingerprint);
        EXPECT_EQ(mode_of(path), 0600u) << std::oct << mode;
    }
}

TEST_F(SecureFiles, OnlyARegularFileIsRead) {
    // A FIFO would block the start until something writes to it; a link is not followed.
    auto made = secure::Identity::generate("x");
    ASSERT_TRUE(made);
    write_file(dir / "real.pem", made->pem);
    struct Case {
        fs::path path;
        std::string cause;
    };
    ASSERT_EQ(::mkfifo((dir / "fifo.pem").c_str(), 0600), 0);
    fs::create_symlink(dir / "real.pem", dir / "link.pem");
    const Case cases[] = {
        {dir / "fifo.pem", "not a regular file"},
        {dir / "link.pem", "a symbolic link, which is not followed"},
        {"/dev/null", "not a regular file"},
    };
    for (const auto &c : cases) {
        const auto started = std::chrono::steady_clock::now();
        auto id = secure::Identity::load_or_create(c.path, "x");
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
        ASSERT_FALSE(id) << c.path;
        EXPECT_EQ(id.error(), "cannot read identity file " + c.path.string() + " (" + c.cause +
                                  "); it is kept, not replaced");
    }
    EXPECT_TRUE(fs::is_fifo(dir / "fifo.pem"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.pem"));
    EXPECT_EQ(read_file(dir / "real.pem"), made->pem);
}

TEST_F(SecureFiles, SaveFailureNamesIdentityPath) {
    // A folder where the temporary file goes cannot be cleared away.
    fs::create_directories(dir / "identity.tmp" / "inside");
    fs::path path = dir / "identity.pem";
    auto id = secure::Identity::load_or_create(path, "x");
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error(), "cannot save identity to " + path.string() + ": Is a directory");
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::exists(dir / "identity.tmp" / "inside"));
}

TEST_F(SecureFiles, PlantedTemporaryIsReplacedNotFollowed) {
    fs::path victim = dir / "victim";
    write_file(victim, "keep me");
    fs::create_symlink(victim, dir / "identity.tmp");
    auto id = secure::Identity::load_or_create(dir / "identity.pem", "x");
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(read_file(victim), "keep me");
    EXPECT_EQ(mode_of(dir / "identity.pem"), 0600u);
    EXPECT_FALSE(fs::exists(dir / "identity.tmp"));
    EXPECT_FALSE(fs::is_symlink(dir / "identity.pem"));

    // A name without an extension gets ".tmp" added.
    auto plain = secure::Identity::load_or_create(dir / "id", "x");
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_FALSE(fs::exists(dir / "id.tmp"));
}
