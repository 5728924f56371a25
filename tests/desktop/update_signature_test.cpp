#include "desktop/update_signature.hpp"

#include <sodium.h>

#include <gtest/gtest.h>

#include "desktop/minisign.hpp"
#include "platform/process.hpp"
#include "support/minisign_keys.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

using namespace std::chrono_literals;
using test::base64_standard;
using test::MinisignKeyPair;

TEST(DecodeBase64Text, ReadsBothAlphabetsAndIgnoresSpacingAndPadding) {
    const struct {
        const char* in;
        const char* want;
    } cases[] = {
        {"aGVsbG8=", "hello"},
        {"  aGV sbG\n8\r\n==\t", "hello"},
        {"a=GV=sb=G8", "hello"},
        {"w7w/Pg==", "ü?>"},
        {"w7w_Pg", "ü?>"},
        {"w6l+w78=", "é~ÿ"},
        {"w6l-w78", "é~ÿ"},
        {"QQ", "A"},
        {"aGVsbG8hQ", "hello!@"},  // a lone final character gives its six bits as one byte
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const auto got = decode_base64_text(c.in);
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(*got, c.want);
    }
}

TEST(DecodeBase64Text, RefusesForeignCharactersAndNonUtf8) {
    for (const char* in : {"aGV$bG8=", "aGVsbG8.", "/w==", "//79"}) {
        SCOPED_TRACE(in);
        const auto got = decode_base64_text(in);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), "Signatur/Schlüssel nicht lesbar");
    }
}

// Two key pairs and a file signed by minisign in both forms.
class SignedByMinisign : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir("reelvane-sig");
        auto right = MinisignKeyPair::generate(dir_->path(), "right");
        auto other = MinisignKeyPair::generate(dir_->path(), "other");
        ASSERT_TRUE(right && other) << (right ? other.error() : right.error());
        right_ = new MinisignKeyPair(*right);
        other_ = new MinisignKeyPair(*other);
        data_ = new std::string(200000, '\0');
        for (std::size_t i = 0; i < data_->size(); ++i) (*data_)[i] = static_cast<char>((i * 31) ^ (i >> 7));
        test::write_text(file(), *data_);
    }
    static void TearDownTestSuite() {
        delete data_;
        delete other_;
        delete right_;
        delete dir_;
    }
    static std::filesystem::path file() { return dir_->path() / "Reelvane-0.6.17-setup"; }
    static std::string signature_by(const MinisignKeyPair& key, bool legacy = false, const char* comment = "") {
        auto sig = key.sign(file(), legacy, comment);
        EXPECT_TRUE(sig) << sig.error();
        return sig ? *sig : std::string();
    }
    // Replaces line `index` of a signature file.
    static std::string with_line(const std::string& file_text, std::size_t index, const std::string& line) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < file_text.size()) {
            const auto end = file_text.find('\n', start);
            lines.push_back(file_text.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        lines.at(index) = line;
        std::string out;
        for (const auto& l : lines) out += l + "\n";
        return out;
    }
    static std::string line_of(const std::string& file_text, std::size_t index) {
        std::size_t start = 0;
        for (std::size_t i = 0; i < index; ++i) start = file_text.find('\n', start) + 1;
        return file_text.substr(start, file_text.find('\n', start) - start);
    }
    // Decodes a base64 line, lets edit change the bytes, encodes it again.
    template <class Edit>
    static std::string edited_line(const std::string& line, Edit edit) {
        std::string bin(line.size(), '\0');
        std::size_t len = 0;
        sodium_base642bin(reinterpret_cast<unsigned char*>(bin.data()), bin.size(), line.data(), line.size(), nullptr, &len,
                          nullptr, sodium_base64_VARIANT_ORIGINAL);
        bin.resize(len);
        edit(bin);
        return base64_standard(bin);
    }
    static Status verify(const std::string& data, const std::string& signature_file, const MinisignKeyPair& key) {
        return verify_update_signature_with(data, base64_standard(signature_file), key.public_key_text());
    }

    static inline test::TempDir* dir_ = nullptr;
    static inline MinisignKeyPair* right_ = nullptr;
    static inline MinisignKeyPair* other_ = nullptr;
    static inline std::string* data_ = nullptr;
};

TEST_F(SignedByMinisign, PrehashedAndLegacySignaturesVerify) {
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "prehashed");
        const auto sig = signature_by(*right_, legacy, "timestamp:1 file:Reelvane-0.6.17-setup");
        EXPECT_EQ(line_of(sig, 1).substr(0, 2), legacy ? "RW" : "RU");  // "Ed" / "ED"
        const auto ok = verify(*data_, sig, *right_);
        EXPECT_TRUE(ok) << ok.error();
    }
}

TEST_F(SignedByMinisign, SignatureTextWithLineBreaksOrUrlSafeAlphabetVerifies) {
    const auto plain = base64_standard(signature_by(*right_));
    std::string wrapped;
    for (std::size_t i = 0; i < plain.size(); i += 60) wrapped += "=" + plain.substr(i, 60) + "\r\n ";
    std::string url_safe = plain;
    for (char& c : url_safe) c = c == '+' ? '-' : c == '/' ? '_' : c;
    for (const auto& text : {wrapped, url_safe}) {
        const auto ok = verify_update_signature_with(*data_, text, right_->public_key_text());
        EXPECT_TRUE(ok) << ok.error();
    }
}

TEST_F(SignedByMinisign, AnythingChangedIsNotCorrectlySigned) {
    const auto sig = signature_by(*right_);
    std::string flipped_data = *data_;
    flipped_data[123456] ^= 0x01;
    const struct {
        const char* name;
        std::string data;
        std::string signature;
        const MinisignKeyPair* key;
    } cases[] = {
        {"another key", *data_, sig, other_},
        {"signed by another key", *data_, signature_by(*other_), right_},
        {"a data byte", flipped_data, sig, right_},
        {"a truncated download", data_->substr(0, 150000), sig, right_},
        {"a trusted-comment byte", *data_, with_line(sig, 2, line_of(sig, 2) + "x"), right_},
        {"a global-signature byte", *data_,
         with_line(sig, 3, edited_line(line_of(sig, 3), [](std::string& b) { b[10] ^= 0x40; })), right_},
        {"a signature byte", *data_,
         with_line(sig, 1, edited_line(line_of(sig, 1), [](std::string& b) { b[40] ^= 0x01; })), right_},
        {"the key id", *data_,
         with_line(sig, 1, edited_line(line_of(sig, 1), [](std::string& b) { b[3] ^= 0x01; })), right_},
        {"prehashed flag taken away", *data_,
         with_line(sig, 1, edited_line(line_of(sig, 1), [](std::string& b) { b[1] = 'd'; })), right_},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = verify(c.data, c.signature, *c.key);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), kNotSignedText);
    }
}

TEST_F(SignedByMinisign, MalformedFilesNameTheirPart) {
    const auto sig = signature_by(*right_);
    const auto key_file = test::read_text(right_->public_key);
    const std::string bad = "Invalid encoding in minisign data";
    const std::string unsupported = "This signature algorithm is not supported by this implementation";
    const struct {
        const char* name;
        std::string signature_text;
        std::string key_text;
        std::string want;
    } cases[] = {
        {"signature line cut short", base64_standard(with_line(sig, 1, line_of(sig, 1).substr(0, 40))),
         right_->public_key_text(), "Signatur: " + bad},
        {"no trusted-comment prefix", base64_standard(with_line(sig, 2, "trusted: x")), right_->public_key_text(),
         "Signatur: " + bad},
        {"global signature missing", base64_standard(sig.substr(0, sig.find("trusted comment"))),
         right_->public_key_text(), "Signatur: " + bad},
        {"unknown signature algorithm",
         base64_standard(with_line(sig, 1, edited_line(line_of(sig, 1), [](std::string& b) { b[0] = 'X'; }))),
         right_->public_key_text(), "Signatur: " + unsupported},
        {"key line garbled", base64_standard(sig), base64_standard(with_line(key_file, 1, "RWR0sotMt9vp")),
         "Schlüssel: " + bad},
        {"key of another algorithm", base64_standard(sig),
         base64_standard(with_line(key_file, 1, edited_line(line_of(key_file, 1), [](std::string& b) { b[1] = 'x'; }))),
         "Schlüssel: " + unsupported},
        {"no key built in", base64_standard(sig), "", "Schlüssel: " + bad},
        {"signature not base64", "***", right_->public_key_text(), "Signatur/Schlüssel nicht lesbar"},
        {"key not base64", base64_standard(sig), "R$", "Signatur/Schlüssel nicht lesbar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = verify_update_signature_with(*data_, c.signature_text, c.key_text);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.want);
    }
}

// The test build carries the fixture key; its --verify-sig must give the
// same answer as the check in this process.
TEST_F(SignedByMinisign, VerifySigModeOfTheTestBuildAgrees) {
    const auto fixture = MinisignKeyPair::fixture();
    const struct {
        const char* name;
        std::string signature;
        std::string want_report;
    } cases[] = {
        {"signed with the fixture key", base64_standard(signature_by(fixture)), "Ok(())"},
        {"signed with another key", base64_standard(signature_by(*right_)),
         "Err(\"Die Update-Datei ist nicht korrekt signiert – wird nicht installiert.\")"},
        {"no signature", "", "Err(\"Signatur: Invalid encoding in minisign data\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sig_file = dir_->path() / "sig.txt";
        const auto report = dir_->path() / "report.txt";
        test::write_text(sig_file, c.signature);
        std::filesystem::remove(report);
        platform::SpawnOptions spawn;
        spawn.argv = {REELVANE_TESTKEYS_EXE, "--verify-sig", file().string(), sig_file.string(), report.string()};
        auto run = platform::run_process(spawn, 60s);
        ASSERT_TRUE(run) << run.error();
        EXPECT_EQ(run->exit_code, 0) << run->err;
        EXPECT_EQ(test::read_text(report), c.want_report);

        const auto here = verify_update_signature_with(*data_, c.signature, fixture.public_key_text());
        EXPECT_EQ(here ? "Ok(())" : "Err(\"" + here.error() + "\")", c.want_report);
    }
}

// The fixture key belongs to the test build alone: the program itself, with
// no key or with the release key built in, refuses what it signed.
TEST_F(SignedByMinisign, ReleaseProgramRefusesWhatTheFixtureKeySigned) {
    const auto sig_file = dir_->path() / "fixture-sig.txt";
    const auto report = dir_->path() / "release-report.txt";
    test::write_text(sig_file, base64_standard(signature_by(MinisignKeyPair::fixture())));
    platform::SpawnOptions spawn;
    spawn.argv = {REELVANE_EXE, "--verify-sig", file().string(), sig_file.string(), report.string()};
    auto run = platform::run_process(spawn, 60s);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->exit_code, 0) << run->err;
    const std::string got = test::read_text(report);
    EXPECT_TRUE(got.starts_with("Err(")) << got;
}

TEST_F(SignedByMinisign, VerifySigModeReportsAnUnreadableFile) {
    const auto report = dir_->path() / "missing-report.txt";
    platform::SpawnOptions spawn;
    spawn.argv = {REELVANE_TESTKEYS_EXE, "--verify-sig", (dir_->path() / "nichts").string(), "", report.string()};
    auto run = platform::run_process(spawn, 60s);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(test::read_text(report), "Err(\"No such file or directory (os error 2)\")");
}

}  // namespace
}  // namespace reelvane
